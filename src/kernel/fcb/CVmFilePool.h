#pragma once
// CVmFilePool: the process-wide owner of every task's file set (one
// CVmFileQueue per info hash). It makes a queue when a task's files are
// loaded, destroys it when they are deleted, forwards every per-task call to
// it, counts pending deletions so that a hash is not loaded again while its
// old files are still being deleted, serves small seed files and compressed
// MP4 heads. Any thread: the pool mutex is held for the whole of every call
// that reaches a queue (recursive: a queue may call back into storage).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVmFileQueue.h"

namespace FileSystem {

class CVmFilePool {
public:
  static CVmFilePool& instance();
  // Destroys every queue (kernel stop).
  static void release();

  int32_t load_task(const VM::peer& hash, const std::wstring& torrent_path,
                    VM::torrent_file* torrent, const std::wstring& json_path,
                    const std::wstring& dir, const CVpBitField& bitfield, uint64_t total_len,
                    bool copyright);
  int32_t load_live_task(const VM::peer& hash, const std::wstring& dir, const std::wstring& name);
  int32_t create_file(const VM::peer& hash);
  int32_t delete_task(const VM::peer& hash, bool delete_files);
  int32_t close_task(const VM::peer& hash);
  int32_t set_torrent_download(const VM::peer& hash, bool flag, const std::wstring& torrent_path,
                               VM::torrent_file* torrent);
  bool has_queue(const VM::peer& hash);
  bool is_torrent_download(const VM::peer& hash);
  void mark_deleting(const VM::peer& hash);
  void unmark_deleting(const VM::peer& hash);
  bool is_deleting(const VM::peer& hash);

  uint64_t get_total_offset(const VM::peer& hash, const std::wstring& name, uint64_t offset);
  int32_t read(const VM::peer& hash, char* buffer, uint64_t offset, int32_t length);
  int32_t write(const VM::peer& hash, const char* buffer, uint64_t offset, int32_t length);
  // The queue's reserved read: -1, also without a queue.
  // (not reached)
  int32_t read_reserved(char* buffer, const VM::peer& hash, uint32_t piece, uint32_t offset,
                        int32_t length);
  int32_t query_subpieces(const VM::peer& hash, uint64_t offset, int32_t length, int32_t& total);
  int64_t get_piece_length(const VM::peer& hash, uint64_t piece);
  int32_t read_small_file(const VM::peer& hash, char* buffer, const std::wstring& path,
                          int64_t offset, int32_t length, int32_t type);
  int32_t write_small_file(const VM::peer& hash, const char* buffer, const std::wstring& path,
                           int64_t offset, int32_t length, int32_t type);
  int32_t read_compressed_head(const VM::peer& hash, uint32_t head_index, std::string& out);
  bool restore_backups(const VM::peer& hash);

  int32_t verify_piece(const VM::peer& hash, uint32_t piece, bool no_rename);
  // CVmFileQueue::check_pieces; -1 without a queue (nothing changes).
  int32_t check_pieces(const VM::peer& hash, CVpBitField& pieces);
  uint64_t data_stamp(const VM::peer& hash);
  // CVmFileQueue::check_piece / begin_piece_check / end_piece_check /
  // read_checked; -1 without a queue.
  int32_t check_piece(const VM::peer& hash, uint32_t piece);
  bool found_stored_data(const VM::peer& hash);
  int32_t begin_piece_check(const VM::peer& hash);
  void end_piece_check(const VM::peer& hash);
  int32_t read_checked(const VM::peer& hash, char* buffer, uint64_t offset, int32_t length,
                       uint32_t& failed);
  // CVmFileQueue::read_piece_for_peer; -1 without a queue.
  int32_t read_piece_for_peer(const VM::peer& hash, uint32_t piece, char* buffer, int32_t length);
  // CVmFileQueue::probe_write; -1 without a queue.
  int32_t probe_write(const VM::peer& hash);
  int32_t set_bitfield(const VM::peer& hash, const CVpBitField& bitfield, bool no_rename);
  // CVmFileQueue::set_piece; -1 without a queue.
  int32_t set_piece(const VM::peer& hash, uint32_t piece, bool present);
  int32_t finish_files(const VM::peer& hash);
  int32_t hide_finished_files(const VM::peer& hash);
  bool verify_files(const VM::peer& hash, std::vector<CSubFileInfo>& missing,
                    CVpBitField& bitfield, const CVpBitField& need_check);

  uint32_t get_piece_count(const VM::peer& hash);
  uint32_t get_task_piece_len(const VM::peer& hash);
  std::wstring get_task_name(const VM::peer& hash);
  uint64_t get_task_len(const VM::peer& hash);
  uint64_t get_file_length(const VM::peer& hash, const std::wstring& name);
  bool first_file_finished(const VM::peer& hash);
  std::wstring get_task_torrent(const VM::peer& hash);
  std::wstring get_directory(const VM::peer& hash);
  std::wstring get_json(const VM::peer& hash);
  int32_t get_sub_file_infos(const VM::peer& hash, std::vector<CSubFileInfo>& files);
  uint64_t get_remaining_bytes(const VM::peer& hash);
  int32_t get_file_piece_range(const VM::peer& hash, const std::wstring& name, uint32_t& first,
                               uint32_t& last);
  int32_t get_file_head_tail_offset(const VM::peer& hash, const std::wstring& name,
                                    uint32_t& head, uint32_t& tail);
  CVpBitField get_bitfield(const VM::peer& hash);
  CVpBitField get_file_bitfield_at(const VM::peer& hash, uint64_t offset);
  bool first_file_has_extension(const VM::peer& hash, int32_t kind);
  bool first_file_is_mp4(const VM::peer& hash);
  int32_t set_mp4_heads(const VM::peer& hash, const std::vector<MP4HeadInfo>& heads);
  int32_t get_mp4_heads(const VM::peer& hash, std::vector<MP4HeadInfo>& heads);
  uint64_t get_next_missing_offset(const VM::peer& hash, uint64_t offset);
  int32_t update_chunk_info(const VM::peer& hash, const std::vector<ChunkInfo>& chunks);
  int32_t get_chunk_info(const VM::peer& hash, ChunkInfo& out, uint32_t chunk);
  int32_t delete_chunk_files_by_utc(const VM::peer& hash, uint32_t utc);

  // Finds the hash's queue and runs `fn(queue)` on it under the pool mutex;
  // `neutral` without a queue. It hands the queue to `fn` rather than to the
  // caller: a queue answered past the lock could be destroyed by a
  // delete_task on another thread while the caller still used it.
  template <class R, class Fn> R find_queue(const VM::peer& hash, R neutral, Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_queues.find(hash);
    if (it == m_queues.end()) return neutral;
    return fn(*it->second);
  }

private:
  CVmFilePool() = default;
  ~CVmFilePool();

  std::recursive_mutex m_mutex;
  std::map<VM::peer, std::unique_ptr<CVmFileQueue>> m_queues;  // guarded by m_mutex
  std::recursive_mutex m_delete_mutex;
  std::map<VM::peer, int32_t> m_deleting;  // guarded by m_delete_mutex
};

} // namespace FileSystem
