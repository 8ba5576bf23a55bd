#include "kernel/Task/VmStoredPieceCheck.h"

#include <algorithm>
#include <vector>

#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/IPeers.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/fcb/VmStorageReport.h"

bool check_stored_pieces_of(ITaskForApp& task, StoredPieceCheck mode, const std::string& why) {
  return CVmStoredPieceChecks::instance().start(task, mode, why);
}

CVmStoredPieceChecks& CVmStoredPieceChecks::instance() {
  static CVmStoredPieceChecks* checks = new CVmStoredPieceChecks(); // outlives the pool thread
  return *checks;
}

bool CVmStoredPieceChecks::start(ITaskForApp& task, StoredPieceCheck mode, const std::string& why) {
  CVmTaskControlData* control = CVmStorageRetry::control_of(task);
  if (!control)
    return false;
  const VM::peer hash = task.get_pairid()->hash;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_checks.find(hash);
    if (it != m_checks.end() && it->second.task == &task)
      return true;
    if (it != m_checks.end())
      m_checks.erase(it); // left by a task of the same hash that is gone
  }
  Check c;
  c.task = &task;
  c.mode = mode;
  c.why = why;
  // Read before the task starts: a check that waits for its metafile
  // begins when the task already runs.
  c.running_when_saved = control->get_state() == 1281;
  if (!file_system_has_metafile(hash))
    c.waiting = true;
  else if (!begin(task, hash, c))
    return false;
  std::lock_guard lock(m_mutex);
  c.order = ++m_order;
  m_checks[hash] = std::move(c);
  return true;
}

bool CVmStoredPieceChecks::begin(ITaskForApp& task, const VM::peer& hash, Check& c) {
  CVmTaskControlData* control = CVmStorageRetry::control_of(task);
  if (!control)
    return false;
  uint32_t recorded = 0;
  const bool trusted = control->data_stamp(recorded);
  const uint64_t stamp = file_system_get_data_stamp(hash);
  c.before = control->bitfield();
  const bool found = file_system_found_stored_data(hash);
  if (c.mode == StoredPieceCheck::kIfChanged) {
    if (trusted && recorded == IVpPersist::fold_stamp(stamp))
      return false;
    // Nothing recorded and no data files that held data before this
    // process made them (a task just added): nothing to check.
    if (c.before.set_count() == 0 && (stamp == 0 || !found))
      return false;
  }
  // A fingerprint of 0 was saved while a check ran (see
  // CVmFileQueue::begin_piece_check): one cut short by the kill runs whole.
  c.beyond_record_only = c.mode == StoredPieceCheck::kIfChanged && trusted && recorded != 0 &&
                           c.running_when_saved && !(c.waiting && c.before.set_count() == 0);
  c.reason =
      c.waiting && c.before.set_count() == 0 ? "its data files hold data from an earlier download"
      : !trusted && recorded == 0            ? "no fingerprint of its data files was recorded"
      : !trusted                             ? "its stored-piece record does not match its checksum"
      : c.beyond_record_only
          ? "the kernel stopped without stopping it, after writing pieces it had not recorded yet"
          : "its data files changed since the pieces were recorded";
  // Pieces beyond the record are looked for when files may hold them; a
  // task that took its metafile just now has only its record to check.
  c.pieces = c.waiting && !found ? c.before : CVpBitField(c.before.bit_total(), true);
  if (c.beyond_record_only) {
    for (uint32_t p = 0; p < c.pieces.bit_total(); ++p)
      if (c.before.test(p)) c.pieces.UnSet(p);
  }
  c.waiting = false;
  return file_system_begin_piece_check(hash) == 0;
}

bool CVmStoredPieceChecks::is_checking(const VM::peer& hash) const {
  std::lock_guard lock(m_mutex);
  return m_checks.count(hash) != 0;
}

uint32_t CVmStoredPieceChecks::remaining(const VM::peer& hash) const {
  std::lock_guard lock(m_mutex);
  auto it = m_checks.find(hash);
  return it == m_checks.end() || it->second.waiting ? 0 : it->second.before.bit_total() - it->second.next;
}

uint32_t CVmStoredPieceChecks::next_position(Check& c) {
  const uint32_t total = c.before.bit_total();
  for (;;) {
    if (c.cursor >= total) {
      c.phase = 1;
      c.cursor = 0;
    }
    const uint32_t p = c.cursor++;
    if (c.before.test(p) == (c.phase == 1)) {
      ++c.next;
      return p;
    }
  }
}

bool CVmStoredPieceChecks::step(ITaskForApp& task, const VM::peer& hash, Check& c, uint32_t p) {
  if (!c.pieces.test(p))
    return true;
  const int32_t rc = file_system_check_piece(hash, p);
  if (rc < 0)
    return false;
  CVmTaskControlData* control = CVmStorageRetry::control_of(task);
  if (!control)
    return false;
  if (rc == 1) {
    ++c.passed;
    if (!c.before.test(p)) {
      ++c.found;
      if (!control->has_piece(p))
        control->set_piece(p);
    }
  } else if (c.before.test(p)) {
    ++c.failed;
    // Cleared where the task keeps it too: the grid fetches it again.
    control->clear_piece(p);
    FileSystem::notify_piece_erased(hash, p, FileSystem::kDataVod);
  }
  return true;
}

void CVmStoredPieceChecks::run() {
  auto& container = CVmTaskContainer::instance();
  std::vector<std::pair<VM::peer, Check>> work;
  {
    std::lock_guard lock(m_mutex);
    work.assign(m_checks.begin(), m_checks.end());
  }
  std::sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  uint32_t budget = kPiecesPerPass;
  for (auto& [hash, c] : work) {
    auto task = container.find_task_shared(hash);
    bool keep = task && task.get() == c.task;
    bool done = false;
    if (keep && c.waiting) {
      // A waiting check costs one look a pass until storage has the metafile.
      if (file_system_has_metafile(hash) && !begin(*task, hash, c))
        keep = false;
    } else if (keep) {
      while (keep && c.next < c.before.bit_total()) {
        // Positions that need no read are passed over even when the budget
        // is spent, so a check whose last read came in this pass ends in it.
        const uint32_t next = c.next, cursor = c.cursor;
        const int phase = c.phase;
        const uint32_t p = next_position(c);
        const bool costs = c.pieces.test(p);
        if (costs && budget == 0) {
          c.next = next, c.cursor = cursor, c.phase = phase;
          break;
        }
        keep = step(*task, hash, c, p);
        if (costs)
          --budget;
      }
      done = keep && c.next >= c.before.bit_total();
      if (done)
        finish(*task, hash, c);
    }
    std::lock_guard lock(m_mutex);
    auto it = m_checks.find(hash);
    if (it == m_checks.end() || it->second.task != c.task)
      continue; // reset or replaced meanwhile
    if (!keep || done)
      m_checks.erase(it);
    else
      it->second = c;
  }
}

void CVmStoredPieceChecks::finish(ITaskForApp& task, const VM::peer& hash, const Check& c) {
  file_system_end_piece_check(hash);
  CVmTaskControlData* control = CVmStorageRetry::control_of(task);
  if (!control)
    return;
  control->set_data_stamp(file_system_get_data_stamp(hash));
  // A task that is not running learns its files and progress now; a running
  // one did at its start. Its grid, though, follows only the pieces it
  // fetches itself: it is told of the ones the check found or cleared.
  if (task.get_state() != 1281)
    task.check_files();
  else if (IPeers* grid = task.get_peers())
    grid->on_pieces_rechecked();
  const std::string name = "task " + hash.to_hex() + " \"" + wstring_to_string(task.get_name()) + "\"";
  if (c.beyond_record_only) {
    FileSystem::storage_report(
        name + ": " + c.reason + "; checked the pieces beyond the record: " +
        std::to_string(c.found) + " intact pieces found beyond the record were kept, " +
        std::to_string(c.before.set_count()) + " recorded pieces kept as recorded");
    return;
  }
  FileSystem::storage_report(name + ": " + c.reason + "; checked the data files: " + std::to_string(c.failed) +
                             " of " + std::to_string(c.before.set_count()) +
                             " recorded pieces failed their check and will be fetched again, " +
                             std::to_string(c.found) + " intact pieces found beyond the record were kept");
}
