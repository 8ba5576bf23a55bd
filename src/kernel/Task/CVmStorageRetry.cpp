#include "kernel/Task/CVmStorageRetry.h"

#include <cerrno>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/CVmVmpSubTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/fcb/VmStorageReport.h"

namespace {

constexpr int32_t kRunning = 1281;
constexpr int32_t kStopped = 1282;

std::string describe(int32_t code, CVmStorageRetry::Where where) {
  const std::string what =
      where == CVmStorageRetry::Where::kControlFile ? "its control file" : "its data files";
  return "cannot write " + what + (code == 3 ? " (disk full)" : " (write error)");
}

std::string name_of(ITaskForApp& task, const VM::peer& hash) {
  return hash.to_hex() + " \"" + wstring_to_string(task.get_name()) + "\"";
}

} // namespace

CVmStorageRetry& CVmStorageRetry::instance() {
  static CVmStorageRetry* retry = new CVmStorageRetry(); // outlives the pool thread
  return *retry;
}

CVmTaskControlData* CVmStorageRetry::control_of(ITaskForApp& task) {
  // The control data object itself is no operation of the task's faces (they
  // hand out its bitfields and values one by one); only the two kinds that
  // keep one can give it.
  if (auto* v = dynamic_cast<CVmVirtualTask*>(&task))
    return v->control_data();
  if (auto* e = dynamic_cast<CVmEntityTask*>(&task))
    return e->entity().control();
  return nullptr;
}

void CVmStorageRetry::note(const VM::peer& hash, int32_t error_code, Where where) {
  std::lock_guard lock(m_mutex);
  auto [it, added] = m_entries.try_emplace(hash);
  if (where == Where::kSeedFiles && !added) return;
  if (added || !it->second.halted) {
    it->second.code = error_code;
    it->second.where = where;
  }
}

int32_t CVmStorageRetry::error_code_of(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT ? 3 : 4;
}

bool CVmStorageRetry::is_waiting(const VM::peer& hash) const {
  std::lock_guard lock(m_mutex);
  return m_entries.count(hash) != 0;
}

void CVmStorageRetry::halt(ITaskForApp& task, const VM::peer& hash, Entry& e) {
  e.halted = true;
  e.resume = task.get_state() == kRunning;
  e.next_probe_ms = now_ms() + kRetryMs;
  if (e.resume)
    task.stop();
  task.set_last_error(e.code);
  FileSystem::storage_report("task " + name_of(task, hash) + " " + (e.resume ? "stopped" : "held") + ": " +
                             describe(e.code, e.where) + "; nothing more is marked stored, retrying every " +
                             std::to_string(kRetryMs / 1000) + " s");
}

// The link that sent the metafile is not asked for it again (a media server
// pushes it once per link, and that link's metafile wish is then spent), and
// no other source may hold it: the task would wait at 0 per mille for good,
// even after the user freed its folder (the on-demand end-to-end case
// AFullHomeFolderBeforeTheMetafileIsReportedAndOnceFreedTheFilmFinishes).
// Once the folder takes writes, its grid's links are made anew; the task's
// own state is not touched.
bool CVmStorageRetry::seed_step(ITaskForApp& task, Entry& e, int64_t now) {
  auto* v = dynamic_cast<CVmVirtualTask*>(&task);
  // Done with when the metafile came from elsewhere meanwhile, or when the
  // user stopped or paused the task: its start links anew.
  if (v == nullptr || v->vmp_subtask() == nullptr || v->vmp_subtask()->is_done() ||
      task.get_state() != kRunning)
    return true;
  if (e.next_probe_ms == 0) {
    e.next_probe_ms = now + kRetryMs;
    return false;
  }
  if (now < e.next_probe_ms) return false;
  if (CVmTaskControlData* control = v->control_data();
      control != nullptr && control->save_all() != 0) {
    e.next_probe_ms = now + kRetryMs;
    return false;
  }
  if (IPeers* grid = task.get_peers(); grid != nullptr && grid->get_pool_state() == kRunning) {
    grid->halt();
    grid->resume(true);
  }
  return true;
}

bool CVmStorageRetry::probe(ITaskForApp& task, const VM::peer& hash, Entry& e) {
  int32_t rc = file_system_probe_write(hash);
  if (rc > 0) {
    e.code = rc;
    e.where = Where::kDataFiles;
    return false;
  }
  if (CVmTaskControlData* control = control_of(task)) {
    if (control->save_all() != 0) {
      e.code = control->save_error() != 0 ? control->save_error() : 5;
      e.where = Where::kControlFile;
      return false;
    }
  }
  return true;
}

void CVmStorageRetry::run() {
  std::vector<std::pair<VM::peer, Entry>> work;
  {
    std::lock_guard lock(m_mutex);
    work.assign(m_entries.begin(), m_entries.end());
  }
  if (work.empty())
    return;
  const int64_t now = now_ms();
  auto& container = CVmTaskContainer::instance();
  for (auto& [hash, e] : work) {
    auto task = container.find_task_shared(hash);
    bool forget = !task;
    if (task && e.where == Where::kSeedFiles) {
      forget = seed_step(*task, e, now);
    } else if (task && !e.halted) {
      halt(*task, hash, e);
    } else if (task && e.resume && task->get_state() != kStopped) {
      forget = true; // the user started or paused it meanwhile
    } else if (task && now >= e.next_probe_ms) {
      if (probe(*task, hash, e)) {
        task->set_last_error(0);
        if (e.resume)
          task->start(kRunning);
        FileSystem::storage_report("task " + name_of(*task, hash) + ": storage writable again, " +
                                   (e.resume ? "download resumed" : "control file saved"));
        forget = true;
      } else {
        task->set_last_error(e.code);
        e.next_probe_ms = now + kRetryMs;
      }
    }
    std::lock_guard lock(m_mutex);
    if (forget)
      m_entries.erase(hash);
    else
      m_entries[hash] = e;
  }
}
