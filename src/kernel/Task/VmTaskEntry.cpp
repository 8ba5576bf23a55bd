/*
 * Turns an info hash into a call on the matching task, or into a fixed fallback value when the
 * container has none. Reads, piece queries and progress updates follow one path: look the task up,
 * guard or convert the arguments, forward to the task, its grid or its statistics, and pass the
 * answer back as a plain value. Nothing is cached here, so each call sees the container as it is
 * at that moment. A smaller group works on the container itself, setting the cycle rate, listing
 * and loading tasks, and clearing leftover files and folders from the kernel's home folder.
 */
#include "kernel/Task/VmTaskEntry.h"

#include <unistd.h>

#include "kernel/CVmThreadPool.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "foundation/VmClock.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"

namespace {

// The returned shared pointer is what keeps a task alive while a caller uses it, so hold it in a
// local for the whole call. It is null for an unknown hash and must be tested before use.
std::shared_ptr<ITaskForApp> find(const VM::peer& hash) {
  return CVmTaskContainer::instance().find_task_shared(hash);
}

} // namespace

int32_t task_read_data(const VM::peer& hash, int32_t data_id, const std::wstring& file_name, uint64_t offset,
                       int32_t length, char* buffer) {
  auto task = find(hash);
  if (!task) {
    if (dump_enabled(11))
      dump_write(11, "task not found|hash=" + hash.to_hex() + "|");
    return -1;
  }
  int64_t start = now_ms();
  std::string id_text = std::to_string(data_id);
  int32_t result;
  // A live task is addressed by chunk number and ignores file_name; any other task is addressed by
  // file name, and data_id then serves only the log line.
  if (task->get_task_type() == task::kLive) {
    result = task->read_chunk(static_cast<uint32_t>(data_id), static_cast<uint32_t>(offset), length, buffer);
  } else {
    result = task->read_buffer(file_name, offset, length, 0, buffer);
    // The log names the file in place of the number; the text is converted only when the channel
    // is on, so ordinary reads don't pay for it.
    if (dump_enabled(11))
      id_text = wstring_to_string(file_name);
  }
  // Failed reads are logged here too, with their result in ret; only the missing-task case has its
  // own line above.
  if (dump_enabled(11))
    dump_write(11, "|read data|data_id=" + id_text + "|offset=" + std::to_string(offset) + "|len=" +
                       std::to_string(length) + "|ret=" + std::to_string(result) + "|cost=" +
                       std::to_string(static_cast<uint64_t>(now_ms() - start)) + "|");
  return result;
}

int32_t task_read_buffer(const VM::peer& hash, const std::wstring& file_name, uint64_t offset, int32_t length,
                         int32_t situation, char* buffer) {
  auto task = find(hash);
  return task ? task->read_buffer(file_name, offset, length, situation, buffer) : -1;
}

int32_t task_get_downloaded_subpieces_by_offset(const VM::peer& hash, const std::wstring& file_name,
                                                uint64_t offset, int32_t length, int32_t& total,
                                                int32_t& downloaded) {
  auto task = find(hash);
  if (!task)
    return -1;
  task->get_downloaded_subpieces_by_offset(file_name, offset, length, total, downloaded);
  return 0;
}

// Answers 0 whether or not anyone was told: a task without a grid is passed over just like an
// unknown hash.
int32_t task_notify_piece_written(const VM::peer& hash, int32_t piece_index, int32_t result) {
  if (auto task = find(hash); task && task->get_peers())
    task->get_peers()->notify_download_piece(piece_index, result);
  return 0;
}

int32_t task_notify_live_piece_written(const VM::peer& hash, int32_t chunk_index, int32_t piece_index,
                                       int32_t result) {
  if (auto task = find(hash); task && task->get_peers())
    task->get_peers()->notify_download_chunk_piece(chunk_index, piece_index, result);
  return 0;
}

// The task itself handles the erase, not its grid, yet the call is made only while a grid exists.
int32_t task_erase_piece(const VM::peer& hash, int32_t piece_index) {
  if (auto task = find(hash); task && task->get_peers())
    task->on_erase_piece(static_cast<uint32_t>(piece_index));
  return 0;
}

int32_t task_set_download_progress(const VM::peer& hash, int16_t progress) {
  if (auto task = find(hash))
    if (CVmTaskStatisticInfo* stats = task->get_statistic_info())
      stats->set_progress(static_cast<uint32_t>(progress));
  return 0;
}

int32_t task_on_rebuild_done(const VM::peer& hash) {
  if (auto task = find(hash))
    task->on_rebuild_done();
  return 0;
}

int32_t task_set_last_error(const VM::peer& hash, int32_t error_code) {
  if (auto task = find(hash))
    task->set_last_error(error_code);
  return 0;
}

// The task is looked up only to drop errors for unknown hashes; the retry object gets the hash,
// not the task.
int32_t task_on_storage_error(const VM::peer& hash, int32_t error_code) {
  if (find(hash))
    CVmStorageRetry::instance().note(hash, error_code, CVmStorageRetry::Where::kDataFiles);
  return 0;
}

// The lambda captures its arguments by reference, so it must have run before this function
// returns.
int32_t task_set_position(const VM::peer& hash, uint64_t offset, const std::wstring& file_name) {
  auto task = find(hash);
  if (!task)
    return -1;
  // The MP4 parser's thread asks for it; the task's grid and data context
  // belong to the thread pool's pass, which reads the play window while it
  // allocates requests.
  CVmThreadPool::instance().run_between_passes([&] { task->set_position(file_name, offset); });
  return 0;
}

bool task_bitfield_has_piece(const VM::peer& hash, int32_t first_piece, int32_t last_piece) {
  auto task = find(hash);
  // Negative indexes are refused before the casts below, which would turn them into huge unsigned
  // ones.
  if (!task || first_piece < 0 || last_piece < first_piece)
    return false;
  // The end is exclusive: for pieces 4 to 6 it asks for 4 up to 7 and expects a count of 3.
  uint32_t n = task->count_stored_pieces(static_cast<uint32_t>(first_piece), static_cast<uint32_t>(last_piece) + 1);
  return n == static_cast<uint32_t>(last_piece - first_piece + 1);
}

// Tells whether the caller's count is still current, not whether the range is complete. With count
// 5 and 3 pieces stored it sets count to 3 and answers false; asked again with 3, it answers true.
// An unknown task answers true and leaves count alone.
bool task_bitfield_has_range(const VM::peer& hash, int32_t first_piece, int32_t last_piece, uint64_t& count) {
  auto task = find(hash);
  if (!task)
    return true;
  // An invalid range counts as 0 stored pieces, so it answers true only to a caller whose count is
  // already 0.
  uint64_t n = (first_piece < 0 || last_piece < first_piece)
                   ? 0
                   : task->count_stored_pieces(static_cast<uint32_t>(first_piece), static_cast<uint32_t>(last_piece) + 1);
  if (n == count)
    return true;
  count = n;
  return false;
}

// The caller gets a pointer it does not own; for an unknown hash it is the shared empty bitfield
// rather than null. Use task_copy_head_bitfield where the bits must outlive the task.
CVpBitField* task_get_head_bitfield(const VM::peer& hash) {
  auto task = find(hash);
  return task ? task->get_head_bitfield() : ITaskForAppCommonImplement::shared_empty_bitfield();
}

CVpBitField task_copy_head_bitfield(const VM::peer& hash) {
  auto task = find(hash);
  return task ? task->copy_head_bitfield() : CVpBitField();
}

int32_t task_mark_head_piece(const VM::peer& hash, int32_t piece_index, bool flag) {
  auto task = find(hash);
  return task && piece_index >= 0 ? task->mark_head_piece(static_cast<uint32_t>(piece_index), flag) : -1;
}

int32_t task_free_chunk(const VM::peer& hash, int32_t chunk_index) {
  auto task = find(hash);
  return task ? task->free_chunk(static_cast<uint32_t>(chunk_index)) : -1;
}

int64_t task_get_subfile_length(const VM::peer& hash, int32_t file_index) {
  return CVmTaskContainer::instance().get_subfile_size(hash, file_index);
}

int32_t task_container_reset_cycle_rate() {
  CVmTaskContainer::instance().set_cycle_download_rate(0, false);
  return 0;
}

// The rate is set on the container, not on the task, but the task must exist even when the caller
// supplies the speed.
int32_t task_container_set_cycle_rate(const VM::peer& hash, int32_t use_given, int32_t speed) {
  auto task = find(hash);
  if (!task)
    return -1;
  // A play rate of 800 gives 800 * 1024 / 8 = 102400. The product is formed in 64 bits because a
  // rate of 2097152 or more would overflow 32.
  if (use_given == 0)
    speed = static_cast<int32_t>(static_cast<int64_t>(task->get_play_rate()) * 1024 / 8);
  CVmTaskContainer::instance().set_cycle_download_rate(speed, true);
  return 0;
}

std::string task_get_m3u8(const VM::peer& hash) {
  auto task = find(hash);
  return task ? task->get_m3u8_file() : std::string();
}

uint64_t task_get_live_chunk_size(const VM::peer& hash, int32_t chunk_index) {
  auto task = find(hash);
  if (!task)
    return 0;
  ChunkInfo info;
  // A failed chunk lookup gives 0 and never reads info, which may not have been filled.
  return task->get_chunk_info(info, static_cast<uint32_t>(chunk_index)) == 0 ? info.chunk_size : 0;
}

int32_t task_get_subfile_infos(const VM::peer& hash, std::vector<CSubFileInfo>& infos) {
  auto task = find(hash);
  if (!task)
    return -1;
  task::task_info info;
  task->get_subfile_infos(info);
  infos = info.subfiles;
  return 0;
}

bool task_exists(const VM::peer& hash) { return find(hash) != nullptr; }

int32_t task_get_receiving(const VM::peer& hash) {
  auto task = find(hash);
  if (!task) return -1;
  CVmTaskStatisticInfo* stats = task->get_statistic_info();
  // A task without statistics counts as not receiving, so -1 is left to mean an unknown hash.
  return stats && stats->get_download_speed() > 0 ? 1 : 0;
}

bool task_get_flash_bitfield(const VM::peer& hash, bool& multi_file, int32_t& jm_class, uint64_t& file_size,
                             CVpBitField& bitfield) {
  auto task = find(hash);
  if (!task)
    return false;
  task::task_info info;
  task->get_subfile_infos(info);
  multi_file = info.subfiles.size() > 1;
  jm_class = task_get_media_key_class(task->get_hash());
  file_size = info.file_size;
  bitfield = task->copy_bitfield();
  return true;
}

int32_t task_get_media_key_class(const VM::peer& hash) {
  auto task = find(hash);
  if (!task)
    return -1;
  std::string url = wstring_to_string(task->get_task_url());
  size_t p = url.find("jm=");
  if (p == std::string::npos)
    return 0;
  // The value runs from after "jm=" to the next '|', or to the end of the URL. In "x|jm=ab+c|y", p
  // is 2 and the bar is at 9, so 4 characters are taken, "ab+c", which is class 2. When both marks
  // occur, '@' wins.
  std::string value = url.substr(p + 3, url.find('|', p) == std::string::npos ? std::string::npos : url.find('|', p) - p - 3);
  if (value.find('@') != std::string::npos)
    return 1;
  return value.find('+') != std::string::npos ? 2 : 0;
}

std::string task_container_list_tasks() {
  std::string out;
  for (auto& task : CVmTaskContainer::instance().list_tasks()) {
    int32_t type = task->get_task_type();
    std::string hex = task->get_hash().to_hex();
    // Fixed-width entries let a reader split the text without separators: two tasks give exactly
    // 80 characters. A hash of any other length would shift all that follow, so it is left out.
    if (hex.size() == 40 && (type == task::kEntity || type == task::kVirtual)) out += hex;
  }
  return out;
}

int32_t task_container_load_tasks(const std::wstring& control_dir) {
  return CVmTaskContainer::instance().load_tasks(control_dir);
}

int32_t task_container_count_media_tasks() { return CVmTaskContainer::instance().count_media_tasks(); }

int32_t task_container_remove_stale_mp4_analysis() {
  std::wstring dir = kernel_home_dir();
  std::set<std::wstring> names;
  // Names are gathered first and removed afterwards, so the folder does not change while it is
  // being listed.
  list_directory(dir, names, [](const VM::DirEntry& e) { return e.name.find(L".mp4analyze") != std::wstring::npos; });
  for (const auto& name : names) {
    // 51 is 40 hex digits plus the 11 characters of ".mp4analyze", so in a 53-character name the
    // hash starts at index 2. A shorter name cannot hold a hash and is removed without a lookup.
    if (name.size() >= 51 && task_exists(peer_from_hex_wide(name.substr(name.size() - 51, 40))))
      continue;
    file_remove(dir + L"/" + name);
  }
  return 0;
}

int32_t task_container_remove_empty_media_folders() {
  // A set, so a folder shared by several tasks is visited once; the media folder is in it even
  // when there are no tasks.
  std::set<std::wstring> folders{kernel_home_dir() + L"/media"};
  for (auto& task : CVmTaskContainer::instance().list_tasks()) {
    int32_t type = task->get_task_type();
    if (type != task::kEntity && type != task::kVirtual) continue;
    std::wstring d = task->get_task_dir();
    if (d.size() <= 3)
      continue;
    size_t p = d.rfind(L'/', d.size() - 3);
    if (p != std::wstring::npos && p > 0)
      folders.insert(d.substr(0, p - 1));
  }
  // Only direct subfolders are tried and a failed rmdir is passed over, so a folder holding
  // nothing but an empty folder stays.
  for (const auto& folder : folders) {
    std::set<std::wstring> names;
    list_directory(folder, names, [](const VM::DirEntry& e) { return e.type == VM::DirEntryType::kDirectory; });
    for (const auto& name : names)
      if (name != L"." && name != L"..")
        ::rmdir(wstring_to_string(folder + L"/" + name).c_str()); // removes only empty folders
  }
  return 0;
}
