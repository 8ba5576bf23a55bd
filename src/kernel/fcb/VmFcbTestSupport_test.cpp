// The fake task layer (task_* entry points) that storage's unit tests link
// in place of the real one, and the metafile builder.
#include "kernel/fcb/VmFcbTestSupport_test.h"

#include "kernel/fcb/VmTaskCalls.h"

namespace fcbtest {

// One instance serves the whole process, created on first use, because the free task_* functions
// below get no pointer to it. What a test leaves here stays visible to the next one until reset()
// runs.
FakeTasks& FakeTasks::get() {
  static FakeTasks tasks;
  return tasks;
}

// Clears the recorded calls and puts the canned answers and hooks back to their defaults. The
// task_* functions test and call the hooks without the mutex, so call this only while no storage
// call can still be running.
void FakeTasks::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  written.clear();
  live_written.clear();
  erased.clear();
  freed_chunks.clear();
  progress.clear();
  errors.clear();
  // Left over, the storage errors of one case were read by the next (a full
  // disk case run after a lost-file case saw the lost file's error 4).
  storage_errors.clear();
  rebuild_done = 0;
  rate_resets = 0;
  rate_limits.clear();
  positions.clear();
  head = CVpBitField();
  task_bits = CVpBitField();
  subfile_length = -1;
  on_written = nullptr;
  on_head = nullptr;
  on_rate = nullptr;
}

// Result 0 in a record counts as a request to fetch the piece again. The search covers everything
// since the last reset, so a later record with another result does not cancel an earlier 0.
bool FakeTasks::refetch_requested(int32_t piece) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [p, r] : written)
    if (p == piece && r == 0) return true;
  return false;
}

namespace {
// The prefix counts bytes: "name" becomes "4:name". Raw digests can pass through too, since
// nothing is escaped.
std::string bencoded(const std::string& s) { return std::to_string(s.size()) + ":" + s; }
} // namespace

// Pieces are cut from all files joined in order, so one may span two files: files of 5 and 4 bytes
// with piece_length 4 give pieces of 4, 4 and 1 bytes, hence 60 digest bytes. piece_length must be
// positive, or the hashing loop would not advance.
std::string make_torrent(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         int64_t piece_length) {
  std::string all;
  for (const auto& f : files) all += f.second;
  std::string pieces;
  for (size_t at = 0; at < all.size(); at += static_cast<size_t>(piece_length)) {
    CVmSha1Engine sha;
    sha.update(all.data() + at, std::min<size_t>(static_cast<size_t>(piece_length), all.size() - at));
    char digest[20];
    sha.digest_to(digest, 20);
    pieces.append(digest, 20);
  }
  // Bencoded dictionaries need their keys in sorted order, so keep the order of the appends: files
  // or length, name, piece length, pieces.
  std::string info = "d";
  // The single-file form has no path list, so it fits only when the one file's path is the torrent
  // name itself.
  if (files.size() == 1 && files[0].first.find('/') == std::string::npos && files[0].first == name) {
    info += bencoded("length") + "i" + std::to_string(files[0].second.size()) + "e";
  } else {
    info += bencoded("files") + "l";
    for (const auto& f : files) {
      info += "d" + bencoded("length") + "i" + std::to_string(f.second.size()) + "e" +
              bencoded("path") + "l";
      size_t start = 0;
      // Each path component becomes its own list entry: "a/b.txt" gives "1:a5:b.txt". The last
      // component is appended before the break.
      for (;;) {
        const size_t slash = f.first.find('/', start);
        info += bencoded(
            f.first.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
      // Closes the path list, then this file's dictionary.
      info += "ee";
    }
    info += "e";
  }
  info += bencoded("name") + bencoded(name) + bencoded("piece length") + "i" +
          std::to_string(piece_length) + "e" + bencoded("pieces") + bencoded(pieces) + "e";
  return "d" + bencoded("announce") + bencoded("http://127.0.0.1/announce") + bencoded("info") +
         info + "e";
}

VM::peer info_hash_of(const std::string& torrent_bytes) {
  VM::torrent_file t(reinterpret_cast<const uint8_t*>(torrent_bytes.data()),
                     static_cast<int32_t>(torrent_bytes.size()));
  return VM::peer(t.m_info_hash.data(), 20);
}

// The same seed gives the same bytes on every run, and a shorter result is a prefix of a longer
// one.
std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

} // namespace fcbtest

using fcbtest::FakeTasks;

int32_t task_notify_piece_written(const VM::peer&, int32_t piece, int32_t result) {
  {
    std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
    FakeTasks::get().written.emplace_back(piece, result);
  }
  // Called after the lock is released, so the hook may use functions that take the mutex, such as
  // refetch_requested; it already finds this record there.
  if (FakeTasks::get().on_written) FakeTasks::get().on_written(piece, result);
  return 0;
}
int32_t task_notify_live_piece_written(const VM::peer&, int32_t chunk, int32_t piece, int32_t result) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().live_written.emplace_back(chunk, piece, result);
  return 0;
}
int32_t task_erase_piece(const VM::peer&, int32_t piece) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().erased.push_back(piece);
  return 0;
}
int32_t task_set_download_progress(const VM::peer&, int16_t progress) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().progress.push_back(progress);
  return 0;
}
int32_t task_on_rebuild_done(const VM::peer&) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  ++FakeTasks::get().rebuild_done;
  return 0;
}
int32_t task_set_last_error(const VM::peer&, int32_t code) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().errors.push_back(code);
  return 0;
}
int32_t task_on_storage_error(const VM::peer&, int32_t code) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().storage_errors.push_back(code);
  return 0;
}
int32_t task_set_position(const VM::peer&, uint64_t offset, const std::wstring& name) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().positions.emplace_back(offset, name);
  return 0;
}
// last is inclusive: for 3 to 5, the bits counted from 3 up to 6 must number 3.
bool task_bitfield_has_piece(const VM::peer&, int32_t first, int32_t last) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  const auto& bits = FakeTasks::get().task_bits;
  return bits.count_range(static_cast<uint32_t>(first), static_cast<uint32_t>(last) + 1) ==
         static_cast<uint32_t>(last - first + 1);
}
// Says yes to every range and leaves the reference argument untouched.
bool task_bitfield_has_range(const VM::peer&, int32_t, int32_t, uint64_t&) { return true; }
// Gives out the shared object itself, so later marks show through the pointer;
// task_copy_head_bitfield takes a snapshot under the lock.
CVpBitField* task_get_head_bitfield(const VM::peer&) { return &FakeTasks::get().head; }
CVpBitField task_copy_head_bitfield(const VM::peer&) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  return FakeTasks::get().head;
}
int32_t task_mark_head_piece(const VM::peer&, int32_t piece, bool flag) {
  {
    std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
    auto& head = FakeTasks::get().head;
    // Grows on demand, for clearing as well as setting: piece 10 on an empty bitfield gives 74
    // bits. The spare 64 save a copy on each following piece, and the old bits are carried over.
    if (head.bit_total() <= static_cast<uint32_t>(piece)) {
      CVpBitField grown(static_cast<uint32_t>(piece) + 64);
      for (uint32_t i = 0; i < head.bit_total(); ++i)
        if (head.test(i)) grown.Set(i);
      head = grown;
    }
    if (flag)
      head.Set(static_cast<uint32_t>(piece));
    else
      head.UnSet(static_cast<uint32_t>(piece));
  }
  if (FakeTasks::get().on_head) FakeTasks::get().on_head(piece, flag);
  return 0;
}
int32_t task_free_chunk(const VM::peer&, int32_t chunk) {
  std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
  FakeTasks::get().freed_chunks.push_back(chunk);
  return 0;
}
int64_t task_get_subfile_length(const VM::peer&, int32_t) { return FakeTasks::get().subfile_length; }
int32_t task_container_reset_cycle_rate() {
  {
    std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
    ++FakeTasks::get().rate_resets;
  }
  if (FakeTasks::get().on_rate) FakeTasks::get().on_rate();
  return 0;
}
int32_t task_container_set_cycle_rate(const VM::peer&, int32_t use_given, int32_t) {
  {
    std::lock_guard<std::mutex> lock(FakeTasks::get().mutex);
    // Only the use_given argument is kept; the last one is dropped.
    FakeTasks::get().rate_limits.push_back(use_given);
  }
  if (FakeTasks::get().on_rate) FakeTasks::get().on_rate();
  return 0;
}
