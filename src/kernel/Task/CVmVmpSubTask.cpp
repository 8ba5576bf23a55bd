#include "kernel/Task/CVmVmpSubTask.h"

#include <cstring>
#include <memory>

#include "VM/VmTorrentParser.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/VmPreloadTask.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
void dump8(const std::string& text) {
  if (dump_enabled(8))
    dump_write(8, text);
}
void log452(const char* text) {
  if (log_enabled(452))
    log_write(452, text);
}
} // namespace

void CVmVmpSubTask::restart(const std::wstring& url) {
  m_url = url;
  m_done = false;
  m_report_armed = true;
  m_stopwatch.restart();
}

void CVmVmpSubTask::on_step() {
  if (m_done)
    return;
  IPeers* grid = m_owner ? m_owner->get_peers() : nullptr;
  if (!grid || grid->get_pool_state() != 1281) {
    m_stopwatch.restart();
    return;
  }
  if (m_stopwatch.elapsed() <= kTimeoutSeconds || !m_report_armed)
    return;
  m_report_armed = false;
  // The record carries no resolved address: the URL is not a host name.
  report_seed_timeout(0, m_url, 0, kTimeoutSeconds, 0, m_owner->get_hash().to_hex());
  if (log_enabled(421))
    log_write(421, "0|" + m_owner->get_hash().to_hex());
}

int32_t CVmVmpSubTask::on_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                               const std::wstring& url, uint32_t server) {
  dump8("[vmp subtask]check torrent file|length=" + std::to_string(length) + "|pt=" + std::to_string(wait_ms) +
        "|");
  if (m_done)
    return 0;
  std::string hash_hex = m_owner ? m_owner->get_hash().to_hex() : std::string();
  int32_t spent_ms = static_cast<int32_t>(m_stopwatch.elapsed_ms());
  if (log_enabled(405))
    log_write(405, wstring_to_string(path) + "|" + std::to_string(length) + "|" + std::to_string(wait_ms) + "|" +
                       hash_hex + "|" + std::to_string(spent_ms / 1000) + "|" + std::to_string(server));
  if (!data || length <= 0)
    return -1;
  const double seconds = spent_ms / 1000.0;
  report_seed_fetch_ok(0, wait_ms, url, server, seconds, hash_hex);
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || path.substr(dot + 1) != L"vmp")
    path += L"vmp";
  bool cycle = m_owner && m_owner->has_cycle_cache();
  if (!cycle) {
    if (int32_t e = write_seed_file(path, data, static_cast<size_t>(length)); e != 0) {
      dump8("[vmp subtask]open fail|path=" + wstring_to_string(path) + "|err=" + std::to_string(e) + "|");
      log452("vmp open fail");
      report_seed_write_error(0, wait_ms, path, server, seconds, e, hash_hex);
      // The task runs on and its download stays awaited, but the link that
      // sent the metafile is not asked for it again: the storage retry
      // links the task's sources anew once its control folder takes writes
      // (CVmStorageRetry::seed_step), or it would wait for good.
      if (m_owner)
        CVmStorageRetry::instance().note(m_owner->get_hash(), CVmStorageRetry::error_code_of(e),
                                         CVmStorageRetry::Where::kSeedFiles);
      return -1;
    }
  }
  std::unique_ptr<VM::torrent_file> torrent =
      cycle ? std::make_unique<VM::torrent_file>(reinterpret_cast<const uint8_t*>(data), length)
            : std::make_unique<VM::torrent_file>(path);
  // The metafile is the task's only when its info hash is the task's: any
  // other (a film's metafile with its name changed, say) would have the task
  // store another film, under another name, and take its pieces as good.
  // It is refused as an unusable metafile is.
  const bool foreign = torrent->is_valid() && m_owner != nullptr &&
                       std::memcmp(torrent->m_info_hash.data(), m_owner->get_hash().data(), VM::peer::size()) != 0;
  if (!torrent->is_valid() || foreign) {
    m_last_error = foreign ? kForeignMetafile : torrent->last_err();
    report_seed_check_fail(0, wait_ms, url, server, seconds, m_last_error, hash_hex);
    dump8("[boot task]check  fail|err=" + std::to_string(m_last_error) + "|");
    log452("check  vmp fail");
    if (!cycle)
      file_remove(path);
    return -1;
  }
  dump8("check torrent file OK|");
  log452("check vmp ok|");
  m_done = true;
  if (m_owner)
    if (IPeers* grid = m_owner->get_peers())
      grid->set_source_state(0, true);
  auto& container = CVmTaskContainer::instance();
  m_stored_path = container.get_contorl_path() + path_file_name(path);
  if (!m_owner)
    return 0;
  VM::peer hash = m_owner->get_hash();
  if (cycle) {
    file_system_set_cycle_cache_torrent(hash, data, length);
    if (m_owner->get_task_type() == task::kVirtualPreload)
      preload_take_seed(preload_task_info_instance(), hash, data, length);
  } else {
    if (m_stored_path != path)
      move_seed_file(path, m_stored_path);
    file_system_open_task_files(hash, m_stored_path, torrent.get());
    if (global_info().auto_start_tasks())
      container.open_task_files(m_owner, 0);
  }
  return 0;
}
