/*
 * Builds the ftyp and moov of an MP4 that starts at a later point of an existing one. The start
 * time becomes one start sample per track; each track's tables are then cut to begin at its
 * sample, and last the chunk offsets are moved to where the media will lie behind the new head.
 * That order is needed: the offsets depend on the earliest start of the tracks and on the final
 * box sizes. Samples and chunks are numbered from 1. A failure returns -1 and may leave the head
 * partly filled.
 */
#include "mp4_explorer/mp4_creater.h"

#include <algorithm>
#include <limits>

#include "mp4_explorer/byte_buffer.h"

namespace {

// Multiplies in 128 bits, so the product of two 64-bit values cannot overflow, and rounds down.
// 900000 ticks at a media scale of 90000 become 10000 at a movie scale of 1000. A zero scale gives
// 0 instead of a division by zero.
uint64_t mp4_creater_mul_div(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// Sets a leaf's payload size to what it serializes to, so that copied boxes
// whose source carried trailing bytes and freshly built tables stay exact.
void fit_leaf_size(Box& box) {
  byte_buffer scratch;
  box.serialize(scratch);
  // The serialized bytes include the box header, so its length is taken off, worked out from the
  // _size that was in place while serializing.
  box._size = scratch.length() - box_header_length(box._size);
}

template <class T>
T* add(Box& parent, std::unique_ptr<T> child) {
  // Taken before the move, which empties the unique_ptr. The parent owns the child, so the
  // returned pointer must not outlive it.
  T* raw = child.get();
  parent.add_child(std::move(child));
  return raw;
}

// Keeps the entries of a run-length table from sample s on (the entry that
// holds s shortened); the kept duration in `duration`. false when none kept.
template <class Item, class CountOf, class Shorten>
bool trim_runs(const std::vector<Item>& source, uint32_t s, std::vector<Item>& out,
               CountOf count_of, Shorten shorten) {
  uint64_t seen = 0;
  bool holding_found = false;
  for (const Item& e : source) {
    const uint64_t count = count_of(e);
    if (!holding_found) {
      // With runs of 10 and 5 samples and s = 12, the first run is skipped (10 < 12) and the
      // second is shortened to 10 + 5 - 12 + 1 = 4, samples 12 to 15. Later runs are copied whole.
      if (seen + count < s) {
        seen += count;
        continue;
      }
      holding_found = true;
      Item kept = e;
      shorten(kept, static_cast<uint32_t>(seen + count - s + 1));
      out.push_back(kept);
      continue;
    }
    out.push_back(e);
  }
  return !out.empty();
}

int build_track(const mp4_content_t& content, const trak_box& src, uint32_t s, moov_box& moov,
                mp4_head_t& head, uint64_t& tkhd_duration) {
  const mdia_box* mdia = src._mdia;
  // These checks cover the pointers followed below; a track that lacks one of the boxes makes the
  // whole head fail.
  if (src._tkhd == nullptr || mdia == nullptr || mdia->_mdhd == nullptr ||
      mdia->_hdlr == nullptr || mdia->_minf == nullptr || mdia->_minf->_stbl == nullptr)
    return -1;
  const minf_box& minf_src = *mdia->_minf;
  const stbl_box& stbl_src = *minf_src._stbl;
  if (stbl_src._stsd == nullptr || stbl_src._stts == nullptr || stbl_src._stsz == nullptr ||
      stbl_src._stsc == nullptr || (stbl_src._stco == nullptr && stbl_src._co64 == nullptr))
    return -1;
  if (s == 0 || s > stbl_src._stsz->_sample_count) return -1;

  auto* trak = add(moov, std::make_unique<trak_box>(src._type, 0));
  // The tree owns the new boxes, while _traks and the typed members are plain links into it. Both
  // must be set, since rebase reaches the tables through the links.
  moov._traks.push_back(trak);
  trak->_tkhd = add(*trak, std::make_unique<tkhd_box>(*src._tkhd));
  trak->_mdia = add(*trak, std::make_unique<mdia_box>("mdia", 0));
  mdia_box& new_mdia = *trak->_mdia;
  new_mdia._mdhd = add(new_mdia, std::make_unique<mdhd_box>(*mdia->_mdhd));
  new_mdia._hdlr = add(new_mdia, std::make_unique<hdlr_box>(*mdia->_hdlr));
  new_mdia._minf = add(new_mdia, std::make_unique<minf_box>("minf", 0));
  minf_box& minf = *new_mdia._minf;
  // A track with neither a video nor a sound media header is refused.
  if (minf_src._vmhd != nullptr)
    minf._vmhd = add(minf, std::make_unique<vmhd_box>(*minf_src._vmhd));
  else if (minf_src._smhd != nullptr)
    minf._smhd = add(minf, std::make_unique<smhd_box>(*minf_src._smhd));
  else
    return -1;
  minf._stbl = add(minf, std::make_unique<stbl_box>("stbl", 0));
  stbl_box& stbl = *minf._stbl;
  stbl._stsd = add(stbl, std::make_unique<stsd_box>(*stbl_src._stsd));

  // Decode times.
  auto* stts = add(stbl, std::make_unique<stts_box>("stts", 0));
  stbl._stts = stts;
  stts->_header = stbl_src._stts->_header;
  if (!trim_runs(
          stbl_src._stts->_entries, s, stts->_entries,
          [](const _stts_item& e) { return e._sample_count; },
          [](_stts_item& e, uint32_t n) { e._sample_count = n; }))
    return -1;
  uint64_t duration = 0;
  for (const auto& e : stts->_entries) duration += static_cast<uint64_t>(e._sample_count) * e._sample_delta;
  const uint64_t movie_scale = content.moov->_mvhd->_time_scale;
  new_mdia._mdhd->_duration = duration;
  // The media header keeps its duration in the track's own time scale, but the track header counts
  // in the movie's, hence the conversion.
  tkhd_duration = mp4_creater_mul_div(duration, movie_scale, mdia->_mdhd->_time_scale);
  trak->_tkhd->_duration = tkhd_duration;

  // Composition offsets.
  if (stbl_src._ctts != nullptr) {
    auto* ctts = add(stbl, std::make_unique<ctts_box>("ctts", 0));
    stbl._ctts = ctts;
    ctts->_header = stbl_src._ctts->_header;
    if (!trim_runs(
            stbl_src._ctts->_entries, s, ctts->_entries,
            [](const ctts_box::_ctts_item& e) { return e._sample_count; },
            [](ctts_box::_ctts_item& e, uint32_t n) { e._sample_count = n; }))
      return -1;
  }

  // Sample-to-chunk runs, start chunk and start offset.
  auto* stsc = add(stbl, std::make_unique<stsc_box>("stsc", 0));
  stbl._stsc = stsc;
  stsc->_header = stbl_src._stsc->_header;
  uint32_t start_chunk = 0;
  uint64_t start_offset = 0;
  if (output_stsc_atom(src, s, *stsc, start_chunk, start_offset) != 0) return -1;

  const uint64_t media_end = content.media_offset + content.media_size;
  if (start_offset >= media_end) return -1;
  // The head keeps the earliest start among the tracks, as the media must include the first byte
  // any of them needs. Starts of 5000 and 4200 with the media ending at 10000 give offset 4200 and
  // length 5800.
  if (start_offset < head.start_offset) {
    head.start_offset = start_offset;
    head.media_length = media_end - start_offset;
  }

  // Chunk offsets: the start offset, then every chunk after the start chunk.
  if (stbl_src._stco != nullptr) {
    const auto& src_entries = stbl_src._stco->_entries;
    // Chunk numbers start at 1, so the start chunk's own offset is at index start_chunk - 1;
    // sample s cannot lie before it.
    if (start_chunk > src_entries.size() || start_offset < src_entries[start_chunk - 1])
      return -1;
    auto* stco = add(stbl, std::make_unique<stco_box>("stco", 0));
    stbl._stco = stco;
    stco->_header = stbl_src._stco->_header;
    if (start_offset > std::numeric_limits<uint32_t>::max()) return -1;
    // The first entry points at sample s, not at the chunk's old beginning, and begin() +
    // start_chunk is already the chunk after it. Offsets 100, 500, 900 with start chunk 2 and
    // start offset 560 become 560, 900.
    stco->_entries.push_back(static_cast<uint32_t>(start_offset));
    stco->_entries.insert(stco->_entries.end(), src_entries.begin() + start_chunk,
                          src_entries.end());
  } else {
    const auto& src_entries = stbl_src._co64->_entries;
    if (start_chunk > src_entries.size() || start_offset < src_entries[start_chunk - 1])
      return -1;
    auto* co64 = add(stbl, std::make_unique<co64_box>("co64", 0));
    stbl._co64 = co64;
    co64->_header = stbl_src._co64->_header;
    // Same cut as for stco, without the 32-bit limit.
    co64->_entries.push_back(start_offset);
    co64->_entries.insert(co64->_entries.end(), src_entries.begin() + start_chunk,
                          src_entries.end());
  }

  // Key frames: s must be one of them.
  if (stbl_src._stss != nullptr) {
    auto* stss = add(stbl, std::make_unique<stss_box>("stss", 0));
    stbl._stss = stss;
    stss->_header = stbl_src._stss->_header;
    const auto& src_entries = stbl_src._stss->_entries;
    auto it = std::find(src_entries.begin(), src_entries.end(), s);
    if (it == src_entries.end()) return -1;
    for (; it != src_entries.end(); ++it) {
      // An entry below s after s was found means the table is out of order, and the subtraction
      // would wrap.
      if (*it < s) return -1;
      // Renumbers so that s becomes sample 1: key frames 1, 31, 61 cut at 31 become 1, 31.
      stss->_entries.push_back(*it - s + 1);
    }
  }

  // Sample sizes from s on.
  auto* stsz = add(stbl, std::make_unique<stsz_box>("stsz", 0));
  stbl._stsz = stsz;
  stsz->_header = stbl_src._stsz->_header;
  stsz->_sample_size = stbl_src._stsz->_sample_size;
  stsz->_sample_count = stbl_src._stsz->_sample_count - s + 1;
  // A nonzero common size covers all samples, so per-sample entries are copied just when it is 0.
  if (stsz->_sample_size == 0) {
    const auto& src_entries = stbl_src._stsz->_entries;
    // The sample count and the entry list are separate fields, so s being within the count does
    // not prove that the entry exists.
    if (s > src_entries.size()) return -1;
    stsz->_entries.assign(src_entries.begin() + (s - 1), src_entries.end());
  }

  // Leaf sizes are set once the contents are final; the containers, stbl among them, wait for
  // update_size in create_head.
  for (Box* leaf : std::initializer_list<Box*>{trak->_tkhd, new_mdia._mdhd, new_mdia._hdlr})
    fit_leaf_size(*leaf);
  for (auto& child : minf._children)
    if (child.get() != &stbl) fit_leaf_size(*child);
  for (auto& child : stbl._children) fit_leaf_size(*child);
  return 0;
}

void rebase(stbl_box& stbl, uint64_t head_size, uint64_t start, bool& ok) {
  if (stbl._stco != nullptr) {
    for (auto& e : stbl._stco->_entries) {
      // The distance from the start of the kept media is added to the new head's size: an offset
      // of 5000 with start 4200 and a 1000-byte head becomes 1800. The sum is held in 64 bits so
      // that a result too large for stco is noticed before narrowing. A bad entry clears ok and
      // the loop goes on; create_head then fails.
      const uint64_t moved = static_cast<uint64_t>(e) + head_size - start;
      if (e < start || moved > std::numeric_limits<uint32_t>::max()) ok = false;
      e = static_cast<uint32_t>(moved);
    }
  }
  if (stbl._co64 != nullptr) {
    for (auto& e : stbl._co64->_entries) {
      if (e < start) ok = false;
      e = e + head_size - start;
    }
  }
}

} // namespace

// Finds the chunk that holds sample s and rewrites the runs so that this chunk is number 1. Take
// three chunks of 10 samples followed by chunks of 5 from chunk 4 on, with s = 14: the start chunk
// is 2 and 7 of its samples remain. The output runs are then chunk 1 with 7 samples, chunk 2 with
// 10, and chunk 3 on with 5.
int output_stsc_atom(const trak_box& track, uint32_t s, stsc_box& out, uint32_t& start_chunk,
                     uint64_t& start_offset) {
  const stbl_box* stbl = track._mdia != nullptr && track._mdia->_minf != nullptr
                             ? track._mdia->_minf->_stbl
                             : nullptr;
  if (stbl == nullptr || stbl->_stsc == nullptr || stbl->_stsz == nullptr || s == 0) return -1;
  const uint64_t chunks = stbl->_stco != nullptr   ? stbl->_stco->_entries.size()
                          : stbl->_co64 != nullptr ? stbl->_co64->_entries.size()
                                                   : 0;
  const auto& runs = stbl->_stsc->_entries;
  out._entries.clear();
  uint64_t e = 0;
  bool found = false;
  for (size_t j = 0; j < runs.size(); ++j) {
    const auto& item = runs[j];
    const uint64_t first = item._first_chunk;
    if (found) {
      // Runs are expected in rising chunk order; a later run that begins before the start chunk
      // would wrap in the renumbering.
      if (first < start_chunk) return -1;
      out._entries.push_back({static_cast<uint32_t>(first - start_chunk + 1),
                              item._samples_per_chunk, item._sample_description_index});
      continue;
    }
    // A run lasts until the chunk before the next run's first one, and the last run until the end
    // of the chunk table. Runs out of order count as empty.
    const uint64_t next = j + 1 < runs.size() ? runs[j + 1]._first_chunk : chunks + 1;
    const uint64_t run = next > first ? next - first : 0;
    const uint64_t spc = item._samples_per_chunk;
    // e is the number of samples in the runs already passed.
    if (e + run * spc < s) {
      e += run * spc;
      continue;
    }
    if (spc == 0) return -1; // cannot be reached by a run that holds s
    // The 1-based place of the chunk within its run, which is (s - e) / spc rounded up: for s =
    // 14, e = 0 and spc = 10 it is 23 / 10 = 2.
    const uint64_t g = (s - 1 - e + spc) / spc;
    const uint64_t chunk = first + g - 1;
    if (chunk == 0 || chunk > chunks) return -1;
    start_chunk = static_cast<uint32_t>(chunk);
    uint64_t offset = 0;
    if (chunk_offset(track, start_chunk, offset) != 0) return -1;
    const uint64_t first_sample = e + (g - 1) * spc + 1; // first sample of the start chunk
    const stsz_box& stsz = *stbl->_stsz;
    // Moves from the start of the chunk to sample s by adding the sizes of the samples before it,
    // 11 to 13 in the example above.
    if (stsz._sample_size != 0) {
      offset += (s - first_sample) * stsz._sample_size;
    } else {
      for (uint64_t k = first_sample; k < s; ++k) {
        uint32_t size = 0;
        if (stsz.sample_size(static_cast<uint32_t>(k), size) != 0) return -1;
        offset += size;
      }
    }
    start_offset = offset;
    const uint64_t left = e + spc * g - s + 1;
    out._entries.push_back(
        {1, static_cast<uint32_t>(left), item._sample_description_index});
    // The shortened chunk needs a run of its own; the full chunks left in the old run follow as a
    // second one. When nothing was cut off, or no chunk is left, one entry is enough.
    if (left != spc && chunk < first + run - 1)
      out._entries.push_back({2, static_cast<uint32_t>(spc), item._sample_description_index});
    found = true;
  }
  return found && !out._entries.empty() ? 0 : -1;
}

int create_head(const mp4_content_t& content, const mp4_start_samples& starts, mp4_head_t& head) {
  if (content.moov == nullptr || content.moov->_mvhd == nullptr || content.ftyp == nullptr)
    return -1;
  const auto& tracks = content.moov->_traks;
  // Also bounds the index into starts, which is by track.
  if (tracks.size() > kMp4MaxTracks || tracks.empty()) return -1;
  // Begins at the maximum so that the first track's start offset replaces it.
  head.start_offset = std::numeric_limits<uint64_t>::max();
  head.media_length = 0;
  head.ftyp = std::make_unique<ftyp_box>(*content.ftyp);
  head.moov = std::make_unique<moov_box>("moov", 0);
  head.moov->_mvhd = add(*head.moov, std::make_unique<mvhd_box>(*content.moov->_mvhd));

  uint64_t longest = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    uint64_t duration = 0;
    if (build_track(content, *tracks[i], starts[i], *head.moov, head, duration) != 0) return -1;
    longest = std::max(longest, duration);
  }
  // The movie lasts as long as its longest track; both durations are in the movie's time scale.
  head.moov->_mvhd->_duration = longest;
  fit_leaf_size(*head.moov->_mvhd);
  // Must come after the last leaf is sized and before the totals below are taken.
  head.moov->update_size();

  // A box too large for a 32-bit size field needs a 16-byte header. Whatever writes the mdat
  // header must make the same choice, since the chunk offsets count on its length.
  const uint64_t mdat_header = head.media_length + 8 > 0xFFFFFFFEull ? 16 : 8;
  const uint64_t head_size = head.ftyp->total_size() + head.moov->total_size() + mdat_header;
  bool ok = true;
  // Runs after the track loop because it needs the earliest start of them all. It changes values
  // but not field widths, so the sizes above stay right.
  for (trak_box* trak : head.moov->_traks) rebase(*trak->_mdia->_minf->_stbl, head_size, head.start_offset, ok);
  return ok ? 0 : -1;
}

int mp4_creater::create(const mp4_content_t& content, mp4_head_t& head, double start_seconds) {
  if (content.moov == nullptr || content.moov->_mvhd == nullptr) return -1;
  const double scaled = start_seconds * content.moov->_mvhd->_time_scale;
  // A negative, NaN or too large time starts from 0; converting such a double to uint64_t would be
  // undefined. At a scale of 1000, 2.5 seconds become 2500.
  const uint64_t t = scaled > 0 && scaled < 1.8e19 ? static_cast<uint64_t>(scaled) : 0;
  mp4_start_samples starts{};
  if (find_sync_samples(content, t, starts) != 0) return -1;
  return create_head(content, starts, head);
}
