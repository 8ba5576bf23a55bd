/*
 * Fetches a media item's metafile and JSON description through a grid the task creates for itself,
 * stores both on disk and answers the application with their paths. Deliveries only check, store
 * and set flags; the answer is sent from the timer step, which sees either the done flag or the
 * time-out. The time-out path also marks which fetch failed, and those marks are read later, when
 * the grid is torn down. So teardown has to come after the answer, while the grid can still be
 * queried.
 */
#include "kernel/Task/CVmBootTask.h"

#include "VM/VmTorrentParser.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskReports.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmFile.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int32_t kSeedKind = 0;
constexpr int32_t kJsonKind = 1;
// The grid's small-file kinds of a time-out (metafile, description), the
// mode the boot asks in, and the seconds its time-out reports carry.
constexpr int32_t kSeedTimeoutKind = 5;
constexpr int32_t kJsonTimeoutKind = 6;
constexpr int32_t kTimeoutInfoMode = 2;
constexpr double kReportSeconds = 15;

// The resolver's IPv4 answer for the whole text of a source URL: only a bare
// host name resolves; a full URL answers 0 without a lookup (it would only
// fail, after holding the task thread).
uint32_t url_host_address(const std::wstring& url) {
  const std::string text = wstring_to_string(url);
  if (text.empty() || text.find_first_of(":/?#@ ") != std::string::npos)
    return 0;
  return resolve_host(text);
}

void dump8(const std::string& text) {
  if (dump_enabled(8))
    dump_write(8, text);
}

void log_text(int32_t id, const std::string& text) {
  if (log_enabled(id))
    log_write(id, text);
}

} // namespace

// The time-out counts from construction, not from the moment the sources are added.
CVmBootTask::CVmBootTask() : m_start_tick(static_cast<uint32_t>(now_ms())) {}

CVmBootTask::~CVmBootTask() = default;

// Unsigned subtraction keeps the age right when the 32-bit tick wraps: a start of 0xFFFFFF00 and a
// present tick of 0x00000100 give 512 ms.
uint32_t CVmBootTask::age_ms() const { return static_cast<uint32_t>(now_ms()) - m_start_tick; }

int32_t CVmBootTask::on_remove(bool) {
  m_bitfield = CVpBitField();
  return 0;
}

int32_t CVmBootTask::start_boot(const url_def::boot_task_desc& p) {
  set_pairid(p.hash, VM::peer());
  // With no description URL the metafile alone completes the boot, and a missing description is
  // not counted as a failure.
  if (p.metadata_address.empty())
    m_seed_only = true;
  if (ITaskForApp* task = CVmTaskContainer::instance().find_task(p.hash)) {
    m_seed_answer = task->get_vmp_path();
    m_json_answer = task->get_json_path();
    // Setting this here keeps on_timer from answering a second time; no grid exists on this path,
    // so destroy_downloader returns at once.
    m_finished = true;
    answer(1);
    post_end();
    return 0;
  }
  m_vmp_url = p.torrent;
  m_json_url = p.metadata_address;
  return start_download(p);
}

int32_t CVmBootTask::start_download(const url_def::boot_task_desc& p) {
  m_task_size = p.total_size > 0 ? p.total_size : 0;
  // Rounds up to whole pieces: exactly three pieces of data give 3 bits, one byte more gives 4,
  // and an unknown size gives an empty bitfield.
  m_bitfield = CVpBitField(
      static_cast<uint32_t>((static_cast<uint64_t>(m_task_size) + kPieceSize - 1) / kPieceSize));
  m_grid = create_peers();
  if (!m_seed_ok && !m_json_only)
    add_sources(kSeedKind, m_vmp_url);
  if (!m_seed_only)
    add_sources(kJsonKind, m_json_url);
  start_grid(true);
  return 0;
}

int32_t CVmBootTask::start_json_only(const std::wstring& url, const VM::peer& hash) {
  log_text(423, wstring_to_string(url));
  m_json_url = url;
  dump8("[boot task] dld json|url=" + wstring_to_string(url) + "|");
  set_pairid(hash, VM::peer());
  // Lets the description alone complete the boot; without it on_json_file would wait for a
  // metafile that has no source here.
  m_json_only = true;
  m_grid = create_peers();
  add_sources(kJsonKind, m_json_url);
  start_grid(false);
  return 0;
}

void CVmBootTask::add_sources(int32_t kind, const std::wstring& url) {
  if (!m_grid)
    return;
  // The given URL goes in with 1 as its last argument, the backup URL derived from it with 0.
  m_grid->add_web_addr(kind, url, 1);
  m_grid->add_web_addr(kind, kind == kSeedKind ? make_seed_backup_url(url) : make_json_backup_url(url), 0);
}

void CVmBootTask::start_grid(bool flag) {
  if (!m_grid)
    return;
  m_grid->resume(flag);
  m_grid->reset_global_rate();
}

// Takes a delivered metafile. A return of -1 leaves m_seed_ok unset, so a later delivery can still
// succeed until the time-out; once one is accepted, further ones return 0 and change nothing.
int32_t CVmBootTask::on_vmp_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                                 const std::wstring& url, uint32_t server) {
  dump8("[vmp subtask]check torrent file|length=" + std::to_string(length) + "|pt=" + std::to_string(wait_ms) + "|");
  if (m_seed_ok)
    return 0;
  const double seconds = age_ms() / 1000.0;
  log_text(405, wstring_to_string(path) + "|" + std::to_string(length) + "|" + std::to_string(wait_ms) + "|" +
                    m_pair.hash.to_hex() + "|" + std::to_string(age_ms() / 1000));
  report_seed_fetch_ok(kSeedKind, wait_ms, url, server, seconds, m_pair.hash.to_hex());
  if (data == nullptr || length <= 0)
    return -1;
  const size_t dot = path.rfind(L'.');
  // The suffix is added without a dot, so "m." becomes "m.vmp" while "m.vmp" stays as it is. The
  // path is the caller's own string, so the caller sees the change.
  if (dot == std::wstring::npos || path.substr(dot + 1) != L"vmp")
    path += L"vmp";
  if (int32_t e = write_seed_file(path, data, static_cast<size_t>(length)); e != 0) {
    set_last_error(e);
    dump8("[boot task]open fail|path=" + wstring_to_string(path) + "|err=" + std::to_string(e) + "|");
    log_text(452, "vmp open fail");
    report_seed_write_error(kSeedKind, wait_ms, url, server, seconds, e, m_pair.hash.to_hex());
    return -1;
  }
  // The parser works from the path, so the file has to be written before it can be checked.
  VM::torrent_file torrent(path);
  if (!torrent.is_valid()) {
    set_last_error(torrent.last_err());
    report_seed_check_fail(kSeedKind, wait_ms, url, server, seconds, torrent.last_err(), m_pair.hash.to_hex());
    dump8("[boot task]check  fail|err=" + std::to_string(torrent.last_err()) + "|");
    log_text(452, "check  vmp fail");
    return -1;
  }
  dump8("check torrent file OK|");
  log_text(452, "check vmp ok|");
  m_seed_ok = true;
  m_seed_answer = path;
  // Only marks completion; the answer goes out at the next on_timer. If the description is still
  // awaited, on_json_file sets the flag instead.
  if (m_seed_only || m_json_ok)
    m_done = true;
  if (m_grid)
    m_grid->set_source_state(kSeedKind, true);
  return 0;
}

int32_t CVmBootTask::on_json_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                                  const std::wstring& url, uint32_t server) {
  dump8("[boot task]check json file|file length=" + std::to_string(length) + "|pt=" + std::to_string(wait_ms) + "|");
  log_text(406, wstring_to_string(path) + "|" + std::to_string(length) + "|" + std::to_string(wait_ms) + "|" +
                    m_pair.hash.to_hex() + "|" + std::to_string(age_ms() / 1000));
  if (m_json_ok)
    return 0;
  if (data == nullptr || length <= 0)
    return -1;
  const double seconds = age_ms() / 1000.0;
  report_seed_fetch_ok(kJsonKind, wait_ms, url, server, seconds, m_pair.hash.to_hex());
  // The check works on the bytes in memory, so a damaged description never reaches the disk,
  // unlike the metafile.
  if (!seed_file_check(data, static_cast<size_t>(length))) {
    log_text(403, "json check fail");
    report_seed_check_fail(kJsonKind, wait_ms, url, server, seconds, 0, m_pair.hash.to_hex());
    return -1;
  }
  // seed_file_check guarantees more than 40 bytes: the body is what precedes
  // the 40 check characters.
  const size_t body = static_cast<size_t>(length) - 40;
  path += L".json";
  if (int32_t e = write_seed_file(path, data, body); e != 0) {
    set_last_error(e);
    dump8("[boot task]open fail|path=" + wstring_to_string(path) + "|err=" + std::to_string(e) + "|");
    log_text(451, "json open fail");
    report_seed_write_error(kJsonKind, wait_ms, url, server, seconds, e, m_pair.hash.to_hex());
    return -1;
  }
  // The backup keeps the check characters: a delivery of 1040 bytes gives 1000 in the ".json" file
  // and all 1040 here.
  write_seed_file(path + L"_backup", data, static_cast<size_t>(length));
  m_json_ok = true;
  m_json_answer = path;
  if (m_json_only || (m_seed_ok && !m_seed_only))
    m_done = true;
  if (m_grid)
    m_grid->set_source_state(kJsonKind, true);

  json_flat_map flat;
  json_flatten_text(std::string(data, body), flat);
  auto& container = CVmTaskContainer::instance();
  // Flattened keys are paths from the root, so {"ret":{"mid":"SHOW"}} is found as ".ret.mid". A
  // description without that key also goes on to the import below.
  auto mid = flat.find(".ret.mid");
  if (mid != flat.end() && container.find_task(peer_from_text(mid->second)) != nullptr)
    return 0;
  dump8("[boot task]create father task by boot task|");
  VM::peer father_id;
  // The name in the form the description sub-task imports a father with
  // (json_ret_name: ".ret.name" after a "\"): a father made on either road
  // then has the same name and so the same full name.
  container.import_father_file(path, json_ret_name(data, body), father_id);
  return 0;
}

void CVmBootTask::on_timer() {
  if (m_finished)
    return;
  // Tested before the age, so a boot whose files are complete succeeds even when this step runs
  // after the deadline.
  if (m_done) {
    dump8("[boot task]task ok|tick=" + std::to_string(now_ms()) + "|");
    refresh_task_rate_limits();
    answer(0);
    log_text(403, "boot do run ok");
    post_end();
    m_finished = true;
    return;
  }
  if (age_ms() < kTimeoutMs)
    return;
  fail();
  m_finished = true;
}

// Chooses the time-out answer. A description-only boot, or one lacking its metafile, answers -1; a
// metafile without its description still answers 0, with an empty second path. The failure flags
// set here decide what destroy_downloader reports.
void CVmBootTask::fail() {
  refresh_task_rate_limits();
  if (m_json_only) {
    answer(-1);
    m_json_failed = true;
  } else if (m_seed_only || !m_seed_ok) {
    dump8("[boot task]task fail|");
    log_text(403, "task fail");
    answer(-1);
    m_seed_failed = true;
    if (!m_seed_only && !m_json_ok)
      m_json_failed = true;
  } else {
    dump8("[boot task] json fail but vmp ok|");
    log_text(403, "vmp ok json fail");
    answer(0);
    m_json_failed = true;
  }
  post_end();
}

void CVmBootTask::answer(int32_t result) {
  auto record = std::make_unique<message::message_param>();
  record->hash = m_pair.hash;
  record->value = result;
  record->first_text = m_seed_answer;
  record->second_text = m_json_answer;
  post_record(CVmMessagePump::kUIResults, kAnswerId, std::move(record));
}

void CVmBootTask::post_end() { post_to_message_pump(CVmMessagePump::kUIRequests, kEndId, nullptr); }

// Both time-out queries need the live grid, so they come before it is halted and released. A
// second call finds no grid and does nothing.
void CVmBootTask::destroy_downloader() {
  if (!m_grid)
    return;
  if (m_json_failed) {
    const int32_t last_error = m_grid->get_small_file_timeout_info(kJsonTimeoutKind, kTimeoutInfoMode);
    report_seed_timeout(kJsonKind, m_json_url, url_host_address(m_json_url), kReportSeconds, last_error,
                        m_pair.hash.to_hex());
  }
  if (m_seed_failed) {
    const int32_t last_error = m_grid->get_small_file_timeout_info(kSeedTimeoutKind, kTimeoutInfoMode);
    report_seed_timeout(kSeedKind, m_vmp_url, url_host_address(m_vmp_url), kReportSeconds, last_error,
                        m_pair.hash.to_hex());
  }
  dump8("[boot task] destroy donwloader|");
  m_grid->leave_trackers();
  m_grid->halt();
  m_grid.reset();
  // The duration runs up to this teardown, not to the arrival of the metafile.
  if (m_seed_ok)
    CVmTaskContainer::instance().set_boot_cost(m_pair.hash, age_ms());
}
