#pragma once
// CVmFileThread: the file-operation worker. Each pass runs the operation
// queue once, then the piece cache's periodic step, then sleeps 100 ms on
// the kernel clock (setting file_thread_pause_ms); stop() takes effect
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
  static void run_pass();

private:
  CVmFileThread() = default;
  ~CVmFileThread() { stop(); }

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

} // namespace FileSystem
