// Piece-storage stand-ins beyond VmFakeFileSystem_test.cpp: live chunks,
// chunk-file deletions and the playing hash. Thread-safe.
#include <map>
#include <mutex>
#include <set>

#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/fcb/VmFileSystem.h"

namespace {

// Records are keyed by task hash and kept apart from the piece store of VmFakeFileSystem_test.cpp,
// so resetting one leaves the other as it was.
struct Extra {
  std::map<VM::peer, std::map<uint32_t, std::string>> chunks;
  std::map<VM::peer, std::vector<uint32_t>> deleted_utc;
  std::map<VM::peer, bool> playing;
};

// Guards g_extra alone. The functions below that read the file list do not take it, because
// file_system_get_subfile_info locks the piece store's own mutex.
std::mutex g_extra_mutex;
Extra g_extra;

} // namespace

namespace fake_fs_extra {
// The state is global to the test process, so without a reset one test's chunks and deletions
// would show up in the next.
void reset() {
  std::lock_guard lock(g_extra_mutex);
  g_extra = Extra();
}
void put_chunk(const VM::peer& hash, uint32_t seq, const std::string& bytes) {
  std::lock_guard lock(g_extra_mutex);
  g_extra.chunks[hash][seq] = bytes;
}
std::string chunk(const VM::peer& hash, uint32_t seq) {
  std::lock_guard lock(g_extra_mutex);
  // Asking for an unknown chunk inserts an empty one. file_system_read_live_file still answers -1
  // for it, since a read of one byte or more exceeds its size of 0.
  return g_extra.chunks[hash][seq];
}
std::vector<uint32_t> deleted_by_utc(const VM::peer& hash) {
  std::lock_guard lock(g_extra_mutex);
  return g_extra.deleted_utc[hash];
}
bool playing(const VM::peer& hash) {
  std::lock_guard lock(g_extra_mutex);
  return g_extra.playing[hash];
}
} // namespace fake_fs_extra

void file_system_set_playing_hash(const VM::peer& hash, bool playing) {
  std::lock_guard lock(g_extra_mutex);
  g_extra.playing[hash] = playing;
}

int32_t file_system_read_live_file(const VM::peer& hash, char* buffer, uint32_t chunk_idx, uint32_t offset,
                                   int32_t len) {
  std::lock_guard lock(g_extra_mutex);
  auto task = g_extra.chunks.find(hash);
  if (!buffer || len <= 0 || task == g_extra.chunks.end())
    return -1;
  auto chunk = task->second.find(chunk_idx);
  // The sum is taken in 64 bits so that a large offset cannot wrap past the check. With a 100-byte
  // chunk, offset 90 and length 10 succeed, while length 11 answers -1 and copies nothing.
  if (chunk == task->second.end() || uint64_t{offset} + uint64_t(len) > chunk->second.size())
    return -1;
  std::copy_n(chunk->second.data() + offset, len, buffer);
  return 0;
}

int32_t file_system_write_live_file(const VM::peer& hash, const char* buffer, uint32_t chunk_idx, uint32_t offset,
                                    int32_t len) {
  if (!buffer || len <= 0)
    return -1;
  std::lock_guard lock(g_extra_mutex);
  std::string& chunk = g_extra.chunks[hash][chunk_idx];
  // Chunks grow on demand and never shrink here. Writing 10 bytes at offset 20 of a new chunk
  // makes it 30 bytes long, the first 20 of them zero; a later write inside that range changes
  // only its own bytes.
  if (chunk.size() < offset + uint64_t(len))
    chunk.resize(offset + uint64_t(len));
  std::copy_n(buffer, len, chunk.data() + offset);
  return 0;
}

int32_t file_system_update_chunk_info(const VM::peer&, const std::vector<ChunkInfo>&) { return 0; }

int32_t file_system_delete_chunk_files_by_utc(const VM::peer& hash, uint32_t utc) {
  std::lock_guard lock(g_extra_mutex);
  // Only the requested time is recorded, for deleted_by_utc to return in call order; the stored
  // chunks stay readable.
  g_extra.deleted_utc[hash].push_back(utc);
  return 0;
}

// Length of the named file as fake_fs::set_files lists it; 0 when unknown.
uint64_t file_system_get_file_len(const VM::peer& hash, const std::wstring& file_name) {
  std::vector<CSubFileInfo> files;
  file_system_get_subfile_info(hash, &files);
  for (const auto& f : files)
    if (f.name == file_name)
      return f.length;
  return 0;
}

void file_system_set_cycle_cache_total_size(const VM::peer&, uint64_t) {}
void file_system_clear_media_cache(const VM::peer&) {}

// Stand-ins the message analyses and the live and boot requests reach.
int32_t file_system_get_file_head_tail_offset(const VM::peer& hash, const std::wstring& file_name, uint32_t& head,
                                              uint32_t& tail) {
  std::vector<CSubFileInfo> files;
  file_system_get_subfile_info(hash, &files);
  uint64_t offset = 0;
  // Files are taken as laid end to end in list order, and both results are positions within a
  // 262144-byte piece. For files of 300000 and 100000 bytes, the second starts at 300000, giving
  // head 37856, and ends at 400000, giving tail 137856. The tail is the position just past the
  // last byte, so it is 0 when the file ends on a piece boundary. An unknown name leaves both
  // outputs unchanged.
  for (const auto& f : files) {
    if (f.name == file_name) {
      head = static_cast<uint32_t>(offset % 262144);
      tail = static_cast<uint32_t>((offset + f.length) % 262144);
      return 0;
    }
    offset += f.length;
  }
  return -1;
}
int32_t file_system_count_complete_pieces(const VM::peer& hash, uint32_t) {
  // The start index is ignored: the answer is the number of pieces held for the whole task.
  return static_cast<int32_t>(fake_fs::stored_pieces(hash));
}
int32_t file_system_parse_mp4(const VM::peer&, const std::wstring&, const std::wstring&, int64_t&, int64_t&, int32_t,
                              int32_t) {
  return 0;
}
int32_t file_system_set_download_position_by_time(const VM::peer&, const std::wstring&, const std::wstring&, int64_t&,
                                                  int32_t, int32_t) {
  return 0;
}
int32_t file_system_load_live_file(const VM::peer&, const std::wstring&, const std::wstring&) { return 0; }
int32_t file_system_start_live_cycle_cache(const VM::peer&, const std::wstring&, uint64_t) { return 0; }
// Entry points no task test reaches; defined so that no object of the real
// piece storage is linked beside these fakes.
int32_t file_system_read_file_for_seed(const VM::peer&, uint32_t, uint64_t, int32_t, bool) { return -1; }
int32_t file_system_read_small_file_for_seed(const VM::peer&, int32_t, uint32_t) { return -1; }
uint64_t file_system_get_next_missing_offset(const VM::peer&, uint64_t) { return 0; }
int32_t file_system_get_chunk_info(const VM::peer&, ChunkInfo&, uint32_t) { return -1; }
bool file_system_piece_cache_full() { return false; }
uint32_t file_system_get_chunk_size(const VM::peer&, uint32_t) { return 0; }
void file_system_destroy_all() {}
