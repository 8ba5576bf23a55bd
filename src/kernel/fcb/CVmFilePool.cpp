/*
 * Routes storage calls for one info hash to that hash's CVmFileQueue and keeps the table of
 * queues. A task enters the table through load_task or load_live_task and leaves it through
 * delete_task. The calls in between go through find_queue, which runs a small lambda on the queue
 * under m_mutex and answers a neutral value when the hash has none. Pending deletions are counted
 * in a second table under its own mutex, which load_task polls before it takes m_mutex. Small
 * files are opened by path and touch neither table.
 */
#include "kernel/fcb/CVmFilePool.h"

#include <atomic>

#include "foundation/VmClock.h"
#include "kernel/common/VmGzip.h"
#include "kernel/fcb/CVmSmallFile.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/tracker/VmReporter.h"

namespace FileSystem {

namespace {
// Guards the pointer only, not calls made through a reference that instance() gave out earlier:
// release() leaves such a reference dangling, so every user of the pool must have stopped first.
std::mutex g_file_pool_mutex;
CVmFilePool* g_file_pool = nullptr; // guarded by g_file_pool_mutex
// 15 MiB (15 * 1,048,576), the most that read_compressed_head accepts for a head, raw or
// compressed. It bounds the allocation and keeps the length within int32_t for read().
constexpr int64_t kMaxHeadBytes = 15728640;
} // namespace

// Made on first use. A call after release() makes a new, empty pool.
CVmFilePool& CVmFilePool::instance() {
  std::lock_guard<std::mutex> lock(g_file_pool_mutex);
  if (g_file_pool == nullptr) g_file_pool = new CVmFilePool();
  return *g_file_pool;
}

// Deleting the pool runs each queue's destructor, which joins its creation thread and closes its
// files, so this can block for as long as a creation takes. instance() waits on the same mutex
// meanwhile.
void CVmFilePool::release() {
  std::lock_guard<std::mutex> lock(g_file_pool_mutex);
  delete g_file_pool;
  g_file_pool = nullptr;
}

CVmFilePool::~CVmFilePool() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_queues.clear();
}

// Makes the queue, then gives it the stored pieces. A hash that already has a queue answers 0 and
// the other arguments are ignored. A null torrent makes the queue parse torrent_path itself; a
// torrent that is passed in and accepted comes back without its piece hashes, which go to the
// registry.
int32_t CVmFilePool::load_task(const VM::peer& hash, const std::wstring& torrent_path,
                               VM::torrent_file* torrent, const std::wstring& json_path,
                               const std::wstring& dir, const CVpBitField& bitfield,
                               uint64_t total_len, bool copyright) {
  // The wait must come before m_mutex is taken: delete_task needs that mutex before it can unmark
  // the hash, so waiting with it held would never end.
  while (is_deleting(hash))
    sleep_ms(50);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_queues.count(hash) != 0) return 0;
  auto queue =
      std::make_unique<CVmFileQueue>(hash, torrent_path, torrent, total_len, dir, copyright);
  queue->set_json(json_path);
  // The constructor has sized the bitfield by now, and this call fits the caller's pieces into
  // that size. The false lets finished files take their final names at once.
  queue->set_bitfield(bitfield, false);
  m_queues.emplace(hash, std::move(queue));
  log_id(371, "%1%|%2%|%3%", hex_of(hash), total_len, copyright);
  return 0;
}

// The queue starts with no chunk files; update_chunk_info adds them later. An existing queue is
// kept as it is, with its own directory and name.
int32_t CVmFilePool::load_live_task(const VM::peer& hash, const std::wstring& dir,
                                    const std::wstring& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_queues.count(hash) == 0)
    m_queues.emplace(hash, std::make_unique<CVmFileQueue>(hash, dir, name));
  return 0;
}

// 0 means that the creation thread was started, not that the files exist. A file that cannot be
// made is reported later by the queue's own notification.
int32_t CVmFilePool::create_file(const VM::peer& hash) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) {
    dump20("create file begin|infohash_id:%1%|", hex_of(hash));
    q.start_create_thread();
    dump20("create file success|infohash_id:%1%|", hex_of(hash));
    return 0;
  });
}

// Drops the queue and takes back one mark_deleting. The unmark also runs when the hash has no
// queue, since load_task would otherwise wait on the mark for ever. A live queue deletes its chunk
// files in its destructor, whatever delete_files says.
int32_t CVmFilePool::delete_task(const VM::peer& hash, bool delete_files) {
  {
    // The lock ends with this block, before unmark_deleting, so the old queue is already destroyed
    // when a waiting load_task goes on.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_queues.find(hash);
    if (it != m_queues.end()) {
      if (delete_files) it->second->delete_all_files();
      m_queues.erase(it);
      log_id(372, "%1%", hex_of(hash));
    }
  }
  unmark_deleting(hash);
  return 0;
}

// Closes descriptors only: the queue and its bitfield stay, and the next read or write opens the
// files again.
int32_t CVmFilePool::close_task(const VM::peer& hash) {
  return find_queue(hash, 0, [](CVmFileQueue& q) {
    q.close_all_files();
    return 0;
  });
}

// A missing queue also answers 0, so 0 does not prove that the metafile was taken. -1 comes from a
// queue that refused it.
int32_t CVmFilePool::set_torrent_download(const VM::peer& hash, bool flag,
                                          const std::wstring& torrent_path,
                                          VM::torrent_file* torrent) {
  return find_queue(hash, 0, [&](CVmFileQueue& q) {
    return q.set_torrent_download(flag, torrent_path, torrent);
  });
}

// The answer holds only for the moment of the call: another thread may delete the task as soon as
// the lock is released.
bool CVmFilePool::has_queue(const VM::peer& hash) {
  return find_queue(hash, false, [](CVmFileQueue&) { return true; });
}

bool CVmFilePool::is_torrent_download(const VM::peer& hash) {
  return find_queue(hash, false, [](CVmFileQueue& q) { return q.get_is_torrent_download(); });
}

// A count, not a flag: after two marks, the first unmark leaves 1 and is_deleting still answers
// true until the second.
void CVmFilePool::mark_deleting(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_delete_mutex);
  ++m_deleting[hash];
}

// The entry is erased at the last unmark rather than left at 0, because is_deleting tests only for
// its presence. An unmark without a mark does nothing.
void CVmFilePool::unmark_deleting(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_delete_mutex);
  auto it = m_deleting.find(hash);
  if (it == m_deleting.end()) return;
  if (it->second <= 1)
    m_deleting.erase(it);
  else
    --it->second;
}

bool CVmFilePool::is_deleting(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_delete_mutex);
  auto it = m_deleting.find(hash);
  if (it == m_deleting.end()) return false;
  log_id(312, "%1%|%2%", hex_of(hash), it->second);
  return true;
}

uint64_t CVmFilePool::get_total_offset(const VM::peer& hash, const std::wstring& name,
                                       uint64_t offset) {
  return find_queue(hash, uint64_t{0},
                    [&](CVmFileQueue& q) { return q.get_total_offset(name, offset); });
}

// For a live task the offset is packed: the chunk index in the low 32 bits, the position within
// the chunk in the high 32. Any failure of the queue becomes -1.
int32_t CVmFilePool::read(const VM::peer& hash, char* buffer, uint64_t offset, int32_t length) {
  if (buffer == nullptr || length <= 0) return -1;
  return find_queue(hash, -1,
                    [&](CVmFileQueue& q) { return q.read(buffer, offset, length) == 0 ? 0 : -1; });
}

int32_t CVmFilePool::read_reserved(char*, const VM::peer& hash, uint32_t, uint32_t, int32_t) {
  return find_queue(hash, -1, [](CVmFileQueue& q) { return q.read_reserved(); });
}

// 0 also covers data that reached only a backup file.
int32_t CVmFilePool::write(const VM::peer& hash, const char* buffer, uint64_t offset,
                           int32_t length) {
  if (buffer == nullptr || length <= 0) return -1;
  return find_queue(hash, -1, [&](CVmFileQueue& q) {
    const int32_t rc = q.write(buffer, offset, length);
    // Tries to move backups and temporary-file pieces into the data files. Without a metafile
    // there are no data files to move them into, hence the test. The outcome does not change rc.
    if (rc == 0 && q.get_is_torrent_download() && q.kind() == CVmFileQueue::Kind::kVod)
      q.restore_backups();
    return rc;
  });
}

// Returns the downloaded count and gives the full count in total. total is untouched when length
// <= 0 or the queue is missing, and the live path adds to it, so it must come in as 0.
int32_t CVmFilePool::query_subpieces(const VM::peer& hash, uint64_t offset, int32_t length,
                                     int32_t& total) {
  if (length <= 0) return 0;
  return find_queue(hash, 0,
                    [&](CVmFileQueue& q) { return q.query_subpieces(offset, length, total); });
}

// Negative answers are errors: -1 no queue, -2 unknown live chunk, -3 piece past the bitfield, -4
// no piece length, -5 piece past the task's end.
int64_t CVmFilePool::get_piece_length(const VM::peer& hash, uint64_t piece) {
  return find_queue(hash, int64_t{-1}, [&](CVmFileQueue& q) { return q.get_piece_length(piece); });
}

// Needs no loaded task: the hash is ignored, no pool lock is taken, and a CVmSmallFile made for
// this one call does the work.
int32_t CVmFilePool::read_small_file(const VM::peer&, char* buffer, const std::wstring& path,
                                     int64_t offset, int32_t length, int32_t type) {
  if (type == 0 || buffer == nullptr || offset < 0 || length <= 0) return -1;
  CVmSmallFile file(path, length, type);
  return file.read(buffer, offset, length);
}

int32_t CVmFilePool::write_small_file(const VM::peer&, const char* buffer, const std::wstring& path,
                                      int64_t offset, int32_t length, int32_t type) {
  if (type == 0 || buffer == nullptr || offset < 0 || length <= 0) return -1;
  CVmSmallFile file(path, length, type);
  return file.write(buffer, offset, length);
}

// Rebuilds a compressed MP4 head from stored data: reads the raw range, gzips it and accepts the
// result only when its size equals the length recorded in the head list. Early failures leave out
// alone; a size that differs answers -1 with out already filled, so only 0 makes it usable.
int32_t CVmFilePool::read_compressed_head(const VM::peer& hash, uint32_t head_index,
                                          std::string& out) {
  const int64_t start = now_ms();
  std::vector<MP4HeadInfo> heads;
  // Works on a copy of the list. The lock is released between this call and read(), so the task
  // may go in between; read() then answers -1.
  if (get_mp4_heads(hash, heads) != 0 || head_index >= heads.size()) return -1;
  const MP4HeadInfo head = heads[head_index];
  if (head.length > kMaxHeadBytes || head.compressed_length > kMaxHeadBytes) return -1;
  std::string raw(head.length, '\0');
  if (head.length == 0 ||
      read(hash, raw.data(), head.offset, static_cast<int32_t>(head.length)) != 0)
    return -1;
  std::string compressed;
  int32_t rst =
      gzip_compress(raw, compressed) == 0 && compressed.size() == head.compressed_length ? 0 : -1;
  const auto ct = static_cast<uint32_t>(now_ms() - start);
  // rst is unsigned in the record, so a failure shows as 4294967295.
  std::string record = VM::format(
      "dt=compress_uncompress&ih=%1%&type=2&hidx=%2%&oofs=%3%&olen=%4%&clen=%5%&rst=%6%&ct=%7%",
      hash.to_hex(), head_index, head.offset, head.length, head.compressed_length,
      static_cast<uint32_t>(rst), ct);
  // The measured fields stand last, so a cut at 255 bytes costs the tail of the record and not the
  // info hash.
  if (record.size() > 255) record.resize(255);
  report_record(record.c_str());
  log_id(93, "%1%|%2%|%3%|%4%|%5%|%6%", hex_of(hash), head_index, head.offset, head.length, rst,
         ct);
  out = std::move(compressed);
  return rst;
}

// True only when a backup file was put back during this call; no backups and no metafile both
// answer false.
bool CVmFilePool::restore_backups(const VM::peer& hash) {
  return find_queue(hash, false, [](CVmFileQueue& q) {
    return q.get_is_torrent_download() && q.restore_backups() == 0;
  });
}

// 0 does not mean that the piece is good: the verdict goes into the queue's bitfield.
int32_t CVmFilePool::verify_piece(const VM::peer& hash, uint32_t piece, bool no_rename) {
  return find_queue(hash, 0, [&](CVmFileQueue& q) { return q.verify_piece(piece, no_rename); });
}

// Returns how many of the set pieces failed and clears their bits in pieces.
int32_t CVmFilePool::check_pieces(const VM::peer& hash, CVpBitField& pieces) {
  return find_queue(hash, -1,
                    [&](CVmFileQueue& q) { return static_cast<int32_t>(q.check_pieces(pieces)); });
}

int32_t CVmFilePool::check_piece(const VM::peer& hash, uint32_t piece) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) { return q.check_piece(piece); });
}

bool CVmFilePool::found_stored_data(const VM::peer& hash) {
  return find_queue(hash, false, [](CVmFileQueue& q) { return q.found_stored_data(); });
}

int32_t CVmFilePool::begin_piece_check(const VM::peer& hash) {
  return find_queue(hash, -1, [](CVmFileQueue& q) {
    q.begin_piece_check();
    return 0;
  });
}

// The 0 is a dummy: find_queue needs a value to return.
void CVmFilePool::end_piece_check(const VM::peer& hash) {
  find_queue(hash, 0, [](CVmFileQueue& q) {
    q.end_piece_check();
    return 0;
  });
}

// -2 means that the bytes were read but a piece among them did not pass its check; its index is
// then in failed, which is otherwise left alone.
int32_t CVmFilePool::read_checked(const VM::peer& hash, char* buffer, uint64_t offset,
                                  int32_t length, uint32_t& failed) {
  return find_queue(
      hash, -1, [&](CVmFileQueue& q) { return q.read_checked(buffer, offset, length, failed); });
}

// -2 means that buffer holds bytes that do not match the piece's hash and must not be sent on.
int32_t CVmFilePool::read_piece_for_peer(const VM::peer& hash, uint32_t piece, char* buffer,
                                         int32_t length) {
  if (buffer == nullptr || length <= 0) return -1;
  return find_queue(hash, -1,
                    [&](CVmFileQueue& q) { return q.read_piece_for_peer(piece, buffer, length); });
}

uint64_t CVmFilePool::data_stamp(const VM::peer& hash) {
  return find_queue(hash, uint64_t{0}, [](CVmFileQueue& q) { return q.data_stamp(); });
}

int32_t CVmFilePool::probe_write(const VM::peer& hash) {
  return find_queue(hash, -1, [](CVmFileQueue& q) { return q.probe_write(); });
}

// The range test is needed here, since CVmFileQueue::set_piece takes the index as it comes.
int32_t CVmFilePool::set_piece(const VM::peer& hash, uint32_t piece, bool present) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) {
    if (piece >= q.get_task_piece_count()) return -1;
    q.set_piece(piece, present, false);
    return 0;
  });
}

int32_t CVmFilePool::set_bitfield(const VM::peer& hash, const CVpBitField& bitfield,
                                  bool no_rename) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) {
    q.set_bitfield(bitfield, no_rename);
    return 0;
  });
}

int32_t CVmFilePool::finish_files(const VM::peer& hash) {
  return find_queue(hash, -1, [](CVmFileQueue& q) {
    q.finish_files();
    return 0;
  });
}

int32_t CVmFilePool::hide_finished_files(const VM::peer& hash) {
  return find_queue(hash, 0, [](CVmFileQueue& q) { return q.hide_finished_files(); });
}

// False with nothing added to missing is the answer for a hash without a queue.
bool CVmFilePool::verify_files(const VM::peer& hash, std::vector<CSubFileInfo>& missing,
                               CVpBitField& bitfield, const CVpBitField& need_check) {
  return find_queue(hash, false,
                    [&](CVmFileQueue& q) { return q.verify_files(missing, bitfield, need_check); });
}

uint32_t CVmFilePool::get_piece_count(const VM::peer& hash) {
  return find_queue(hash, 0u, [](CVmFileQueue& q) { return q.get_task_piece_count(); });
}
uint32_t CVmFilePool::get_task_piece_len(const VM::peer& hash) {
  return find_queue(hash, 0u, [](CVmFileQueue& q) { return q.get_task_piece_len(); });
}
std::wstring CVmFilePool::get_task_name(const VM::peer& hash) {
  return find_queue(hash, std::wstring(), [](CVmFileQueue& q) { return q.get_task_name(); });
}
uint64_t CVmFilePool::get_task_len(const VM::peer& hash) {
  return find_queue(hash, uint64_t{0}, [](CVmFileQueue& q) { return q.get_task_len(); });
}
uint64_t CVmFilePool::get_file_length(const VM::peer& hash, const std::wstring& name) {
  return find_queue(hash, uint64_t{0}, [&](CVmFileQueue& q) { return q.get_file_length(name); });
}
bool CVmFilePool::first_file_finished(const VM::peer& hash) {
  return find_queue(hash, false, [](CVmFileQueue& q) { return q.first_file_finished(); });
}
std::wstring CVmFilePool::get_task_torrent(const VM::peer& hash) {
  return find_queue(hash, std::wstring(), [](CVmFileQueue& q) { return q.get_task_torrent(); });
}
std::wstring CVmFilePool::get_directory(const VM::peer& hash) {
  return find_queue(hash, std::wstring(), [](CVmFileQueue& q) { return q.get_directory(); });
}
std::wstring CVmFilePool::get_json(const VM::peer& hash) {
  return find_queue(hash, std::wstring(), [](CVmFileQueue& q) { return q.get_json(); });
}
int32_t CVmFilePool::get_sub_file_infos(const VM::peer& hash, std::vector<CSubFileInfo>& files) {
  return find_queue(hash, 0, [&](CVmFileQueue& q) { return q.get_sub_file_infos(files); });
}
uint64_t CVmFilePool::get_remaining_bytes(const VM::peer& hash) {
  return find_queue(hash, uint64_t{0}, [](CVmFileQueue& q) { return q.get_remaining_bytes(); });
}
int32_t CVmFilePool::get_file_piece_range(const VM::peer& hash, const std::wstring& name,
                                          uint32_t& first, uint32_t& last) {
  return find_queue(hash, -1,
                    [&](CVmFileQueue& q) { return q.get_file_piece_range(name, first, last); });
}
int32_t CVmFilePool::get_file_head_tail_offset(const VM::peer& hash, const std::wstring& name,
                                               uint32_t& head, uint32_t& tail) {
  return find_queue(hash, -1,
                    [&](CVmFileQueue& q) { return q.get_file_head_tail_offset(name, head, tail); });
}
CVpBitField CVmFilePool::get_bitfield(const VM::peer& hash) {
  return find_queue(hash, CVpBitField(), [](CVmFileQueue& q) { return q.get_bitfield(); });
}
CVpBitField CVmFilePool::get_file_bitfield_at(const VM::peer& hash, uint64_t offset) {
  return find_queue(hash, CVpBitField(),
                    [&](CVmFileQueue& q) { return q.get_file_bitfield_at(offset); });
}
bool CVmFilePool::first_file_has_extension(const VM::peer& hash, int32_t kind) {
  return find_queue(hash, false, [&](CVmFileQueue& q) { return q.first_file_has_extension(kind); });
}
// True without a queue, the same answer the queue gives while it has no data files.
bool CVmFilePool::first_file_is_mp4(const VM::peer& hash) {
  return find_queue(hash, true, [](CVmFileQueue& q) { return q.first_file_is_mp4(); });
}
int32_t CVmFilePool::set_mp4_heads(const VM::peer& hash, const std::vector<MP4HeadInfo>& heads) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) {
    q.set_mp4_heads(heads);
    return 0;
  });
}
// Hands out a copy made under the lock, so the caller holds no reference into the queue.
int32_t CVmFilePool::get_mp4_heads(const VM::peer& hash, std::vector<MP4HeadInfo>& heads) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) {
    heads = q.get_mp4_heads();
    return 0;
  });
}
// 0 means that there is no later gap to jump to; it is not a position.
uint64_t CVmFilePool::get_next_missing_offset(const VM::peer& hash, uint64_t offset) {
  return find_queue(hash, uint64_t{0},
                    [&](CVmFileQueue& q) { return q.get_next_missing_offset(offset); });
}
int32_t CVmFilePool::update_chunk_info(const VM::peer& hash, const std::vector<ChunkInfo>& chunks) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) { return q.update_chunk_info(chunks); });
}
int32_t CVmFilePool::get_chunk_info(const VM::peer& hash, ChunkInfo& out, uint32_t chunk) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) { return q.get_chunk_info(out, chunk); });
}
int32_t CVmFilePool::delete_chunk_files_by_utc(const VM::peer& hash, uint32_t utc) {
  return find_queue(hash, -1, [&](CVmFileQueue& q) { return q.delete_chunk_files_by_utc(utc); });
}

} // namespace FileSystem
