#pragma once
// The process's log channel: the gate (fixed priority per message id against
// the level, item 240 "upload_log_priority"), the write count and the
// channel's runnable with its thread. Reached through instance(); the free
// functions of plugin/Dump/VmLog.h call it.
//
// Closed until start(): before that, and when the thread could not start,
// enabled() answers false and write() drops its message.
//
// Thread: enabled(), write(), set_level() and write_count() from any thread;
// start() from the kernel start (serialised by the manager's mutex).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/Dump/CVmLogRunnable.h"

class CVmLogManager {
public:
  static constexpr int kMaxId = 1500;
  static constexpr int kDefaultPriority = 7;
  static constexpr int kLevelAtStart = 3;

  // kManual starts the channel without its thread; a test then drives the
  // runnable's passes itself.
  enum class ThreadMode { kThread, kManual };

  // Created on first use; lives until destroy_instance() or process exit.
  static CVmLogManager& instance();
  // Stops the channel's thread and releases the manager (tests; process
  // exit does the same). REQUIRES: no other thread is inside the manager.
  static void destroy_instance();

  ~CVmLogManager();
  CVmLogManager(const CVmLogManager&) = delete;
  CVmLogManager& operator=(const CVmLogManager&) = delete;

  // Fixed priority of a message id; kDefaultPriority outside 0 to kMaxId.
  static int priority(int id);

  bool enabled(int id) const;
  void write(int id, const std::string& text);
  // Opens the log file (first call) and starts the thread; 1 when the
  // channel was running already, else 0.
  int start(ThreadMode mode = ThreadMode::kThread);
  // New level for the gate and the file; the update merge calls it for
  // item 240 after refreshing the bound level.
  void set_level(int level);
  int level() const { return m_level.load(std::memory_order_relaxed); }
  // Messages handed to the runnable in this run.
  uint32_t write_count() const { return m_write_count.load(std::memory_order_relaxed); }
  // The runnable, null until start() (tests drive its passes).
  CVmLogRunnable* runnable() const { return m_live.load(std::memory_order_acquire); }

private:
  CVmLogManager();
  void upload_previous_log();

  std::mutex m_mutex;                           // serialises start() and the shutdown
  std::unique_ptr<CVmLogRunnable> m_runnable;   // guarded by m_mutex
  std::thread m_thread;                         // guarded by m_mutex
  std::atomic<CVmLogRunnable*> m_live{nullptr}; // m_runnable once published

  std::atomic<uint32_t> m_write_count{0};
  // Bound to item 240, so the configuration store's merges refresh it.
  std::atomic<int> m_level{kDefaultPriority};
};
