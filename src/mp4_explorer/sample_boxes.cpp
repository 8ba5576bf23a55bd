/*
 * Parses and writes the sample-table boxes and answers the lookups needed to cut a track at a
 * time. Parsing reads the header and entry count, checks that the entries fit in the payload and
 * only then allocates and fills the vector; serializing walks the same fields in the same order.
 * The stts lookups convert between sample numbers and decode times. stss builds on them:
 * build_sync_times must run before find_sync_sample, which searches the stored times rather than
 * the stts.
 */
#include "mp4_explorer/sample_boxes.h"

#include "mp4_explorer/box_reader.h"
#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/container_boxes.h"

namespace {

// Reads the entry count and checks that count entries of entry_size bytes are
// present before anything is allocated.
bool read_count(box_reader& r, full_box_header& header, uint32_t& count, uint64_t entry_size) {
  return header.read(r) && r.u32(count) && r.fits(count, entry_size);
}

// A position in an stts walk, so that ascending lookups (the sync samples of
// an stss) cost one pass over the table instead of one pass each.
struct stts_cursor {
  size_t entry = 0;
  uint64_t counted = 0; // samples before `entry`
  uint64_t time = 0;    // decode time before `entry`
};

// Adds up whole entries until one reaches the n - 1 samples that precede sample n, then adds the
// rest within that entry. With entries {2 x 1000, 3 x 500}, sample 4 has 3 samples before it: the
// first entry contributes 2000, one more sample adds 500, so the time is 2500.
int sample_to_time_from(const std::vector<_stts_item>& entries, stts_cursor& cur, uint32_t n,
                        uint64_t& time) {
  if (n == 0) return -1;
  const uint64_t before = static_cast<uint64_t>(n) - 1;
  // The cursor only moves forward, so a sample number that lies before its entry needs a restart
  // from the top. Unsorted input therefore stays correct and merely costs another pass.
  if (cur.counted > before) cur = stts_cursor{};
  while (cur.entry < entries.size()) {
    const _stts_item& e = entries[cur.entry];
    if (cur.counted + e._sample_count >= before) {
      time = cur.time + static_cast<uint64_t>(e._sample_delta) * (before - cur.counted);
      return 0;
    }
    cur.time += static_cast<uint64_t>(e._sample_count) * e._sample_delta;
    cur.counted += e._sample_count;
    ++cur.entry;
  }
  // Table exhausted: cur.time now holds the sum of all entries, the total duration.
  time = cur.time;
  return 0;
}

} // namespace

// --- stts ---

int stts_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!read_count(r, _header, count, 8)) return -1;
  _entries.assign(count, _stts_item{});
  for (auto& e : _entries)
    if (!r.u32(e._sample_count) || !r.u32(e._sample_delta)) return -1;
  return 0;
}

int stts_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  for (const auto& e : _entries) {
    b.put_u32(e._sample_count);
    b.put_u32(e._sample_delta);
  }
  return 0;
}

int stts_box::sample_to_time(uint32_t n, uint64_t& time) const {
  stts_cursor cur;
  return sample_to_time_from(_entries, cur, n, time);
}

int stts_box::time_to_sample(uint64_t t, uint32_t& n) const {
  if (t == 0) {
    n = 1;
    return 0;
  }
  // m counts the samples and b the time units before the current entry.
  uint64_t m = 0;
  uint64_t b = 0;
  for (const auto& e : _entries) {
    const uint64_t span = static_cast<uint64_t>(e._sample_count) * e._sample_delta;
    if (b + span >= t) {
      // b < t here, and span > 0, so the delta is not 0.
      n = static_cast<uint32_t>(m + (t - 1 - b + e._sample_delta) / e._sample_delta);
      return 0;
    }
    m += e._sample_count;
    b += span;
  }
  n = static_cast<uint32_t>(m);
  return 0;
}

uint64_t stts_box::total_samples() const {
  uint64_t total = 0;
  // Summed in 64 bits because the 32-bit counts of several entries can together exceed 32 bits.
  for (const auto& e : _entries) total += e._sample_count;
  return total;
}

// --- ctts ---

int ctts_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!read_count(r, _header, count, 8)) return -1;
  _entries.assign(count, _ctts_item{});
  for (auto& e : _entries)
    if (!r.u32(e._sample_count) || !r.u32(e._sample_offset)) return -1;
  return 0;
}

int ctts_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  for (const auto& e : _entries) {
    b.put_u32(e._sample_count);
    b.put_u32(e._sample_offset);
  }
  return 0;
}

// --- stsc ---

int stsc_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!read_count(r, _header, count, 12)) return -1;
  _entries.assign(count, _stsc_item{});
  for (auto& e : _entries)
    if (!r.u32(e._first_chunk) || !r.u32(e._samples_per_chunk) ||
        !r.u32(e._sample_description_index))
      return -1;
  return 0;
}

int stsc_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  for (const auto& e : _entries) {
    b.put_u32(e._first_chunk);
    b.put_u32(e._samples_per_chunk);
    b.put_u32(e._sample_description_index);
  }
  return 0;
}

// --- stsz ---

int stsz_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  if (!_header.read(r) || !r.u32(_sample_size) || !r.u32(_sample_count)) return -1;
  _entries.clear();
  // A common size means that no per-sample table follows, so _entries stays empty and
  // _sample_count alone tells how many samples there are.
  if (_sample_size != 0) return 0;
  if (!r.fits(_sample_count, 4)) return -1;
  _entries.assign(_sample_count, 0);
  for (auto& e : _entries)
    if (!r.u32(e)) return -1;
  return 0;
}

int stsz_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(_sample_size);
  // Written from the field, not from _entries.size() as in the other tables; code that edits
  // _entries must update _sample_count too, or the written count and table disagree.
  b.put_u32(_sample_count);
  if (_sample_size == 0)
    for (uint32_t e : _entries) b.put_u32(e);
  return 0;
}

int stsz_box::sample_size(uint32_t n, uint32_t& size) const {
  if (n == 0 || _sample_count < n) return -1;
  if (_sample_size != 0) {
    size = _sample_size;
    return 0;
  }
  // Guards boxes filled in by hand, where the count may exceed the entries; a parsed table has
  // exactly _sample_count of them.
  if (n > _entries.size()) return -1;
  size = _entries[n - 1];
  return 0;
}

// --- stco / co64 ---

int stco_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!read_count(r, _header, count, 4)) return -1;
  _entries.assign(count, 0);
  for (auto& e : _entries)
    if (!r.u32(e)) return -1;
  return 0;
}

int stco_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  for (uint32_t e : _entries) b.put_u32(e);
  return 0;
}

int co64_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!read_count(r, _header, count, 8)) return -1;
  _entries.assign(count, 0);
  for (auto& e : _entries)
    if (!r.u64(e)) return -1;
  return 0;
}

int co64_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  // Offsets are 8 bytes wide here against 4 in stco, which is the only difference between the two
  // layouts.
  for (uint64_t e : _entries) b.put_u64(e);
  return 0;
}

// --- stss ---

int stss_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!read_count(r, _header, count, 4)) return -1;
  _entries.assign(count, 0);
  for (auto& e : _entries)
    if (!r.u32(e)) return -1;
  return 0;
}

int stss_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  for (uint32_t e : _entries) b.put_u32(e);
  return 0;
}

int stss_box::build_sync_times(const stbl_box& stbl) {
  _sync_times.clear();
  if (stbl._stts == nullptr) return -1;
  _sync_times.reserve(_entries.size());
  // One cursor serves all entries, so an ascending stss needs a single pass over the stts.
  stts_cursor cur;
  for (uint32_t n : _entries) {
    uint64_t time = 0;
    if (sample_to_time_from(stbl._stts->_entries, cur, n, time) != 0) return -1;
    // Appending in entry order keeps _sync_times[i] the time of _entries[i], a pairing that
    // find_sync_sample relies on. After a change to _entries the times must be built again.
    _sync_times.push_back(time);
  }
  return 0;
}

int stss_box::find_sync_sample(uint64_t& time, uint32_t& sample) const {
  if (_sync_times.empty()) {
    // No key frame listed: the track starts from its first sample.
    time = 0;
    sample = 1;
    return 0;
  }
  // Finds the first key frame at or after the wanted time, then steps back unless it matches
  // exactly. With times {0, 2000, 4000}, 3000 stops at index 2 and steps back to 2000; 2000 stays
  // where it is; 5000 runs off the end and takes 4000. At index 0 there is nothing earlier, so a
  // time before the first key frame moves forward to it.
  size_t i = 0;
  while (i < _sync_times.size() && _sync_times[i] < time) ++i;
  if (i == _sync_times.size()) {
    i = _sync_times.size() - 1; // after the last key frame: that key frame
  } else if (_sync_times[i] != time && i != 0) {
    --i;
  }
  time = _sync_times[i];
  sample = _entries[i];
  return 0;
}
