#pragma once
// CVmFileThread: the file-operation worker. Each pass runs the operation
// queue once, then the piece cache's periodic step, then sleeps 100 ms on
// the kernel clock (setting file_thread_pause_ms), a sleep that a queued
// operation ends when file_thread_wake_on_work is on; stop() takes effect
// after at most one pass.

#include <atomic>
#include <cstdint>
#include <thread>

namespace FileSystem {

class CVmFileThread {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmFileThread* instance();
  // Destroys the object (joins a thread still running); kernel stop.
  static void release();
  // Starts the worker thread; 0.
  int32_t start();
  // Sets the stop flag and joins the worker thread.
  void stop();
  // One pass: operation queue, then the piece cache's step (tests, tools).
  // A pass that finished an operation wakes the pool thread.
  static void run_pass();
  // Ends the worker's pause when waking is on (any thread).
  static void wake();

private:
  CVmFileThread() = default;
  ~CVmFileThread() { stop(); }

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

} // namespace FileSystem
