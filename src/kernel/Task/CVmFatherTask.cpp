/*
 * Runs a group of episode tasks as one, looking the sub-tasks up in the container at each call
 * instead of holding pointers to them. Registration fills one map from hash to texts and one from
 * index to hash. Forwarded commands and status totals walk the index map and require a matching
 * father id, while state and mean progress walk the hash map and check the task type instead.
 * set_pairid has to come before the forwarding calls, because they match on the second id it
 * stores.
 */
#include "kernel/Task/CVmFatherTask.h"

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"

CVmFatherTask::CVmFatherTask(const std::string& name, const std::wstring& dir, const std::wstring& json_path,
                             const VM::peer& father_id)
    : m_name(string_to_wstring(url_decode_utf8(name))), m_json_path(json_path), m_dir(dir),
      m_father_id(father_id) {
  refresh_version();
}

// Reads the description file again on every call, so a version changed on disk is picked up;
// without a ".ret.ver" entry the version is "0".
std::wstring CVmFatherTask::refresh_version() {
  json_flat_map m;
  json_flatten_file(m_json_path, m);
  auto it = m.find(".ret.ver");
  m_version = it == m.end() ? L"0" : string_to_wstring(it->second);
  return m_version;
}

CVmTaskStatisticInfo* CVmFatherTask::get_statistic_info() { return nullptr; }

void CVmFatherTask::set_pairid(const VM::peer& hash, const VM::peer& second) {
  m_pair.hash = hash;
  m_pair.second = second;
}

// The returned shared pointers keep the sub-tasks alive while a caller loops over them, even when
// the loop removes them from the container, as on_remove does.
std::vector<std::shared_ptr<ITaskForApp>> CVmFatherTask::belonging() {
  std::vector<std::shared_ptr<ITaskForApp>> out;
  auto& container = CVmTaskContainer::instance();
  for (const auto& [index, hash] : m_indexes) {
    auto task = container.find_task_shared(hash);
    if (task && task.get() != this && task->get_pairid()->second == m_pair.second)
      out.push_back(task);
  }
  return out;
}

// A single 1281 decides the result at once. Otherwise 1283 outranks 1282, so states 1282 and 1283
// give 1283, and no matching sub-task at all gives 1282.
int32_t CVmFatherTask::get_state() {
  auto& container = CVmTaskContainer::instance();
  bool paused = false;
  for (const auto& [hash, texts] : m_records) {
    auto task = container.find_task_shared(hash);
    if (!task ||
        (task->get_task_type() != task::kEntity && task->get_task_type() != task::kVirtual))
      continue;
    int32_t state = task->get_state();
    if (state == 1281)
      return 1281;
    paused = paused || state == 1283;
  }
  return paused ? 1283 : 1282;
}

int32_t CVmFatherTask::get_privilege() {
  auto subs = belonging();
  if (subs.empty())
    return -1;
  int32_t n = subs.front()->get_privilege();
  // Drops the part below a thousand: 2345 gives 2000.
  return n - n % 1000;
}

uint32_t CVmFatherTask::get_download_progress() {
  auto& container = CVmTaskContainer::instance();
  uint64_t sum = 0, count = 0;
  for (const auto& [hash, texts] : m_records) {
    auto task = container.find_task_shared(hash);
    if (!task ||
        (task->get_task_type() != task::kEntity && task->get_task_type() != task::kVirtual))
      continue;
    uint32_t p = task->get_download_progress();
    // Finished sub-tasks stay out of the mean: 200, 400 and 1000 give 300. With none unfinished
    // the result is 1000, which also avoids dividing by zero.
    if (p < 1000) {
      sum += p;
      ++count;
    }
  }
  return count ? static_cast<uint32_t>(sum / count) : 1000;
}

int32_t CVmFatherTask::start(int32_t state) {
  // Only the first unfinished sub-task in index order is started; the break leaves the later ones
  // as they are, and the result is 0 even when none was found.
  for (auto& task : belonging())
    if (task->get_download_progress() < 1000) {
      task->start(state);
      break;
    }
  return 0;
}

int32_t CVmFatherTask::stop() {
  for (auto& task : belonging())
    if (task->get_state() != 1282)
      task->stop();
  return 0;
}

void CVmFatherTask::set_privilege(int32_t priority) {
  for (auto& task : belonging())
    task->set_privilege(priority);
}

int32_t CVmFatherTask::on_remove(bool delete_data) {
  for (auto& task : belonging())
    CVmTaskContainer::instance().remove_task(task->get_hash(), delete_data);
  if (!m_json_path.empty()) {
    file_remove(m_json_path);
    file_remove(m_json_path + L"_backup");
  }
  return 0;
}

int32_t CVmFatherTask::modify_json(std::list<VM::peer>& hashes) {
  // Indexes 0 to count - 1: a missing index gives a zero hash, and an index
  // at or past the count is not listed.
  const auto n = static_cast<int32_t>(m_indexes.size());
  for (int32_t i = 0; i < n; ++i)
    hashes.push_back(get_sub_task_hash(i));
  return static_cast<int32_t>(hashes.size());
}

int32_t CVmFatherTask::add_subtask(ITaskForApp* sub_task) {
  // Counts a null sub-task too. This count is kept apart from the size of the index map, and
  // status() uses it to recognise a single episode.
  ++m_count;
  if (!sub_task)
    return 0;
  // Gives -1 unless register_sub_task has already recorded this hash.
  int32_t index = get_sub_task_index(sub_task->get_hash());
  sub_task->set_index(index);
  if (dump_enabled(8))
    dump_write(8, "add_subtask|name=" + sub_task->get_hash().to_hex() + "|index=" + std::to_string(index) + "|");
  return 0;
}

int32_t CVmFatherTask::register_sub_task(const VM::peer& hash, const std::string& text1, const std::string& text2,
                                         int32_t index) {
  if (text1.empty() || text2.empty())
    return -1;
  m_records.emplace(hash, std::make_pair(text1, text2));
  m_indexes.emplace(index, hash);
  return 0;
}

VM::peer CVmFatherTask::get_sub_task_hash(int32_t index) const {
  auto it = m_indexes.find(index);
  return it == m_indexes.end() ? VM::peer() : it->second;
}

int32_t CVmFatherTask::get_sub_task_index(const VM::peer& hash) const {
  for (const auto& [index, h] : m_indexes)
    if (h == hash)
      return index;
  return -1;
}

void CVmFatherTask::clear_sub_tasks() {
  m_records.clear();
  m_indexes.clear();
}

int32_t CVmFatherTask::set_active_sub_hash(const VM::peer& hash) {
  json_file_set_ret_value(m_json_path, "active_sub_hash", hash.to_hex());
  m_active = hash;
  return 0;
}

int32_t CVmFatherTask::combine_json(const std::wstring& source_path) {
  if (m_json_path.empty())
    return 0;
  if (dump_enabled(8))
    dump_write(8, "start combinate json ");
  // Copied before the combine and written back after it, since the active hash is stored in the
  // same file that the combine writes.
  VM::peer active = m_active;
  std::map<int32_t, std::string> entries;
  int32_t rt = json_combine_task_file(source_path, m_json_path, entries, 0);
  std::string record = "dt=cbjs&type=1&rt=" + std::to_string(rt) + "&size=" + std::to_string(entries.size());
  task_report_record(record.substr(0, 255));
  move_seed_file(source_path + L"_backup", m_json_path + L"_backup");
  if (!active.is_zero())
    set_active_sub_hash(active);
  CVmTaskContainer::instance().reload_father_children(m_pair.second, entries);
  return 0;
}

std::vector<VM::peer> CVmFatherTask::sub_task_hashes() const {
  std::vector<VM::peer> out;
  for (const auto& [index, hash] : m_indexes)
    out.push_back(hash);
  return out;
}

int32_t CVmFatherTask::status(task::task_info& info, bool short_form) {
  uint64_t total = 0, done = 0;
  uint32_t rate = 0;
  bool first = true;
  int32_t state = 1282;
  uint32_t last_progress = 0;
  for (auto& task : belonging()) {
    task::task_info sub;
    task->get_task_info(sub);
    total += sub.file_size;
    // Estimates finished bytes from progress in thousandths: size 100 at 500 plus size 300 at 1000
    // gives 350 of 400, so 875 overall.
    done += static_cast<uint64_t>(static_cast<double>(sub.progress) / 1000.0 * static_cast<double>(sub.file_size));
    rate += sub.download_rate;
    if (first)
      info.privilege = static_cast<uint32_t>(task->get_privilege());
    first = false;
    if (short_form && sub.status == 1281 && sub.progress != 1000)
      state = 1281;
    last_progress = sub.progress;
  }
  info.hash = m_pair.second;
  info.file_size = total;
  // The zero total is tested first to avoid dividing by it. A single episode passes its own
  // progress through because the byte estimate truncates: size 3 at 500 would count 1 byte and
  // show 333.
  if (total == 0)
    info.progress = 0;
  else if (short_form && m_count == 1)
    info.progress = last_progress;
  else
    info.progress = static_cast<uint32_t>(static_cast<double>(done) * 1000.0 / static_cast<double>(total));
  info.download_rate = rate;
  info.file_name = m_name;
  info.vmp_save_path = m_json_path;
  info.file_save_path = m_dir;
  if (short_form)
    info.status = state;
  return 0;
}
