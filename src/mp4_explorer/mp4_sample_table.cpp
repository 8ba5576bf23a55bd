/*
 * Expands the compact tables of a track into one record per sample and answers lookups on them.
 * mp4_build_sample_table works in a fixed order: times create the records, sizes fill them, and
 * offsets come last because they add up sizes. mp4_key_frames picks from that list, while
 * find_sync_samples works on the boxes directly. Media times are converted with mul_div, which
 * rounds down.
 */
#include "mp4_explorer/mp4_sample_table.h"

#include "mp4_explorer/container_boxes.h"

namespace {

using sample_list = std::vector<mp4_content_t::_sample_info_t>;

// a * b / c without overflow of the product; 0 when c is 0.
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

const stbl_box* sample_table_of(const trak_box& track) {
  if (track._mdia == nullptr || track._mdia->_minf == nullptr) return nullptr;
  return track._mdia->_minf->_stbl;
}

// Prefers the stco over the co64, as chunk_offset does, so the bound and the lookup refer to the
// same table.
uint64_t chunk_count(const stbl_box& stbl) {
  if (stbl._stco != nullptr) return stbl._stco->_entries.size();
  return stbl._co64 != nullptr ? stbl._co64->_entries.size() : 0;
}

int fill_times(const stts_box& stts, uint32_t time_scale, uint32_t track_id, sample_list& list) {
  uint64_t running = 0;
  for (const auto& e : stts._entries) {
    const uint64_t duration = mul_div(e._sample_delta, 1000, time_scale);
    for (uint32_t i = 0; i < e._sample_count; ++i) {
      mp4_content_t::_sample_info_t info;
      info.duration = duration;
      // Converts the running total each time instead of adding rounded durations, so the error
      // does not grow: with time scale 3 and delta 1 each duration is 333 ms, yet the fourth
      // sample starts at 1000 and not 999.
      info.start = mul_div(running, 1000, time_scale);
      info.track_id = track_id;
      list.push_back(info);
      running += e._sample_delta;
    }
  }
  return 0;
}

// Walks the sample-to-chunk runs; the sizes in the list must already be set.
int fill_offsets(const trak_box& track, const stbl_box& stbl, sample_list& list) {
  const auto& runs = stbl._stsc->_entries;
  const uint64_t chunks = chunk_count(stbl);
  uint64_t chunk_index = 0; // 0-based into the chunk-offset table
  uint64_t cursor = 0;      // 0-based into the records
  for (size_t j = 0; j < runs.size(); ++j) {
    const uint64_t first = runs[j]._first_chunk;
    // A run lasts until the next run's first chunk, and the last one until the end of the table.
    // With 3 chunks and runs starting at 1 and 3, the lengths are 3 - 1 = 2 and 4 - 3 = 1.
    const uint64_t next = j + 1 < runs.size() ? runs[j + 1]._first_chunk : chunks + 1;
    const uint64_t run = next > first ? next - first : 0;
    const uint32_t per_chunk = runs[j]._samples_per_chunk;
    if (per_chunk == 0) {
      // Such chunks hold no samples but still take up places in the offset table.
      chunk_index += run;
      continue;
    }
    for (uint64_t c = 0; c < run; ++c) {
      uint64_t offset = 0;
      if (chunk_index >= chunks || chunk_offset(track, static_cast<uint32_t>(chunk_index + 1), offset) != 0)
        return -1;
      // The cursor never passes the end of the list, because this test comes before each advance,
      // so the subtraction cannot wrap.
      if (per_chunk > list.size() - cursor) return -1; // more samples than stts describes
      for (uint32_t k = 0; k < per_chunk; ++k) {
        auto& rec = list[cursor + k];
        // The first sample sits at the chunk's offset, and each later one starts where the one
        // before it ends.
        rec.offset = k == 0 ? offset : list[cursor + k - 1].offset + list[cursor + k - 1].size;
      }
      ++chunk_index;
      cursor += per_chunk;
    }
  }
  return 0;
}

} // namespace

int chunk_offset(const trak_box& track, uint32_t n, uint64_t& offset) {
  const stbl_box* stbl = sample_table_of(track);
  if (n == 0 || stbl == nullptr) return -1;
  if (stbl->_stco != nullptr) {
    if (n > stbl->_stco->_entries.size()) return -1;
    offset = stbl->_stco->_entries[n - 1];
    return 0;
  }
  if (stbl->_co64 != nullptr) {
    if (n > stbl->_co64->_entries.size()) return -1;
    offset = stbl->_co64->_entries[n - 1];
    return 0;
  }
  return -1;
}

int mp4_build_sample_table(const mp4_content_t& content, const trak_box& track,
                           sample_list& list) {
  const stbl_box* stbl = sample_table_of(track);
  if (stbl == nullptr || track._tkhd == nullptr || track._mdia->_mdhd == nullptr ||
      stbl->_stts == nullptr || stbl->_stsz == nullptr || stbl->_stsc == nullptr ||
      (stbl->_stco == nullptr && stbl->_co64 == nullptr))
    return -1;
  const stsz_box& stsz = *stbl->_stsz;
  // Every record needs a size, and every size must be one the file can hold,
  // so the record count is bounded by the bytes present.
  const uint64_t total = stbl->_stts->total_samples();
  if (total > stsz._sample_count) return -1;
  // Dividing avoids overflow in the product: five samples of 1 MiB in a 1 MiB file give 5 > 1 and
  // are refused before any memory is reserved.
  if (stsz._sample_size != 0 && total > content.file_size / stsz._sample_size) return -1;

  list.clear();
  list.reserve(static_cast<size_t>(total));
  fill_times(*stbl->_stts, track._mdia->_mdhd->_time_scale, track._tkhd->_track_id, list);
  for (size_t k = 0; k < list.size(); ++k) {
    uint32_t size = 0;
    if (stsz.sample_size(static_cast<uint32_t>(k + 1), size) != 0) return -1;
    list[k].size = size;
  }
  if (!stbl->_stsc->_entries.empty() && fill_offsets(track, *stbl, list) != 0) return -1;
  return 0;
}

int find_sync_samples(const mp4_content_t& content, uint64_t t, mp4_start_samples& starts) {
  if (content.moov == nullptr || content.moov->_mvhd == nullptr) return -1;
  const auto& tracks = content.moov->_traks;
  // Guards the writes to starts[i], which has room for kMp4MaxTracks entries.
  if (tracks.size() > kMp4MaxTracks) return -1;
  const uint64_t movie_scale = content.moov->_mvhd->_time_scale;
  // Tracks with an stss go first because they can move t. For t = 2400 at movie scale 600, a video
  // at scale 1000 looks up 4000, lands on its key frame at 3000 and sets t to 1800; a 48000 Hz
  // audio track then looks up 144000.
  for (int pass = 1; pass <= 2; ++pass) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      const stbl_box* stbl = sample_table_of(*tracks[i]);
      if (stbl == nullptr || tracks[i]->_mdia->_mdhd == nullptr || stbl->_stts == nullptr)
        return -1;
      const bool has_sync = stbl->_stss != nullptr;
      if (has_sync != (pass == 1)) continue;
      const uint64_t media_scale = tracks[i]->_mdia->_mdhd->_time_scale;
      uint64_t time = mul_div(t, media_scale, movie_scale);
      uint32_t sample = 0;
      const int found = has_sync ? stbl->_stss->find_sync_sample(time, sample)
                                 : stbl->_stts->time_to_sample(time, sample);
      if (found != 0) return -1;
      starts[i] = sample;
      t = mul_div(time, movie_scale, media_scale);
    }
  }
  return 0;
}

int mp4_key_frames(const mp4_content_t& content, const trak_box& track,
                   std::vector<mp4_key_frame_t>& frames) {
  sample_list samples;
  if (mp4_build_sample_table(content, track, samples) != 0) return -1;
  frames.clear();
  auto add = [&](uint32_t n) {
    // Drops stss entries of 0 or beyond the last sample without failing the call.
    if (n == 0 || n > samples.size()) return;
    const auto& s = samples[n - 1];
    frames.push_back(mp4_key_frame_t{n, s.start, s.offset, s.size});
  };
  const stbl_box* stbl = sample_table_of(track);
  if (stbl->_stss != nullptr) {
    for (uint32_t n : stbl->_stss->_entries) add(n);
  } else {
    for (size_t n = 1; n <= samples.size(); ++n) add(static_cast<uint32_t>(n));
  }
  return 0;
}
