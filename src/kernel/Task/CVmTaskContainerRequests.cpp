// The container's entity, live, small-video and boot requests: the
// application's add-movie, add-live, add-small-video and boot commands.
#include <list>

#include "VM/VmTorrentParser.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmBootTask.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmSmallVideoTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/VmPreloadTask.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// Answers of these requests, beside 0 for success, 1 for a task that already exists and -1 for a
// request that could not be carried out.
constexpr int32_t kSeedUnusable = 7;
constexpr int32_t kNoBootTask = 9;

void log_creation(int32_t type, int32_t result) {
  if (log_enabled(460))
    log_write(460, std::to_string(type) + "|0|" + std::to_string(result));
}

} // namespace

CVmTaskContainer::CVmTaskContainer() = default;
CVmTaskContainer::~CVmTaskContainer() = default;

// Fills param from the request and from the metafile itself. The identity is the info hash parsed
// from the file, never one the caller supplies. An unreadable metafile returns 7 before hash is
// written, so the caller's value stays as it was.
int32_t CVmTaskContainer::create_task(const message::movie& record, VM::peer& hash,
                                      message::create_entity_task_param& param) {
  param.task_url = record.url;
  param.save_dir = record.save_path;
  param.copyright = record.is_copyright ? 1 : 0;
  param.second = record.father_hash;
  VM::torrent_file torrent(record.file_path);
  if (torrent.last_err() != 0) {
    if (log_enabled(311))
      log_write(311, "int_CVmTaskContainer_create_task|" + std::to_string(torrent.last_err()));
    return kSeedUnusable;
  }
  param.hash = VM::peer(torrent.m_info_hash.data(), VM::peer::kSize);
  param.piece_count = static_cast<uint32_t>(torrent.m_piece_count);
  // Needs param.hash, so it follows the parse. add_task later reads this copy, not the user's
  // file.
  param.seed_path = copy_metafile_into_control_dir(record.file_path, param.hash);
  uint64_t total = 0;
  // A length of zero or below adds nothing, so lengths 500, -1 and 300 give 800 rather than
  // wrapping the unsigned total.
  for (const auto& [path, length] : torrent.m_files)
    total += length > 0 ? static_cast<uint64_t>(length) : 0;
  param.task_size = total;
  hash = param.hash;
  // A sub_index of -1 marks a film outside any series. Otherwise the father's description path is
  // taken over, or left unset when no such father is loaded.
  if (record.sub_index != -1)
    if (ITaskForApp* father = find_task(record.father_hash))
      param.json_path = father->get_json_path();
  return 0;
}

// Adds a movie from its metafile: create_task copies and describes it, the factory builds the
// task, then it is paired, opened and inserted.
int32_t CVmTaskContainer::add_task(const message::movie& record, VM::peer& hash) {
  preload_task_delete(preload_task_info_instance(), "");
  message::create_entity_task_param param;
  if (create_task(record, hash, param) != 0)
    return kSeedUnusable;
  // Parses the copy in the control folder, since the task will depend on that one; a copy that
  // fails is deleted again.
  VM::torrent_file torrent(param.seed_path);
  if (!torrent.is_valid()) {
    file_remove(param.seed_path);
    return kSeedUnusable;
  }
  // hash is already set here, so a repeated add answers 1 and still tells the caller which task
  // exists. The copy just made stays in the control folder.
  if (find_in_map(hash))
    return 1;
  std::shared_ptr<ITaskForApp> task;
  try {
    task = CVmTaskFactory::instance().create_entity_task(param, torrent);
    log_creation(2, 0);
  } catch (const CVmExpTaskFail& e) {
    log_creation(2, e.get_code());
    return e.get_code();
  }
  // A zero id means no father. The cast also gives null when the id belongs to another kind of
  // task, and the film is then added on its own.
  auto father = param.second.is_zero() ? nullptr : std::dynamic_pointer_cast<CVmFatherTask>(find_in_map(param.second));
  if (father) {
    task->set_pairid(hash, param.second);
    father->add_subtask(task.get());
    // Guards m_father_of only; the lock ends with this block, before files are opened and the task
    // is inserted.
    std::lock_guard lock(m_mutex);
    m_father_of[hash] = param.second;
  } else {
    task->set_pairid(hash, VM::peer());
  }
  // Mode 2 opens the files whatever the auto-start setting says; other modes open them only when
  // that setting is on.
  if (record.add_task_mode == 2)
    open_task_files(task.get(), 1);
  else if (global_info().auto_start_tasks())
    open_task_files(task.get(), 0);
  // Comes last, so a creation that threw has left nothing in the map.
  insert(hash, task);
  return 0;
}

int32_t CVmTaskContainer::add_live_task(const url_def::st_live_task& param, const std::wstring& save_path,
                                        int32_t store_type, uint64_t memory) {
  preload_task_delete(preload_task_info_instance(), "");
  if (dump_enabled(26))
    dump_write(26, "add live task|file_path=" + wstring_to_string(save_path) + "|file_store_type=" +
                       std::to_string(store_type) + "|available_memory=" + std::to_string(memory) + "|");
  // The hash comes with the request, so a duplicate is refused before anything is created.
  if (find_in_map(param.hash))
    return 1;
  std::shared_ptr<CVmLiveTask> task;
  try {
    task = CVmTaskFactory::instance().create_live_task(param, save_path, store_type, memory);
    log_creation(4, 0);
  } catch (const CVmExpTaskFail& e) {
    log_creation(4, e.get_code());
    return e.get_code();
  }
  insert(param.hash, task);
  task->start(1281);
  return 0;
}

int32_t CVmTaskContainer::add_small_video_task(const VM::peer& hash, const std::wstring& media_name, uint32_t size,
                                               uint8_t type) {
  // No duplicate check: the analysis removes the small-video task of the
  // same type first.
  insert(hash, CVmTaskFactory::instance().create_small_video_task(hash, media_name, size, type));
  return 0;
}

// Removes at most one task; with no match nothing happens.
void CVmTaskContainer::remove_first_task_of_type(int32_t type) {
  for (auto& task : list_tasks()) {
    if (task->get_task_type() != type)
      continue;
    // The hash is copied first because it is the key for the erase after on_remove. The map lock
    // is taken only for that erase.
    const VM::peer hash = task->get_hash();
    task->on_remove(false);
    std::lock_guard map_lock(m_map_mutex);
    m_tasks.erase(hash);
    return;
  }
}

std::unique_ptr<CVmBootTask> CVmTaskContainer::new_boot_task() { return CVmTaskFactory::instance().new_boot_task(); }

// Only one boot task can exist at a time: while m_boot_task is set, a further request answers 1
// until destroy_boot_task clears it. An empty parameter answers 5 before a task is made.
int32_t CVmTaskContainer::start_boot_task(std::unique_ptr<message::boot_task> record) {
  if (!record)
    return -1;
  if (m_boot_task)
    return 1;
  if (log_enabled(454))
    log_write(454, wstring_to_string(record->boot_task_param) + "|" + std::to_string(record->down_load_param));
  if (record->boot_task_param.empty())
    return 5;
  m_boot_task = new_boot_task();
  if (!m_boot_task) {
    log_creation(3, kNoBootTask);
    return kNoBootTask;
  }
  log_creation(3, 0);
  // Mode 2 carries a mid with pids; every other mode is parsed as a boot URL.
  const int32_t answer = record->down_load_param == 2 ? boot_from_json(*record) : boot_from_url(*record);
  if (answer == -1)
    m_boot_task.reset(); // never started: no answer and no end message will come
  return answer;
}

// Builds the description's address from the mid and the first pid; further pids are ignored. Each
// -1 makes start_boot_task discard the task.
int32_t CVmTaskContainer::boot_from_json(const message::boot_task& record) {
  std::wstring mid;
  std::list<std::wstring> pids;
  if (parse_mid_and_pids(record.boot_task_param, mid, pids) != 0 || pids.empty())
    return -1;
  std::wstring url;
  if (make_json_url(mid, pids.front(), url) != 0)
    return -1;
  if (log_enabled(457))
    log_write(457, wstring_to_string(url) + "|" + wstring_to_string(mid));
  return m_boot_task->start_json_only(url, peer_from_text(wstring_to_string(mid)));
}

int32_t CVmTaskContainer::boot_from_url(const message::boot_task& record) {
  url_def::boot_task_desc desc;
  // Modes 1 and 3 both require metadata, but only 3 stops at the description. Mode 1 goes on to
  // start_boot, as does mode 0, which parses without that requirement.
  const bool need_metadata = record.down_load_param == 1 || record.down_load_param == 3;
  if (parse_boot_task_url(record.boot_task_param, need_metadata, desc) != 0)
    return -1;
  if (record.down_load_param == 3) {
    desc.torrent.clear();
    if (log_enabled(458))
      log_write(458, wstring_to_string(desc.metadata_address) + "|" + desc.mid_id.to_hex());
    return m_boot_task->start_json_only(desc.metadata_address, desc.mid_id);
  }
  return m_boot_task->start_boot(desc);
}

// Teardown order matters: the downloader goes first when finish is set, then on_remove runs while
// the object still exists, and the reset frees the slot for another boot request.
void CVmTaskContainer::destroy_boot_task(bool finish) {
  if (!m_boot_task)
    return;
  if (dump_enabled(8))
    dump_write(8, "[boot task] destroy boot task|");
  if (finish)
    m_boot_task->destroy_downloader();
  m_boot_task->on_remove(false);
  m_boot_task.reset();
}

void CVmTaskContainer::run_boot_task() {
  if (m_boot_task)
    m_boot_task->on_timer();
}
