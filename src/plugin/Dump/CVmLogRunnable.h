#pragma once
// The log channel's writer thread body. Writers on any thread queue messages
// with push(); the channel's thread calls run(), which every 500 ms of the
// kernel clock takes the queued messages over and appends at most 500 of them
// to "VelmorinService.log" as "id|text|time" lines. Above 5000 waiting
// messages a list is dropped and replaced by one overflow line.
//
// Construction (on the starting thread) opens the log in `home_dir`: the
// previous run's log is kept as "PreviousVelmorinService.log" when item 238
// "enable_log_upload" is set, and then offered for upload 30 s or more later,
// once item 251 "record_mobile_net_type" reads 1.
//
// Tests call run_pass() directly instead of running the thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/VmTimer.h"
#include "plugin/Dump/CVmLogWriter.h"

// One queued message.
struct log_data {
  int32_t id = 0;
  int32_t time = 0; // kernel milliseconds at the write
  std::string text;
};

class CVmLogRunnable {
public:
  static constexpr int64_t kPassMs = 500;
  static constexpr size_t kMaxWaiting = 5000;
  static constexpr size_t kLinesPerPass = 500;
  static constexpr double kUploadDelaySeconds = 30.0;
  static constexpr int32_t kOverflowId = 1499;
  enum class OverflowKind { kBatch = 1, kPending = 2 };

  static constexpr const char* kLogFileName = "VelmorinService.log";
  static constexpr const char* kPreviousLogFileName = "PreviousVelmorinService.log";
  static constexpr const char* kLoggerName = "logdump";

  explicit CVmLogRunnable(const std::string& home_dir);
  CVmLogRunnable(const CVmLogRunnable&) = delete;
  CVmLogRunnable& operator=(const CVmLogRunnable&) = delete;

  // Thread body: passes every kPassMs until stop(). Never throws.
  void run();
  // One pass of the thread body after its sleep. REQUIRES: the channel's
  // thread (or, in tests, the only thread touching the batch).
  void run_pass();

  // Queues a message when the writer exists and the runnable is running;
  // otherwise drops it. Any thread.
  void push(log_data data);

  bool running() const { return !m_stopped.load(); }
  // Marks the runnable running (before its thread starts) or stopped; a
  // stopped thread leaves run() within one clock step.
  void set_running(bool running) { m_stopped.store(!running); }
  void stop() { set_running(false); }

  void set_level(int level);
  // Called on the channel's thread when the previous log is due for upload.
  // REQUIRES: set before the thread starts.
  void set_upload_action(std::function<void()> action) { m_upload_action = std::move(action); }
  bool upload_pending() const { return m_upload_pending; }
  CVmLogWriter* writer() const { return m_writer.get(); }

private:
  void write_overflow(OverflowKind kind, size_t dropped);

  // Constant after construction.
  std::unique_ptr<CVmLogWriter> m_writer;
  std::function<void()> m_upload_action;

  std::atomic<bool> m_stopped{true};

  std::mutex m_mutex;
  std::list<log_data> m_pending; // guarded by m_mutex

  // Owned by the channel's thread.
  std::list<log_data> m_batch;
  VM::timer m_upload_timer;
  bool m_upload_pending = false;
};
