#pragma once
// CVmFileOpQueue: the file thread's operations. Posting appends to an
// incoming list under the mutex; run_pass() moves the incoming list to the
// end of the work list and executes each operation once, in order, without
// the lock (posting never waits for a running operation). Posting from any
// thread; run_pass on the file thread (or a test) only.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "kernel/fcb/CVmFileOp.h"

namespace FileSystem {

class CVmFileOpQueue {
public:
  static CVmFileOpQueue& instance();
  // Drops every queued operation without running it (kernel stop).
  static void release();

  // Queues an operation for the file thread's next pass.
  int32_t push(std::unique_ptr<CVmFileOp> op);
  // Runs the queued operations; the number that finished.
  int32_t run_pass();
  size_t size();

private:
  CVmFileOpQueue() = default;

  std::recursive_mutex m_mutex;
  std::list<std::unique_ptr<CVmFileOp>> m_incoming;  // guarded by m_mutex
  std::list<std::unique_ptr<CVmFileOp>> m_work;      // run_pass's thread only
};

// The factory: builds an operation and queues it on its thread; 0 (also
// when the type is unknown and nothing is made).
class CVmFileOpFactory {
public:
  static CVmFileOpFactory& instance();
  int32_t create_operation(int32_t type, std::unique_ptr<CVmFileOpConfiguration> config);
};

} // namespace FileSystem
