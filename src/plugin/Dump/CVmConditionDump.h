#pragma once
// The condition dump: the kernel's second diagnostic channel, tracing single
// components. 31 categories (0 to 30), each switched by one configuration
// item (206 + category) read once by start(). A dumped line goes at once to
// standard output and, through the dump's thread (100 ms passes, at most 100
// lines each), to "VelmorinService.diagnose" in the kernel home directory.
// With no category on there is no thread and no file.
//
// Thread: enabled() and write() from any thread; start() once from the kernel
// start before any service runs. Tests call run_pass() instead of a thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/Dump/CVmLogWriter.h"
#include "plugin/Dump/VmConfigItems.h"

class CVmConditionDump {
public:
  static constexpr int kCategoryCount = 31;
  static constexpr int kFirstItem = config_item::kFirstDumpSwitch.id;
  static constexpr int64_t kPassMs = 100;
  static constexpr size_t kMaxWaiting = 5000;
  static constexpr size_t kLinesPerPass = 100;
  static constexpr int kLinePriority = 7;
  static constexpr const char* kFileName = "VelmorinService.diagnose";
  static constexpr const char* kLoggerName = "debugdump";

  // kManual starts the dump without its thread; a test drives run_pass().
  enum class ThreadMode { kThread, kManual };

  // Created on first use; destroyed (and stopped) by destroy_instance() or
  // at process exit.
  static CVmConditionDump& instance();
  // REQUIRES: no other thread is inside the dump.
  static void destroy_instance();

  // Tag written before a category's lines; empty outside 0 to 30.
  static std::string tag(int category);

  CVmConditionDump() = default;
  virtual ~CVmConditionDump();
  CVmConditionDump(const CVmConditionDump&) = delete;
  CVmConditionDump& operator=(const CVmConditionDump&) = delete;

  // Reads the switches; when any is on, opens the file and (kThread) starts
  // the thread. Later calls change nothing. Returns 0.
  int start(ThreadMode mode = ThreadMode::kThread);
  bool enabled(int category) const;
  // Writes "tag:texttime=ms|" to standard output and queues it for the file.
  // Does not test the switch; a category outside 0 to 30 writes nothing.
  void write(int category, const std::string& text);
  // One pass of the thread body after its sleep.
  void run_pass();

  bool running() const { return !m_stopped.load(); }
  bool has_thread() const { return m_has_thread.load(); }

private:
  void run();
  void stop();

  std::mutex m_start_mutex;               // serialises start() and stop()
  std::unique_ptr<CVmLogWriter> m_writer; // set by start() before the thread
  std::thread m_thread;                   // guarded by m_start_mutex
  std::atomic<bool> m_has_thread{false};
  std::atomic<bool> m_stopped{true};
  // Written only by start(), before any service runs.
  std::array<std::atomic<bool>, kCategoryCount> m_switches{};

  std::mutex m_mutex;
  std::list<std::string> m_pending; // guarded by m_mutex

  std::list<std::string> m_batch; // owned by the dump's thread
};
