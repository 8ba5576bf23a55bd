#pragma once
// CVmMp4ParserThread: runs MP4 operations (information query, download
// position by play time) one at a time. Posts wake it; an operation that
// asks to run again is re-run every 100 ms; with nothing to run it waits
// for the next post. Posting and cancelling from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/fcb/CVmFileOp.h"

namespace FileSystem {

class CVmMp4ParserThread {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmMp4ParserThread* instance();
  // Starts the worker thread; 0.
  int32_t start();
  // Stops and joins the thread and deletes the singleton (queued operations
  // are dropped unrun).
  static void stop();

  void push_op(std::unique_ptr<CVmFileOp> op);
  // Drops the first not-yet-started operation of `type`.
  void cancel(int32_t type);
  // One pass of the loop body without waiting (tests).
  void run_pass();
  size_t queued();

private:
  CVmMp4ParserThread() = default;
  ~CVmMp4ParserThread();
  void loop();

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::recursive_mutex m_mutex;
  std::condition_variable_any m_wake;
  bool m_signalled = false;                          // guarded by m_mutex
  std::list<std::unique_ptr<CVmFileOp>> m_incoming;  // guarded by m_mutex
  std::list<std::unique_ptr<CVmFileOp>> m_work;      // the thread only
};

} // namespace FileSystem
