/*
 * Obtains the description file of a father task for the virtual task that owns this object.
 * restart() begins a wait, on_step() ends it when the father's description is already new enough
 * or reports a timeout, and on_file() checks and stores a delivered file. Both on_step() and
 * on_file() share m_done, which makes later calls return early until the next restart. A stored
 * file then either updates the existing father through a posted message or is imported to create
 * one.
 */
#include "kernel/Task/CVmJsonSubTask.h"

#include <algorithm>
#include <cctype>

#include "foundation/VmUtf.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskMessages.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskReports.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

void dump8(const std::string& text) {
  if (dump_enabled(8))
    dump_write(8, text);
}

void log451(const char* text) {
  if (log_enabled(451))
    log_write(451, text);
}

// A decimal version text; 0 when empty or not a number.
long version_number(const std::wstring& text) {
  if (text.empty())
    return 0;
  // stol reads leading digits, so "12a" counts as 12; text without digits and values too large for
  // a long both throw and end up as 0.
  try {
    return std::stol(wstring_to_string(text));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string upper(std::string s) {
  // The unsigned char parameter matters: toupper is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

} // namespace

CVmJsonSubTask::CVmJsonSubTask(CVmVirtualTask* owner, const std::wstring& father_key, std::wstring version)
    : m_version(std::move(version)), m_father_id(peer_from_text(wstring_to_string(father_key))), m_owner(owner) {}

void CVmJsonSubTask::restart(const std::wstring& url) {
  m_url = url;
  m_done = false;
  m_report_armed = true;
  m_stopwatch.restart();
}

// An empty version means no particular version is wanted. Otherwise a missing father counts as too
// old, and the father's file is read afresh: wanted 5 against 3 gives true, against 5 or 6 false.
bool CVmJsonSubTask::need_newer() {
  if (m_version.empty())
    return false;
  long wanted = version_number(m_version);
  auto father = std::dynamic_pointer_cast<CVmFatherTask>(CVmTaskContainer::instance().find_task_shared(m_father_id));
  if (!father)
    return true;
  long have = version_number(father->refresh_version());
  if (have < wanted) {
    if (log_enabled(456))
      log_write(456, std::to_string(wanted) + "|" + std::to_string(have));
    return true;
  }
  log451("json ver Consistency");
  return false;
}

// Without a father and before a file is stored, the answer is false even when no version is
// wanted.
bool CVmJsonSubTask::is_current() {
  if (m_done || CVmTaskContainer::instance().find_task_shared(m_father_id))
    return !need_newer();
  log451("ftask not exist");
  return false;
}

bool CVmJsonSubTask::check_mid(const char* text, size_t length) {
  json_flat_map m;
  if (!text || json_flatten_text(std::string(text, length), m) != 0)
    return false;
  auto mid = m.find(".ret.mid");
  if (mid == m.end())
    return false;
  std::string found = peer_from_text(mid->second).to_hex();
  // Both sides pass through the same peer conversion and upper-casing, so the letter case of the
  // text in the file does not matter.
  if (upper(found) == upper(m_father_id.to_hex()))
    return true;
  if (log_enabled(455))
    log_write(455, m_father_id.to_hex() + "|" + found);
  return false;
}

void CVmJsonSubTask::on_step() {
  if (m_done)
    return;
  if (is_current()) {
    m_done = true;
    return;
  }
  IPeers* grid = m_owner ? m_owner->get_peers() : nullptr;
  // Restarting the stopwatch here means that only time spent with the pool in state 1281 counts
  // towards the timeout.
  if (!grid || grid->get_pool_state() != 1281) {
    m_stopwatch.restart();
    return;
  }
  if (m_stopwatch.elapsed() <= kTimeoutSeconds || !m_report_armed)
    return;
  // Disarmed so that one wait sends at most one timeout report; restart() arms it again. The owner
  // is not null here, since the grid came from it.
  m_report_armed = false;
  report_seed_timeout(1, m_url, 0, kTimeoutSeconds, 0, m_owner->get_hash().to_hex());
  if (log_enabled(421))
    log_write(421, "1|" + m_owner->get_hash().to_hex());
}

int32_t CVmJsonSubTask::on_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                                const std::wstring& url, uint32_t server) {
  dump8("[json subtask]check json file|file length=" + std::to_string(length) + "|pt=" + std::to_string(wait_ms) +
        "|");
  if (m_done) {
    dump8("[json subtask]json file already|");
    return 0;
  }
  std::string hash_hex = m_owner ? m_owner->get_hash().to_hex() : std::string();
  int32_t spent_ms = static_cast<int32_t>(m_stopwatch.elapsed_ms());
  if (log_enabled(406))
    log_write(406, wstring_to_string(path) + "|" + std::to_string(length) + "|" + std::to_string(wait_ms) + "|" +
                       hash_hex + "|" + std::to_string(spent_ms / 1000));
  // Failures from here on return with m_done still false, so a later delivery can be accepted.
  if (!data || length <= 0)
    return -1;
  const double seconds = spent_ms / 1000.0;
  report_seed_fetch_ok(1, wait_ms, url, server, seconds, hash_hex);
  // Shorter than its own 40-byte checksum: nothing to check, nothing to write.
  if (length <= 40 || !seed_file_check(data, static_cast<size_t>(length))) {
    log451("json check fail");
    report_seed_check_fail(1, wait_ms, url, server, seconds, 0, hash_hex);
    return -1;
  }
  // The checksum is the last 40 bytes: a length of 1040 leaves a body of 1000. The main file gets
  // the body alone, while the backup keeps all the bytes.
  const size_t body = static_cast<size_t>(length) - 40;
  // Changes the caller's string as well, because path is passed by reference.
  path += L".json";
  if (int32_t e = write_seed_file(path, data, body); e != 0) {
    report_seed_write_error(1, wait_ms, path, server, seconds, e, hash_hex);
    return e;
  }
  write_seed_file(path + L"_backup", data, static_cast<size_t>(length));
  m_done = true;
  if (m_owner)
    if (IPeers* grid = m_owner->get_peers())
      grid->set_source_state(1, true);
  auto& container = CVmTaskContainer::instance();
  auto father = container.find_task_shared(m_father_id);
  if (father) {
    m_stored_path = father->get_json_path();
    // A differing id is only recorded; the message to modify the description is posted either way.
    if (!check_mid(data, body)) {
      dump8("json mid not equal with url|");
      task_url_error_record(3, m_owner ? m_owner->get_hash().to_hex_wide() : std::wstring(), L"");
    }
    auto record = std::make_unique<message::teleplay>();
    record->xml_save_path = path;
    task_post_record(0, kMsgModifyJson, std::move(record));
  } else {
    VM::peer id;
    container.import_father_file(path, json_ret_name(data, body), id);
  }
  return 0;
}
