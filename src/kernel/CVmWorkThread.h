#pragma once
// A thread that drives one CVmWorkItem through its steps (every 100 ms) until
// the item is done or the thread is stopped, then reports (id, item state) to
// the installed work-item sink. Owns its item.
//
// Lifecycle: constructed -> numbered and started by CVmWorkThreadContainer ->
// running -> finished (reported) -> removed by remove_work_thread, which
// stops (joins) it and deletes it with its item.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/CVmWorkItem.h"

// Receives (thread id, item state) on the finishing work thread. The start
// sequence installs one that posts message::workitem to the message pump.
// REQUIRES: the sink does not call remove_work_thread for the calling thread
// synchronously (that would join the thread from itself).
using WorkItemSink = std::function<void(int32_t id, int32_t state)>;
void set_work_item_sink(WorkItemSink sink);

class CVmWorkThread {
public:
  static constexpr int64_t kStepPauseMs = 100;

  // REQUIRES: item is not null.
  explicit CVmWorkThread(std::unique_ptr<CVmWorkItem> item);
  // Stops (joins) the thread and deletes the item.
  ~CVmWorkThread();
  CVmWorkThread(const CVmWorkThread&) = delete;
  CVmWorkThread& operator=(const CVmWorkThread&) = delete;

  // Starts the loop (once).
  void start();
  // Sets the stop flag, joins the thread, then deletes the item. The loop
  // still reports its end to the sink. REQUIRES: not called on the thread.
  void stop();

  void set_id(int32_t id) { m_id.store(id); }
  int32_t id() const { return m_id.load(); }
  // The item's state, or -1 once the item is gone.
  int32_t item_state() const;

private:
  void thread_main();

  std::atomic<bool> m_stop{false};
  std::atomic<int32_t> m_id{0};
  std::mutex m_mutex; // guards m_thread and m_item's lifetime
  std::thread m_thread;
  std::unique_ptr<CVmWorkItem> m_item;
};
