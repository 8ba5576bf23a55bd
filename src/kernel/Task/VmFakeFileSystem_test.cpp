// In-memory stand-in for piece storage's entry points: pieces are kept per
// task in a map; a completed piece is announced back through the task entry
// points as the real file thread does. Thread-safe.
#include <map>
#include <mutex>

#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/fcb/VmFileSystem.h"

namespace {

// The piece size, 2 to the power 18. file_system_get_piece_len and the shift in
// file_system_get_piece_index_by_offset repeat it as literals, so the three must change together.
constexpr uint64_t kPiece = 262144;

// What is held for one task. Tests fill in files and missing through set_files, while dir and
// total come from file_system_load_file. A total of 0 also means that the task has not been loaded
// yet.
struct Store {
  std::wstring dir;
  std::wstring torrent;
  uint64_t total = 0;
  std::map<uint32_t, std::vector<char>> pieces;
  std::vector<CSubFileInfo> files;
  std::vector<std::wstring> missing;
  std::vector<MP4HeadInfo> heads;
  int32_t opened = 0;
  int32_t created = 0;
  bool cycle_cache = false;
  std::vector<uint32_t> cycle_positions;
};

// Guards g_stores and what its entries hold. It is not recursive, so code holding it must not call
// another function here that locks it.
std::mutex g_mutex;
std::map<VM::peer, Store> g_stores;

// The last piece may be short and a piece past the end has length 0. With a total of 300000, piece
// 0 has 262144 bytes, piece 1 has 37856 and piece 2 has 0. The start is computed in 64 bits
// because a 32-bit product would wrap for large tasks.
uint32_t piece_len(const Store& s, uint32_t piece) {
  uint64_t start = uint64_t{piece} * kPiece;
  return start >= s.total ? 0 : static_cast<uint32_t>(std::min(kPiece, s.total - start));
}

} // namespace

namespace fake_fs {
void reset() {
  std::lock_guard lock(g_mutex);
  g_stores.clear();
}
size_t stored_pieces(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  auto it = g_stores.find(hash);
  // Looks the task up with find, so that asking about an unknown hash does not create a store.
  return it == g_stores.end() ? 0 : it->second.pieces.size();
}
void set_files(const VM::peer& hash, std::vector<CSubFileInfo> files, std::vector<std::wstring> missing) {
  std::lock_guard lock(g_mutex);
  // Creates the store if the task has none, which lets a test set the files before the load. The
  // total stays 0, so file_system_load_file still fills in the folder and length and keeps these
  // files.
  g_stores[hash].files = std::move(files);
  g_stores[hash].missing = std::move(missing);
}
int32_t opened_count(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  // An unknown hash gets an empty store here, as in the getters below that index the map. From
  // then on file_system_open_task_files finds a store and succeeds for that hash.
  return g_stores[hash].opened;
}
int32_t created_count(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  return g_stores[hash].created;
}
std::wstring torrent_path(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  return g_stores[hash].torrent;
}
std::vector<MP4HeadInfo> mp4_heads(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  return g_stores[hash].heads;
}
void set_cycle_cache(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  g_stores[hash].cycle_cache = true;
}
std::vector<uint32_t> cycle_cache_positions(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  return g_stores[hash].cycle_positions;
}
} // namespace fake_fs

namespace {
// The caller must hold g_mutex for as long as it uses the pointer. Adding other tasks does not
// move a map entry, but file_system_delete_file and reset destroy it.
Store* find_store(const VM::peer& hash) {
  auto it = g_stores.find(hash);
  return it == g_stores.end() ? nullptr : &it->second;
}
} // namespace

namespace fake_fs {
} // namespace fake_fs

void file_system_cancel_mp4_op(int32_t) {}
void file_system_clear_playing_info(const VM::peer&) {}
int32_t file_system_close_file(const VM::peer&) { return 0; }
int32_t file_system_create_file(const VM::peer& hash, const std::wstring&, const std::wstring&, bool) {
  std::lock_guard lock(g_mutex);
  // Counted only when a store exists; the answer is 0 either way.
  if (Store* s = find_store(hash))
    ++s->created;
  return 0;
}
int32_t file_system_open_task_files(const VM::peer& hash, const std::wstring& torrent_path, VM::torrent_file*) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  if (!s)
    return -1;
  ++s->opened;
  s->torrent = torrent_path;
  return 0;
}
bool file_system_verify_files(const VM::peer& hash, std::vector<CSubFileInfo>& missing, CVpBitField& bitfield,
                              const CVpBitField&) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  if (!s)
    return false;
  // Reports the listed files whose names the test marked missing, in file order. A marked name
  // that is not in the file list has no effect.
  for (const auto& f : s->files)
    for (const auto& m : s->missing)
      if (f.name == m)
        missing.push_back(f);
  // The test is on the caller's list, so entries already in it also count as missing files.
  if (!missing.empty())
    bitfield.clear();
  return missing.empty();
}
int32_t file_system_get_file_piece_range(const VM::peer& hash, const std::wstring& file_name, uint32_t& first,
                                         uint32_t& last) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  if (!s)
    return -1;
  uint64_t offset = 0;
  for (const auto& f : s->files) {
    if (f.name == file_name) {
      first = static_cast<uint32_t>(offset / kPiece);
      // The last piece is the one holding the file's final byte, hence the minus 1; a file of
      // length 0 skips it, as the subtraction would wrap. For files of 300000 and 100000 bytes,
      // the first covers pieces 0 to 1 and the second only piece 1 (300000 and 399999 both divide
      // to 1), so neighbouring files can share a piece.
      last = static_cast<uint32_t>((offset + (f.length ? f.length - 1 : 0)) / kPiece);
      return 0;
    }
    offset += f.length;
  }
  return -1;
}
bool file_system_first_file_has_extension(const VM::peer& hash, int32_t kind) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  if (!s || s->files.empty())
    return false;
  const std::wstring& n = s->files.front().name;
  std::wstring ext = kind == 1 ? L".rmvb" : L".mp4";
  // The length is checked first because a name shorter than the extension would make the start
  // position wrap and compare throw. The match is case-sensitive.
  return n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0;
}
bool file_system_first_file_suffix_empty(const VM::peer&) { return false; }
bool file_system_first_file_is_mp4(const VM::peer&) { return true; }
uint32_t file_system_get_piece_len(const VM::peer&) { return 262144; }
uint32_t file_system_get_piece_count(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  // Rounds up so that a short last piece counts: 300000 bytes make 2 pieces, 262144 make 1 and a
  // total of 0 makes none.
  return s ? static_cast<uint32_t>((s->total + kPiece - 1) / kPiece) : 0;
}
std::wstring file_system_get_task_json(const VM::peer&) { return {}; }
int64_t file_system_get_file_size(const std::wstring&) { return -1; }
int64_t get_file_size(const std::wstring&) { return -1; }
int32_t read_file_range(const std::wstring&, char*, uint64_t, int32_t) { return -1; }
int32_t file_system_read_data(const VM::peer&, char*, uint64_t, int32_t, int32_t) { return -1; }
int32_t file_system_set_cycle_cache_torrent(const VM::peer&, const char*, int32_t) { return 0; }
int32_t file_system_set_mp4_heads(const VM::peer& hash, const std::vector<MP4HeadInfo>& heads) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  if (!s)
    return -1;
  s->heads = heads;
  return 0;
}
int32_t file_system_delete_file(const VM::peer& hash, bool) {
  std::lock_guard lock(g_mutex);
  // Drops the whole store, including its counters, file list and cycle cache flag, whatever the
  // second argument says.
  g_stores.erase(hash);
  return 0;
}
CVpBitField file_system_get_bitfield(const VM::peer&) { return {}; }
CVpBitField file_system_get_file_bitfield(const VM::peer&, uint64_t) { return {}; }
uint32_t file_system_get_piece_index_by_offset(const VM::peer&, const std::wstring&, uint64_t offset) {
  // The file name is not used, so the offset is taken as one from the start of the task: 300000
  // gives piece 1.
  return static_cast<uint32_t>(offset >> 18);
}
int32_t file_system_get_piece_size(const VM::peer& hash, uint32_t piece) {
  std::lock_guard lock(g_mutex);
  auto it = g_stores.find(hash);
  // An unknown task answers -1, while a piece past the end of a known one answers 0.
  return it == g_stores.end() ? -1 : static_cast<int32_t>(piece_len(it->second, piece));
}
uint64_t file_system_get_remaining_bytes(const VM::peer&) { return 0; }
int32_t file_system_get_subfile_info(const VM::peer& hash, std::vector<CSubFileInfo>* files) {
  std::lock_guard lock(g_mutex);
  // An unknown task leaves the caller's list unchanged and still answers 0. Callers that start
  // from an empty list therefore see no files.
  if (Store* s = find_store(hash); s && files)
    *files = s->files;
  return 0;
}
std::wstring file_system_get_task_dir(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  auto it = g_stores.find(hash);
  return it == g_stores.end() ? std::wstring() : it->second.dir;
}
uint64_t file_system_get_task_len(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  auto it = g_stores.find(hash);
  return it == g_stores.end() ? 0 : it->second.total;
}
std::wstring file_system_get_task_name(const VM::peer&) { return {}; }
std::wstring file_system_get_task_torrent(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  return s ? s->torrent : std::wstring();
}
bool file_system_has_cycle_cache(const VM::peer& hash) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  return s && s->cycle_cache;
}
int32_t file_system_load_file(const VM::peer& hash, const std::wstring&, VM::torrent_file*, const std::wstring&,
                              const std::wstring& dir, const CVpBitField&, uint64_t total_len, bool) {
  std::lock_guard lock(g_mutex);
  Store& s = g_stores[hash];
  // A second load keeps the first folder and length. A load with length 0 does not count as one,
  // so a later load can still set both.
  if (s.total != 0)
    return 0; // the queue exists already
  s.dir = dir;
  s.total = total_len;
  return 0;
}
int32_t file_system_query_subpiece_download(const VM::peer&, const std::wstring&, uint64_t, int32_t, int32_t&,
                                            int32_t&) {
  return 0;
}
int32_t file_system_read_file_for_player(const VM::peer& hash, const std::wstring&, char* buffer, uint64_t offset,
                                         int32_t len) {
  if (!buffer || len <= 0)
    return -1;
  std::lock_guard lock(g_mutex);
  auto it = g_stores.find(hash);
  // The whole range must lie inside the task, otherwise nothing is copied.
  if (it == g_stores.end() || offset + uint64_t(len) > it->second.total)
    return -1;
  uint64_t pos = offset, end = offset + uint64_t(len);
  // Copies piece by piece, since a range may cross piece boundaries. Reading 100 bytes at offset
  // 262100 takes 44 from piece 0 and then 56 from piece 1. The loop always advances because
  // file_system_write_file sizes a piece to its full length on the first write.
  while (pos < end) {
    uint32_t piece = static_cast<uint32_t>(pos / kPiece);
    auto p = it->second.pieces.find(piece);
    // A gap fails the read even when earlier pieces were already copied, so the buffer's contents
    // count only when the answer is 0.
    if (p == it->second.pieces.end())
      return -1;
    uint64_t in_piece = pos % kPiece;
    uint64_t n = std::min<uint64_t>(end - pos, p->second.size() - in_piece);
    std::copy_n(p->second.data() + in_piece, n, buffer + (pos - offset));
    pos += n;
  }
  return 0;
}
int32_t file_system_read_for_seed(const VM::peer&, char*, uint32_t, uint64_t, int32_t, int32_t, uint32_t) { return -1; }
int32_t file_system_rebuild_file(const VM::peer&) { return 0; }
int32_t file_system_check_pieces(const VM::peer&, CVpBitField&) { return -1; }
int32_t file_system_begin_piece_check(const VM::peer&) { return -1; }
int32_t file_system_check_piece(const VM::peer&, uint32_t) { return -1; }
void file_system_end_piece_check(const VM::peer&) {}
bool file_system_has_metafile(const VM::peer&) { return true; }
bool file_system_found_stored_data(const VM::peer&) { return false; }
uint64_t file_system_get_data_stamp(const VM::peer&) { return 0; }
int32_t file_system_probe_write(const VM::peer&) { return 0; }
int32_t file_system_set_cycle_cache_position(const VM::peer& hash, uint32_t index, uint32_t) {
  std::lock_guard lock(g_mutex);
  Store* s = find_store(hash);
  // Positions are accepted only after set_cycle_cache has turned the cache on for the task. They
  // are kept in call order, repeats included, for cycle_cache_positions.
  if (!s || !s->cycle_cache)
    return -1;
  s->cycle_positions.push_back(index);
  return 0;
}
int32_t file_system_start_vod_cycle_cache(const VM::peer&, const std::wstring&, uint64_t, uint64_t, bool) { return 0; }
int32_t file_system_write_file(const VM::peer& hash, const char* buffer, uint32_t piece_idx, uint32_t offset,
                               int32_t len) {
  if (!buffer || len <= 0)
    return -1;
  bool complete = false;
  {
    // The lock ends with this block, before the task is notified. If it were still held, a call
    // from the task back into this storage would lock the same mutex again and hang.
    std::lock_guard lock(g_mutex);
    auto it = g_stores.find(hash);
    if (it == g_stores.end())
      return -1;
    uint32_t plen = piece_len(it->second, piece_idx);
    // A length of 0 means the piece lies past the end or the task has no length yet. A write may
    // not run over into the next piece.
    if (plen == 0 || offset + uint64_t(len) > plen)
      return -1;
    auto& piece = it->second.pieces[piece_idx];
    // The first write gives the piece its full length, with zeros where nothing has been written;
    // later writes keep the bytes already there.
    piece.resize(plen);
    std::copy_n(buffer, len, piece.data() + offset);
    // Only reaching the piece's last byte counts; earlier gaps are not looked for. In a
    // 300000-byte task, 5088 bytes at offset 32768 of piece 1 end at 37856 and complete it.
    // Writing that tail again announces the piece again.
    complete = offset + uint64_t(len) == plen; // writers send whole pieces or end with the tail
  }
  if (complete)
    task_notify_piece_written(hash, static_cast<int32_t>(piece_idx), 0);
  return 0;
}
