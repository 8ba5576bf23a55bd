// Piece-storage stand-ins beyond VmFakeFileSystem_test.cpp: live chunks,
// file piece ranges, stored bitfields, cycle-cache flags and the playing
// hash. Thread-safe.
#include <map>
#include <mutex>
#include <set>

#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/fcb/VmFileSystem.h"

namespace {

struct Extra {
  std::map<VM::peer, std::pair<uint32_t, uint32_t>> ranges;
  std::map<VM::peer, std::map<uint32_t, std::string>> chunks;
  std::map<VM::peer, std::vector<uint32_t>> deleted_utc;
  std::map<VM::peer, bool> playing;
};

std::mutex g_mutex;
Extra g_extra;

} // namespace

namespace fake_fs_extra {
void reset() {
  std::lock_guard lock(g_mutex);
  g_extra = Extra();
}
void set_file_piece_range(const VM::peer& hash, uint32_t first, uint32_t last) {
  std::lock_guard lock(g_mutex);
  g_extra.ranges[hash] = {first, last};
}
void put_chunk(const VM::peer& hash, uint32_t seq, const std::string& bytes) {
  std::lock_guard lock(g_mutex);
  g_extra.chunks[hash][seq] = bytes;
}
std::string chunk(const VM::peer& hash, uint32_t seq) {
  std::lock_guard lock(g_mutex);
  return g_extra.chunks[hash][seq];
}
std::vector<uint32_t> deleted_by_utc(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  return g_extra.deleted_utc[hash];
}
bool playing(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  return g_extra.playing[hash];
}
} // namespace fake_fs_extra

int32_t file_system_get_file_piece_range(const VM::peer& hash, const std::wstring&, uint32_t& first, uint32_t& last) {
  std::lock_guard lock(g_mutex);
  auto it = g_extra.ranges.find(hash);
  if (it == g_extra.ranges.end())
    return -1;
  first = it->second.first;
  last = it->second.second;
  return 0;
}

void file_system_set_playing_hash(const VM::peer& hash, bool playing) {
  std::lock_guard lock(g_mutex);
  g_extra.playing[hash] = playing;
}
