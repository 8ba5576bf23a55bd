// The container's stored-task operations: reload at start, description files
// of father tasks, and their import.
#include <set>

#include "VM/VmTorrentParser.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "foundation/VmClock.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmHome.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/IVpPersist.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// The five-character minimum turns away a bare ".dat" or ".tmp" but lets "a.dat" through; ".json"
// is five characters long by itself. The set gives the names in sorted order, which the loaders
// rely on.
std::set<std::wstring> names_ending(const std::wstring& dir, const std::wstring& suffix) {
  std::set<std::wstring> names, out;
  list_directory(dir, names, nullptr);
  for (const auto& n : names)
    if (n.size() >= 5 && n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.insert(n);
  return out;
}

// Calls in this file pass mode 1, for stored tasks; those made for new virtual tasks pass 0.
void log_creation(int32_t type, int32_t mode, int32_t result) {
  if (log_enabled(460))
    log_write(460, std::to_string(type) + "|" + std::to_string(mode) + "|" + std::to_string(result));
}

} // namespace

// Fathers are loaded before the control files, because load_control_file finds a task's father
// through the links load_father_file made. Fathers left without sub-tasks are removed only after
// the control files had their chance to attach. Tasks are started last, outside the lock.
int32_t CVmTaskContainer::load_tasks(const std::wstring& control_dir) {
  if (dump_enabled(11))
    dump_write(11, "[load start]|" + wstring_to_string(control_dir) + "|");
  {
    // Set before anything else, since the clean-up and both loaders take the folder from
    // get_contorl_path.
    std::lock_guard lock(m_mutex);
    m_control_path = control_dir;
  }
  clear_serv();
  remove_interrupted_saves();
  if (dump_enabled(11))
    dump_write(11, "[load task start]");
  {
    // Held across all three steps, so a creation request from another thread cannot slip in
    // between a father and its episodes.
    std::lock_guard lock(m_mutex);
    load_father_files();
    load_control_files();
    remove_empty_fathers();
    if (dump_enabled(11))
      dump_write(11, "[load task end]");
  }
  return start_unfinished_tasks();
}

void CVmTaskContainer::clear_serv() {
  if (dump_enabled(14))
    dump_write(14, "start clear serv|" + std::to_string(now_ms()) + "|");
  remove_directory_files(kernel_home_dir() + L"//velmorin//serv//", L"*");
  if (dump_enabled(14))
    dump_write(14, "end clear serv|" + std::to_string(now_ms()) + "|");
}

// A control file, description or metafile is written to its name followed
// by ".tmp" and renamed into place. A kill before the rename left the
// temporary file in the control folder for good, one per interrupted save;
// the file in place (if any) is the last whole save.
void CVmTaskContainer::remove_interrupted_saves() {
  for (const auto& name : names_ending(get_contorl_path(), L".tmp"))
    file_remove(get_contorl_path() + name);
}

// The probes (threshold 0) put the cost of each loading step in the log.
void CVmTaskContainer::load_father_files() {
  CVmScopedElapsed probe(62, 0);
  auto names = names_ending(get_contorl_path(), L".json");
  CVmScopedElapsed listed(64, 0);
  if (log_enabled(462))
    log_write(462, std::to_string(names.size()));
  // Walked backwards because the names start with the creation time: of "200_5_ab.json" and
  // "100_5_ab.json" the newer is read first, and load_father_file then turns the older away as its
  // father already exists.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    CVmScopedElapsed one(65, 0);
    VM::peer id;
    load_father_file(get_contorl_path() + *it, id);
  }
}

// Flattens the description into keys such as ".ret.tors[0].hashid" and builds the father from
// them. Null means no id, a father already held, a missing field or an unusable count. father_id
// is filled in as soon as the id is read, so it may be set even when the answer is null.
std::shared_ptr<CVmFatherTask> CVmTaskContainer::load_father_file(const std::wstring& path, VM::peer& father_id) {
  json_flat_map m;
  json_flatten_file(path, m);
  auto mid = m.find(".ret.mid");
  if (mid == m.end())
    return nullptr;
  father_id = peer_from_text(mid->second);
  if (find_task_shared(father_id))
    return nullptr;
  {
    std::lock_guard lock(m_mutex);
    m_father_files[father_id] = path;
  }
  if (!m.count(".ret.tornum") || !m.count(".ret.name") || !m.count(".ret.path"))
    return nullptr;
  // Text that is not a number reads as 0 and makes a father with no sub-tasks registered.
  long n = std::strtol(m[".ret.tornum"].c_str(), nullptr, 10);
  // A damaged or hand-edited description file (it sits in the user's
  // folder) may hold any ".ret.tornum": with a huge one the loop below would
  // build and look up that many episode keys, and the load of the stored
  // tasks at start, which the application's requests wait for, would not
  // end. Such a file, like a negative count, makes no father.
  if (n < 0 || n > 100000)
    return nullptr;
  auto father = CVmTaskFactory::instance().create_father_task(m[".ret.name"], string_to_wstring(m[".ret.path"]),
                                                              path, father_id);
  log_creation(1, 1, 0);
  insert(father_id, father);
  // The stored hash may be 20 raw bytes or hexadecimal text; the length tells them apart, since a
  // 20-byte hash takes 40 hexadecimal digits.
  if (auto a = m.find(".ret.active_sub_hash"); a != m.end() && !a->second.empty()) {
    VM::peer active = a->second.size() == 20 ? VM::peer(a->second.data(), 20) : peer_from_hex(a->second);
    father->set_active_sub_hash(active);
  }
  // An entry without a hash is skipped but its index is not reused: with three entries and none at
  // 1, the sub-tasks are registered as 0 and 2. A missing ".vmp" or ".fsize" is passed on as an
  // empty text.
  for (long i = 0; i < n; ++i) {
    std::string p = ".ret.tors[" + std::to_string(i) + "]";
    auto h = m.find(p + ".hashid");
    if (h == m.end() || h->second.empty())
      continue;
    VM::peer hash = peer_from_hex(h->second);
    // -1 means the father refused the sub-task, so no link to the father is recorded for it.
    if (father->register_sub_task(hash, m[p + ".vmp"], m[p + ".fsize"], static_cast<int32_t>(i)) == -1)
      continue;
    std::lock_guard lock(m_mutex);
    m_father_of[hash] = father_id;
  }
  return father;
}

// Read in ascending name order, so when two control files carry one hash the first name keeps the
// task.
void CVmTaskContainer::load_control_files() {
  CVmScopedElapsed probe(66, 0);
  const auto names = names_ending(get_contorl_path(), L".dat");
  CVmScopedElapsed listed(68, 0);
  if (log_enabled(463))
    log_write(463, std::to_string(names.size()));
  for (const auto& name : names) {
    CVmScopedElapsed one(69, 0);
    load_control_file(get_contorl_path() + name);
  }
}

// The factory rebuilds the task; a failure is logged and ends this file only, so the remaining
// control files still load. A new hash is then tied to its father, inserted, checked against its
// stored pieces and at last tested for the restricted mark.
void CVmTaskContainer::load_control_file(const std::wstring& path) {
  std::shared_ptr<ITaskForApp> task;
  loaded_task_check check;
  try {
    task = CVmTaskFactory::instance().load_stored_task(path, &check);
  } catch (const CVmExpTaskFail& e) {
    log_creation(0, 1, e.get_code());
    return;
  } catch (const exp_baddatfile&) {
    // A damaged control file makes no task and stays where it is.
    if (log_enabled(461))
      log_write(461, "0|1");
    return;
  }
  // A factory that answers null without throwing is logged as result 20.
  if (!task) {
    log_creation(0, 1, 20);
    return;
  }
  VM::peer hash = task->get_pairid()->hash;
  if (find_task_shared(hash)) {
    // A second control file for the same hash: keep the first task and
    // leave this file alone, so nothing is duplicated or lost.
    log_creation(0, 1, 1);
    return;
  }
  log_creation(0, 1, 0);
  // The father is known only if its description was loaded earlier and listed this hash. All
  // father links are set before the insert, so a lookup never meets the task half linked.
  auto father = find_father_of(hash);
  if (father) {
    align_child_privilege(*task, *father);
    task->set_pairid(hash, father->get_hash());
    if (auto v = std::dynamic_pointer_cast<CVmVirtualTask>(task))
      v->set_json_path(father->get_json_path());
    father->add_subtask(task.get());
  }
  // Inserted before the pieces are checked, so a lookup by hash made during the check finds the
  // task.
  insert(hash, task);
  CVmTaskFactory::check_stored_pieces(*task, check);
  // A restricted task is removed with its data, and an episode takes its whole series with it, as
  // in purge_restricted_tasks. The local copies keep task and father alive through the call.
  if (url_has_crt(task->get_task_url()))
    remove_task(father ? father->get_hash() : hash, true);
}

// a - a % 1000 strips the index and leaves the thousands. With the father at 2000, a task at 3005
// gives 3000 and is set to 2, while one at 2005 already matches and is left alone.
void CVmTaskContainer::align_child_privilege(ITaskForApp& task, CVmFatherTask& father) {
  const int32_t r = father.get_privilege();
  const int32_t a = task.get_privilege();
  if (r != -1 && a - a % 1000 != r) task.set_privilege(r / 1000);
}

// Restarts unfinished virtual and entity tasks in the state they were stored with and gathers the
// finished ones. Finished tasks are started afterwards; only when there are none does
// start_seed_tasks get its turn.
int32_t CVmTaskContainer::start_unfinished_tasks() {
  std::vector<std::shared_ptr<ITaskForApp>> finished;
  for (auto& t : list_tasks()) {
    if (t->get_task_type() != task::kVirtual && t->get_task_type() != task::kEntity) continue;
    int32_t state = t->get_state();
    uint32_t progress = t->get_download_progress();
    if (dump_enabled(11))
      dump_write(11, "[taskstatus in task maps]taskname=" + wstring_to_string(t->get_name()) + "|infohash=" +
                         t->get_pairid()->hash.to_hex() + "|status=" + std::to_string(state) +
                         "|progess=" + std::to_string(progress) + "|");
    if (log_enabled(402))
      log_write(402, t->get_pairid()->hash.to_hex() + "|" + std::to_string(state) + "|" + std::to_string(progress));
    if ((state == 1281 || state == 1283) && progress < 1000) {
      t->start(state);
      ++m_started_count;
    }
    if (progress == 1000)
      finished.push_back(t);
    // A task stored in state 1284 has its file rebuilt again, whatever its progress.
    if (state == 1284)
      open_task_files(t.get(), 1);
  }
  if (finished.empty()) {
    if (dump_enabled(11))
      dump_write(11, "start unfinished task seed in task container|");
    start_seed_tasks();
    return 0;
  }
  // The count includes the unfinished tasks started above and is tested after each start. With 46
  // already started, three finished tasks follow, as the count passes 48 at the third; with more
  // than 48, one still starts.
  for (auto& t : finished) {
    t->start(1283);
    if (++m_started_count > 48)
      break;
  }
  return 0;
}

// Picks entity tasks in state 1282 with at least 300 of 1000 thousandths and starts them in that
// same state. The limit is read from the configuration once per run, at the first call.
void CVmTaskContainer::start_seed_tasks() {
  static const int32_t limit = config_get_int(config_item::kSeedLimit);
  int32_t n = 0;
  for (auto& t : list_tasks()) {
    if (t->is_entity() && t->get_download_progress() >= 300 && t->get_state() == 1282) {
      t->start(1282);
      ++n;
      if (dump_enabled(11))
        dump_write(11, "start a unfinished task seed in task container|name=" + wstring_to_string(t->get_name()) +
                           "|hash=" + t->get_pairid()->hash.to_hex() + "|");
    }
    if (n >= limit)
      break;
  }
}

std::wstring CVmTaskContainer::copy_into_control_dir(const std::wstring& path) {
  std::wstring destination = get_contorl_path() + path_file_name(path);
  file_copy(double_slashes(path), destination);
  return destination;
}

std::wstring CVmTaskContainer::copy_metafile_into_control_dir(const std::wstring& path, const VM::peer& hash) {
  std::wstring name = path_file_name(path);
  const size_t dot = name.rfind(L'.');
  // Only the last extension goes: "film.2.torrent" becomes "film.2". A name whose only dot comes
  // first is kept whole, as cutting there would leave nothing.
  if (dot != std::wstring::npos && dot != 0)
    name.resize(dot);
  const std::wstring dir = get_contorl_path();
  // is_regular_file answers 0 for a file that exists. A metafile already under the name leaves it
  // free only if it parses and has this task's hash; an unreadable one counts as taken. With no
  // metafile there, the name is free unless a control file uses it.
  auto free_for_us = [&](const std::wstring& stem) {
    const std::wstring seed = dir + stem + L".vmp";
    if (is_regular_file(seed) == 0) {
      VM::torrent_file stored(seed);
      return stored.is_valid() && VM::peer(stored.m_info_hash.data(), VM::peer::kSize) == hash;
    }
    return is_regular_file(dir + stem + L".dat") != 0;
  };
  // Another task's metafile (or control file) already holds the name: this
  // copy is named <stem>_<HASH>.vmp. Written over, the other task found a
  // metafile of another film at its next start and came back without its
  // pieces.
  if (!free_for_us(name))
    name += L"_" + string_to_wstring(hash.to_hex());
  const std::wstring destination = dir + name + L".vmp";
  file_copy(double_slashes(path), destination);
  return destination;
}

// Works on the copy, so the user's file stays as it was. The save folder is written in before
// loading, because load_father_file refuses a description without a path and makes the father with
// the one it reads.
int32_t CVmTaskContainer::import_father_file(const std::wstring& path, const std::wstring& save_dir,
                                             VM::peer& father_id) {
  std::wstring copy = copy_into_control_dir(path);
  json_file_set_ret_value(copy, "path", wstring_to_string(save_dir));
  if (load_father_file(copy, father_id)) {
    copy_into_control_dir(path + L"_backup");
    return 0;
  }
  // Left in the folder, the refused copy would be read again at the next start.
  file_remove(copy);
  return 1;
}

// Answers 1 only when the file holds no id. With an id the answer is 0 whether or not such a
// father exists; if one does, the file is also merged into it.
int32_t CVmTaskContainer::father_id_of_file(const std::wstring& path, VM::peer& father_id) {
  json_flat_map m;
  json_flatten_file(path, m);
  auto mid = m.find(".ret.mid");
  if (mid == m.end())
    return 1;
  father_id = peer_from_text(mid->second);
  if (auto father = std::dynamic_pointer_cast<CVmFatherTask>(find_task_shared(father_id)))
    father->combine_json(path);
  return 0;
}

// Replaces the father's sub-tasks with the entries, each written as size, URL and hash joined by
// "&&". An unknown father answers -1 before anything is cleared.
int32_t CVmTaskContainer::reload_father_children(const VM::peer& father_id,
                                                 const std::map<int32_t, std::string>& entries) {
  auto father = std::dynamic_pointer_cast<CVmFatherTask>(find_task_shared(father_id));
  if (!father)
    return -1;
  father->clear_sub_tasks();
  for (const auto& [index, text] : entries) {
    // For "700&&u.vmp&&AB", a is 3 and b is 10, giving size "700", URL "u.vmp" and the hash from
    // position 12. If the first separator is missing, b takes the same "not found" value, so one
    // test covers both.
    size_t a = text.find("&&");
    size_t b = a == std::string::npos ? a : text.find("&&", a + 2);
    if (b == std::string::npos)
      continue;
    std::string size = text.substr(0, a);
    std::string url = text.substr(a + 2, b - a - 2);
    // A third separator ends the hash and what follows it is ignored; without one the hash runs to
    // the end of the text.
    size_t c = text.find("&&", b + 2);
    std::string hash_text = text.substr(b + 2, c == std::string::npos ? std::string::npos : c - b - 2);
    VM::peer hash = peer_from_hex(hash_text);
    {
      std::lock_guard lock(m_mutex);
      m_father_of[hash] = father_id;
    }
    father->register_sub_task(hash, url, size, index);
  }
  return 0;
}
