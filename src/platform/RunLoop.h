#pragma once
// The main run loop: the one place where main-thread work runs. Each pass
// runs the "next pass" calls queued before it, then the main-queue blocks
// queued before it (run-loop timers and delayed performs arrive as main-queue
// blocks, handed over by the clock at their fire date). Work queued during a
// pass waits for the next one, so a pass always ends.
//
// The thread that first runs a pass (or calls bind_to_current_thread) is the
// main thread. A test drives the loop itself: run_pass() and
// run_until_idle() never wait; under a ManualClock, advance() pumps it too.

#include "platform/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace platform::runloop {

class Timer;

class RunLoop {
public:
  using Work = std::function<void()>;

  // The main run loop (one per process, never destroyed).
  static RunLoop& main();

  // Makes the calling thread the main thread.
  void bind_to_current_thread();
  bool is_main_thread() const;

  // Queues a main-queue block. Any thread.
  void enqueue(Work work);
  // Queues a call for the next pass (delayed performs with no delay). Any thread.
  void perform_next_pass(Work work);

  // One pass (see above); true when it ran anything. REQUIRES: main thread
  // (binds the caller when no thread is bound yet).
  bool run_pass();
  // Runs passes until one finds nothing to do; returns the number of passes
  // that ran work. Does not move the clock.
  size_t run_until_idle();
  // Runs passes, waiting for work between them, until `done()` answers true
  // or `stop()` is called; false when stopped first. REQUIRES: main thread.
  bool run_until(const std::function<bool()>& done);
  // Runs until stop(). REQUIRES: main thread.
  void run();
  // Makes run() / run_until() return after the current pass. Any thread.
  void stop();
  // Wakes a waiting run()/run_until() so that it re-checks its condition.
  void wake();

  // Delayed perform: runs `work` on the main thread after `delay`, tagged
  // with `target` so cancel_performs(target) can drop it first. Any thread.
  void perform_after(Duration delay, const void* target, Work work);
  // Cancels every pending delayed perform tagged with `target`.
  void cancel_performs(const void* target);

  // Number of main-queue blocks and next-pass calls waiting.
  size_t pending() const;

private:
  friend class Timer;
  RunLoop() = default;

  // The loop keeps scheduled timers alive until they are invalidated.
  void retain(std::shared_ptr<Timer> timer);
  void release(const Timer* timer);
  bool has_work_locked() const;

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Work> m_queue;        // guarded by m_mutex
  std::deque<Work> m_next_pass;    // guarded by m_mutex
  std::set<std::shared_ptr<Timer>> m_timers; // guarded by m_mutex
  std::thread::id m_main_thread;   // guarded by m_mutex
  bool m_stop = false;             // guarded by m_mutex
  bool m_woken = false;            // guarded by m_mutex
};

} // namespace platform::runloop
