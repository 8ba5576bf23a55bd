#pragma once
// Tasks stopped because their storage cannot be written. Piece storage (a
// piece the data files refused) and the task's control data (a control file
// that could not be saved) note the task from any thread; the pool thread's
// container step (CVmBootTaskTimer) then stops a running task with the
// error code in its answer and a report line, and every kRetryMs on the
// kernel clock probes the storage again: a piece-sized write into the data
// folder and a full save of the control file. When both go through, the
// error is cleared and a task that was running is started again; one the
// user started, paused or removed meanwhile is forgotten.
//
// Nothing is marked stored for a piece that was not written, so the control
// file never claims more than the data files hold; pieces written while the
// control file could not be saved are found again by the check on load
// (the data files' fingerprint no longer matches).
//
// A metafile the task was sent but could not store stops nothing: the task
// runs on, the metafile step has answered -1 with its write report and the
// download stays awaited. Its control folder is probed every kRetryMs the
// same way (a control-file save); once it takes writes, a task still
// running and still without its metafile has its grid's links made anew,
// so that its sources are asked for the metafile again.

#include <cstdint>
#include <map>
#include <mutex>

#include "kernel/common/VmPeer.h"

class ITaskForApp;
class CVmTaskControlData;

class CVmStorageRetry {
public:
  static constexpr int64_t kRetryMs = 5000;
  // kSeedFiles: the metafile a task was sent, kept in the control folder
  // with the control file, whose save is the probe for both. Such a task is
  // not stopped (above).
  enum class Where : int32_t { kDataFiles = 0, kControlFile = 1, kSeedFiles = 2 };

  static CVmStorageRetry& instance();

  // Any thread. error_code: 3 full disk, 4 another write error. A metafile
  // noted for a task already noted otherwise changes nothing: that task's
  // start again links its sources anew.
  void note(const VM::peer& hash, int32_t error_code, Where where);
  // The task error for a failed write's error number: 3 for a full disk
  // (or quota), else 4.
  static int32_t error_code_of(int error_number);
  // Pool thread: stops newly noted tasks and retries the due ones.
  void run();
  // Whether the task is stopped (or about to be) for storage, or waits for
  // its control folder to take its metafile.
  bool is_waiting(const VM::peer& hash) const;
  // Tests: forgets every entry (test-only library vm_kernel_task_testing).
  void reset_for_tests();

  // The control data of a virtual or entity task; null for other kinds.
  static CVmTaskControlData* control_of(ITaskForApp& task);

private:
  struct Entry {
    int32_t code = 0;
    Where where = Where::kDataFiles;
    bool halted = false;   // stopped by us; probing from now on
    bool resume = false;   // it was running: start it again
    int64_t next_probe_ms = 0;
  };
  void halt(ITaskForApp& task, const VM::peer& hash, Entry& e);
  bool probe(ITaskForApp& task, const VM::peer& hash, Entry& e);
  // A metafile's entry: true when it is done with.
  bool seed_step(ITaskForApp& task, Entry& e, int64_t now);

  mutable std::mutex m_mutex;
  std::map<VM::peer, Entry> m_entries;  // guarded by m_mutex
};
