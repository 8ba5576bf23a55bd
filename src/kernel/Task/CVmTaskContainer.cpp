/*
 * Keeps the kernel's tasks in one map keyed by hash and carries out their creation, removal,
 * listing, pausing and resuming. A lookup asks the map first and the preload second, while
 * creation and removal look at the map alone. Creation and removal hold the recursive m_mutex
 * throughout, so their helpers may lock it again. Walks over the tasks run on a snapshot taken
 * under the map lock, which is released before a task is called. Episodes reach their father
 * through m_father_of, filled when the father is made or found and read again at removal and
 * purge. Pausing and rate lowering each save what their counterpart later puts back.
 */
#include "kernel/Task/CVmTaskContainer.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/Task/CVmBootTask.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/VmPreloadTask.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmFile.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// The record is the three numbers joined by bars: a virtual task refused with code 7 is logged as
// "5|0|7".
void log_creation(int32_t type, int32_t mode, int32_t result) {
  if (log_enabled(460))
    log_write(460, std::to_string(type) + "|" + std::to_string(mode) + "|" + std::to_string(result));
}

// Fathers and live tasks fall outside, so neither the media count nor the tracker list includes
// them.
bool media_type(int32_t type) { return type == task::kEntity || type == task::kVirtual; }

} // namespace

CVmTaskContainer& CVmTaskContainer::instance() {
  static CVmTaskContainer container; // thread-safe first use; never destroyed before exit
  return container;
}

VM::peer CVmTaskContainer::father_id_of(const std::wstring& key) { return peer_from_text(wstring_to_string(key)); }

// The shared copy ends with this expression, so the pointer stays good only while the map or the
// preload still holds the task.
ITaskForApp* CVmTaskContainer::find_task(const VM::peer& hash) { return find_task_shared(hash).get(); }

std::shared_ptr<ITaskForApp> CVmTaskContainer::find_task_shared(const VM::peer& hash) {
  // find_in_map has released the map lock by the time the preload is asked, and a task in the map
  // wins over a preload task of the same hash.
  if (auto task = find_in_map(hash))
    return task;
  // The next-episode preload task is held outside the map but served alike.
  return preload_task_find_shared(preload_task_info_instance(), hash);
}

// The copy is made under the lock, so the task's use count has gone up before another thread can
// erase the entry.
std::shared_ptr<ITaskForApp> CVmTaskContainer::find_in_map(const VM::peer& hash) {
  std::lock_guard lock(m_map_mutex);
  auto it = m_tasks.find(hash);
  return it == m_tasks.end() ? nullptr : it->second;
}

// Assignment replaces a task already under the hash, so a caller that must keep the first one
// looks it up beforehand.
void CVmTaskContainer::insert(const VM::peer& hash, std::shared_ptr<ITaskForApp> task) {
  std::lock_guard lock(m_map_mutex);
  m_tasks[hash] = std::move(task);
}

std::wstring CVmTaskContainer::get_contorl_path() {
  // get_or_create_father comes here with the mutex already held by create_virtual_task, which
  // works because the mutex is recursive.
  std::lock_guard lock(m_mutex);
  // Until the task-management pass hands over the folder (its first run), a
  // task made from an early request still needs one: the same folder, asked
  // the same way, so that its control file is found at the next start.
  if (m_control_path.empty()) m_control_path = get_control_directory();
  return m_control_path;
}

// Settles the preload first, then refuses a hash already in the map, makes the task unless the
// preload supplied one, links an episode to its father and inserts the task last. A parameter set
// that does not convert answers -1 and a factory failure its own code; in both cases nothing is
// inserted.
int32_t CVmTaskContainer::create_virtual_task(const url_def::CVmTaskParam& param, const std::wstring& task_url,
                                              const std::wstring& save_dir, int32_t ui_param, int32_t store_type,
                                              uint64_t memory) {
  if (dump_enabled(8))
    dump_write(8, "ui create virtual task|hash=" + param.hash.to_hex() + "|name=" + wstring_to_string(param.mn) +
                      "|media_path=" + wstring_to_string(save_dir) + "|ui_param=" + std::to_string(ui_param) + "|");
  std::lock_guard lock(m_mutex); // creations of one hash must not interleave
  // The preloaded next episode is taken over when this is its URL; any other
  // request lets it go.
  preload_task_info* preload = preload_task_info_instance();
  std::shared_ptr<CVmVirtualTask> task;
  if (preload_task_check_hitted(preload, task_url))
    task = preload_task_convert(preload, store_type, memory);
  else
    preload_task_delete(preload, "");
  // The map alone is asked: find_task would also answer with a preload task and take it for an
  // existing one.
  if (find_in_map(param.hash))
    return 1;
  // A task taken over from the preload skips this block, and with it the removal of the earlier
  // memory task and the factory call.
  if (!task) {
    url_def::CVmTaskParam copy = param;
    url_def::CVmVirtualTaskParam vparam;
    try {
      to_virtual_task_param(copy, vparam);
    } catch (const CVmExpBadurl& e) {
      log_creation(5, 0, e.get_code());
      return -1;
    }
    // One memory task is tracked at a time, so the earlier one goes before m_memory_task is given
    // the new hash.
    remove_memory_task();
    int32_t store_mode = 1;
    // Store type 1 turns the store mode to 0, records the task as the memory task and lifts a
    // lowered download rate; without a lowering in force that last call does nothing.
    if (store_type == 1) {
      store_mode = 0;
      m_memory_task = param.hash;
      set_cycle_download_rate(0, false);
    }
    try {
      task = CVmTaskFactory::instance().create_virtual_task(vparam, task_url, save_dir, store_mode, store_type,
                                                            memory, false);
    } catch (const CVmExpTaskFail& e) {
      log_creation(5, 0, e.get_code());
      return e.get_code();
    }
    if (log_enabled(460))
      log_write(460, "5|0|0|" + std::to_string(store_type) + "|" + std::to_string(memory));
  }
  // The father links are made before the insert below, so a thread that finds the episode in the
  // map sees its father id and description path already set.
  if (param.vt == 1) {
    VM::peer father_id = get_or_create_father(param, task_url, save_dir);
    auto father = father_id.is_zero() ? nullptr : std::dynamic_pointer_cast<CVmFatherTask>(find_task_shared(father_id));
    if (father) {
      // The size argument tells only whether a size is known: a fixed text when total_size is not
      // 0, an empty one when it is.
      father->register_sub_task(param.hash, wstring_to_string(param.torrent),
                                param.total_size != 0 ? "string_for_empty_check" : "", param.idx);
      father->add_subtask(task.get());
      task->set_pairid(param.hash, father_id);
      task->set_json_path(father->get_json_path());
    }
  }
  insert(param.hash, task);
  return 0;
}

// Answers a zero id for anything but an episode. An existing father supplies the path of its
// description file; otherwise a description is written, and the father made from it is inserted.
// The episode is then added to that file in both cases.
VM::peer CVmTaskContainer::get_or_create_father(const url_def::CVmTaskParam& param, const std::wstring& task_url,
                                                const std::wstring& save_dir) {
  if (param.vt != 1)
    return {};
  VM::peer father_id = father_id_of(param.jm);
  std::wstring path;
  auto existing = std::dynamic_pointer_cast<CVmFatherTask>(find_task_shared(father_id));
  if (!existing) {
    // The two clock values keep the names of descriptions for one key apart: time 100, clock 2500
    // and key "ab" give "100_2500_ab.json". load_father_files relies on the time standing first.
    path = get_contorl_path() + std::to_wstring(std::time(nullptr)) + L"_" + std::to_wstring(now_ms()) + L"_" +
           param.jm + L".json";
    json_write_task_info(path, wstring_to_string(param.fn), wstring_to_string(param.jm), wstring_to_string(save_dir));
    auto father = CVmTaskFactory::instance().create_father_task(wstring_to_string(param.fn), save_dir, path, father_id);
    insert(father_id, father);
    std::lock_guard lock(m_mutex);
    m_father_files[father_id] = path;
  } else {
    path = existing->get_json_path();
  }
  json_write_task_torrents(path, param.idx, param.hash.to_hex(), wstring_to_string(param.mn),
                           std::to_string(param.total_size), wstring_to_string(task_url));
  // This link is what find_father_of, purge_restricted_tasks and remove_task go by.
  std::lock_guard lock(m_mutex);
  m_father_of[param.hash] = father_id;
  return father_id;
}

// Playing info, pending storage work and the web servers are dealt with first, then the task's own
// on_remove, then the father's count, and the map entry last. During on_remove a lookup by hash
// therefore still finds the task.
void CVmTaskContainer::remove_task(const VM::peer& hash, bool delete_data) {
  CVmScopedElapsed probe(73, 200);
  std::lock_guard lock(m_mutex);
  // These three run before the lookup, so they also take effect for a hash that has no task in the
  // map.
  file_system_clear_playing_info(hash);
  file_system_cancel_mp4_op(15);
  web_servers_remove_task(hash);
  // Only the map: a task the preload holds is the preload's to let go.
  auto task = find_in_map(hash);
  if (!task) {
    if (dump_enabled(8))
      dump_write(8, "remove task not find|");
    return;
  }
  task->on_remove(delete_data);
  if (task->get_task_type() == task::kFather) {
    // Only the links to this father go here; the map entries of its sub-tasks are not touched by
    // this step.
    std::erase_if(m_father_of, [&](const auto& entry) { return entry.second == hash; });
  } else if (auto father = find_father_of(hash)) {
    father->remove_sub_task_count();
  }
  {
    // The local copy outlives the erase, so the task's destructor cannot run while the map lock is
    // held.
    std::lock_guard map_lock(m_map_mutex);
    m_tasks.erase(hash);
  }
  // Other threads may still hold the task; it dies with their last copy.
}

// Collects the hashes first and removes afterwards, keeping the data. Only fathers whose sub-task
// count is 0 are taken.
void CVmTaskContainer::remove_empty_fathers() {
  std::vector<VM::peer> empty;
  for (auto& task : list_tasks())
    if (auto father = std::dynamic_pointer_cast<CVmFatherTask>(task); father && father->get_sub_task_count() == 0)
      empty.push_back(father->get_hash());
  for (const auto& hash : empty)
    remove_task(hash, false);
}

// A zero hash means there is no memory task. remove_task locks the same mutex again, and the hash
// is cleared only after it returns.
void CVmTaskContainer::remove_memory_task() {
  std::lock_guard lock(m_mutex);
  if (m_memory_task.is_zero())
    return;
  remove_task(m_memory_task, false);
  m_memory_task.clear();
}

// Removes, with their data, entity tasks whose URL carries the mark, and live tasks nobody is
// playing. A marked episode condemns its whole series: the father's hash is collected instead of
// its own, and the set keeps it once, so two marked episodes of father F give one removal of F.
void CVmTaskContainer::purge_restricted_tasks() {
  std::set<VM::peer> doomed;
  for (auto& task : list_tasks()) {
    int32_t type = task->get_task_type();
    VM::peer hash = task->get_hash();
    if (type == task::kEntity && task->get_task_url().find(L"crt=1") != std::wstring::npos) {
      std::lock_guard lock(m_mutex);
      auto it = m_father_of.find(hash);
      doomed.insert(it != m_father_of.end() ? it->second : hash);
    } else if (type == task::kLive) {
      // A channel a player is reading from is not ended under it (another
      // connection's enumeration, or the application's after it connected
      // again).
      if (auto* live = dynamic_cast<CVmLiveTask*>(task.get()); live && live->is_being_played())
        continue;
      doomed.insert(hash);
    }
  }
  for (const auto& hash : doomed)
    remove_task(hash, true);
}

// The type is compared as well as the class, since a class derived from CVmVirtualTask would pass
// the cast too. An unknown hash changes nothing.
void CVmTaskContainer::mark_have_preload(const VM::peer& hash) {
  if (auto task = std::dynamic_pointer_cast<CVmVirtualTask>(find_task_shared(hash));
      task && task->get_task_type() == task::kVirtual)
    task->set_have_preload_task();
}

// The copies keep the tasks alive after the lock is released, so callers may call into them or
// remove tasks while walking the list. The order is that of the hashes.
std::vector<std::shared_ptr<ITaskForApp>> CVmTaskContainer::list_tasks() {
  std::lock_guard lock(m_map_mutex);
  std::vector<std::shared_ptr<ITaskForApp>> out;
  for (auto& [hash, task] : m_tasks)
    if (task)
      out.push_back(task);
  return out;
}

// Each privilege is read once before sorting, so the comparison stays consistent even if another
// thread changes one meanwhile. Equal values keep hash order: A 2000, B 1000, C 2000 come out as
// B, A, C.
std::vector<std::shared_ptr<ITaskForApp>> CVmTaskContainer::list_tasks_by_privilege() {
  auto out = list_tasks();
  std::vector<std::pair<int32_t, std::shared_ptr<ITaskForApp>>> keyed;
  for (auto& t : out)
    keyed.emplace_back(t->get_privilege(), t);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, t] : keyed)
    out.push_back(t);
  return out;
}

int32_t CVmTaskContainer::count_media_tasks() {
  int32_t n = 0;
  for (auto& t : list_tasks())
    n += media_type(t->get_task_type()) ? 1 : 0;
  return n;
}

// Progress counts in thousandths, so 1000 is finished: a task at 999 in state 1283 counts, one at
// 1000 does not. Fathers are left out.
int32_t CVmTaskContainer::count_active_unfinished() {
  int32_t n = 0;
  for (auto& t : list_tasks()) {
    int32_t state = t->get_state();
    if (t->get_task_type() != task::kFather && t->get_download_progress() != 1000 &&
        (state == 1281 || state == 1283))
      ++n;
  }
  return n;
}

std::wstring CVmTaskContainer::task_dir_of(const VM::peer& hash) {
  auto task = find_task_shared(hash);
  if (!task)
    return {};
  task::task_info info;
  task->get_subfile_infos(info);
  return info.file_save_path;
}

// -1 covers both an unknown task and an index outside the list, which keeps 0 free for a file that
// is really empty.
int64_t CVmTaskContainer::get_subfile_size(const VM::peer& hash, int32_t index) {
  auto task = find_task_shared(hash);
  if (!task)
    return -1;
  std::vector<CSubFileInfo> files;
  task->list_sub_files(files);
  if (index < 0 || static_cast<size_t>(index) >= files.size())
    return -1;
  return static_cast<int64_t>(files[static_cast<size_t>(index)].length);
}

// Null when the hash has no link, or when its father is no longer held. The map lock is taken
// inside m_mutex here, in the container's lock order.
std::shared_ptr<CVmFatherTask> CVmTaskContainer::find_father_of(const VM::peer& hash) {
  std::lock_guard lock(m_mutex);
  auto it = m_father_of.find(hash);
  if (it == m_father_of.end())
    return nullptr;
  return std::dynamic_pointer_cast<CVmFatherTask>(find_task_shared(it->second));
}

// Mode 1 sets state 1284 before asking for the rebuild, and start_unfinished_tasks comes back here
// for a stored task still in that state. Mode 0 creates the file; other modes do nothing, and the
// answer is 0 throughout.
int32_t CVmTaskContainer::open_task_files(ITaskForApp* task, int32_t mode) {
  if (!task)
    return 0;
  if (mode == 1) {
    task->set_state(1284);
    file_system_rebuild_file(task->get_pairid()->hash);
  } else if (mode == 0) {
    file_system_create_file(task->get_pairid()->hash, task->get_vmp_path(), task->get_save_path(), false);
  }
  return 0;
}

// Appends to the list without clearing it, and adds nothing on a mobile network. Only media tasks
// in state 1281 are reported.
int32_t CVmTaskContainer::collect_tracker_task_infos(std::list<ptv::task_info>& out) {
  if (global_info().net_type() == kNetMobile)
    return 0;
  for (auto& t : list_tasks()) {
    if (t->get_state() == 1281 && media_type(t->get_task_type())) {
      ptv::task_info info;
      info.hash = t->get_hash();
      info.progress = static_cast<uint16_t>(t->get_download_progress());
      out.push_back(info);
    }
  }
  return 0;
}

// m_rate_decreased lets only a change of direction through. With a limit of 1000, lowering to 200
// saves 1000; a second lowering to 100 returns early, since saving again would record 200 as the
// limit to restore. A restore without a lowering also returns.
void CVmTaskContainer::set_cycle_download_rate(int32_t speed, bool decrease) {
  std::lock_guard lock(m_mutex);
  // The arbiter saves the limit and the speed-limit type in force into the
  // two places and puts them back at the restore.
  if (decrease && !m_rate_decreased) {
    m_rate_decreased = true;
    decrease_download_rate_for_ad(static_cast<uint32_t>(speed), m_previous_rate, m_previous_rate_type);
  } else if (!decrease && m_rate_decreased) {
    restore_download_rate(m_previous_rate, m_previous_rate_type);
    m_rate_decreased = false;
  } else {
    return;
  }
  std::string text = std::to_string(speed) + "|" + std::to_string(decrease) + "|" + std::to_string(m_previous_rate) +
                     "|" + std::to_string(m_previous_rate_type);
  if (dump_enabled(11))
    dump_write(11, "set cycle download rate|speed=" + std::to_string(speed) + "|is decrease=" +
                       std::to_string(decrease) + "|previous rate=" + std::to_string(m_previous_rate) +
                       "|previous type=" + std::to_string(m_previous_rate_type));
  if (log_enabled(332))
    log_write(332, text);
}

void CVmTaskContainer::set_boot_cost(const VM::peer& hash, uint32_t ms) {
  std::lock_guard lock(m_mutex);
  m_boot_cost_hash = hash;
  m_boot_cost_ms = ms;
}

// The cost is handed out once: clearing the hash makes the next request for that task answer 0.
// There is a single slot, so a newer set_boot_cost replaces a cost not yet taken.
uint32_t CVmTaskContainer::take_boot_cost(const VM::peer& hash) {
  std::lock_guard lock(m_mutex);
  if (m_boot_cost_hash != hash)
    return 0;
  m_boot_cost_hash.clear();
  return m_boot_cost_ms;
}

// Sorts the active tasks by state and saves both lists before stopping anything, since the states
// are needed to resume. Hashes are kept rather than tasks, so a task removed meanwhile is simply
// not found later. stop() is called without m_mutex.
void CVmTaskContainer::pause_running_tasks() {
  auto tasks = list_tasks_by_privilege();
  std::vector<VM::peer> running, paused;
  for (auto& t : tasks) {
    int32_t state = t->get_state();
    if (state == 1281)
      running.push_back(t->get_hash());
    else if (state == 1283)
      paused.push_back(t->get_hash());
  }
  {
    std::lock_guard lock(m_mutex);
    m_running = running;
    m_paused = paused;
  }
  for (const auto& h : running)
    if (auto t = find_task_shared(h))
      t->stop();
  for (const auto& h : paused)
    if (auto t = find_task_shared(h))
      t->stop();
}

// The swap empties the saved lists under the lock, so a second resume starts nothing, and start()
// runs with the lock released. Each task returns to the state it was paused in, in privilege
// order.
void CVmTaskContainer::resume_paused_tasks() {
  std::vector<VM::peer> running, paused;
  {
    std::lock_guard lock(m_mutex);
    running.swap(m_running);
    paused.swap(m_paused);
  }
  for (const auto& h : running)
    if (auto t = find_task_shared(h))
      t->start(1281);
  for (const auto& h : paused)
    if (auto t = find_task_shared(h))
      t->start(1283);
}
