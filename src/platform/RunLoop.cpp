/*
 * Runs the main thread's work in passes and sleeps between them. Other threads append under the
 * mutex and notify; run_pass() takes work out under the mutex but runs it unlocked, so work may
 * enqueue more. run_until() repeats passes until its condition holds or a stop is requested.
 * Delayed performs are one-shot timers held in m_timers.
 */
#include "platform/RunLoop.h"

#include "platform/PlatformLog.h"
#include "platform/Timer.h"

#include <exception>
#include <vector>

namespace platform::runloop {
namespace {

// Contains exceptions, so one failing item does not end the pass.
void run_guarded(RunLoop::Work& work) {
  try {
    work();
  } catch (const std::exception& e) {
    PlatformLog::write(std::string("main run loop: work threw: ") + e.what());
  } catch (...) {
    PlatformLog::write("main run loop: work threw an unknown exception");
  }
}

} // namespace

RunLoop& RunLoop::main() {
  static auto* loop = new RunLoop();
  return *loop;
}

void RunLoop::bind_to_current_thread() {
  std::lock_guard lock(m_mutex);
  m_main_thread = std::this_thread::get_id();
}

bool RunLoop::is_main_thread() const {
  std::lock_guard lock(m_mutex);
  return m_main_thread == std::this_thread::get_id();
}

void RunLoop::enqueue(Work work) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
  }
  m_cv.notify_all();
}

void RunLoop::perform_next_pass(Work work) {
  {
    std::lock_guard lock(m_mutex);
    m_next_pass.push_back(std::move(work));
  }
  m_cv.notify_all();
}

bool RunLoop::run_pass() {
  std::deque<Work> next_pass;
  size_t queued = 0;
  {
    std::lock_guard lock(m_mutex);
    // If no thread was bound beforehand, the one running the first pass becomes the main thread.
    if (m_main_thread == std::thread::id()) m_main_thread = std::this_thread::get_id();
    next_pass.swap(m_next_pass);
    // Fixing the count here bounds the pass: with two items queued, a third added by the first
    // waits for the next pass.
    queued = m_queue.size();
  }
  bool ran = !next_pass.empty();
  for (auto& work : next_pass) run_guarded(work);
  for (size_t i = 0; i < queued; ++i) {
    Work work;
    {
      std::lock_guard lock(m_mutex);
      // Work that runs the loop itself may already have drained the queue.
      if (m_queue.empty()) break;
      work = std::move(m_queue.front());
      m_queue.pop_front();
    }
    ran = true;
    run_guarded(work);
  }
  return ran;
}

size_t RunLoop::run_until_idle() {
  size_t passes = 0;
  while (run_pass()) ++passes;
  return passes;
}

bool RunLoop::has_work_locked() const { return !m_queue.empty() || !m_next_pass.empty(); }

bool RunLoop::run_until(const std::function<bool()>& done) {
  for (;;) {
    if (done()) return true;
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) {
        // A stop is used up by the call it ends, so the loop can be run again.
        m_stop = false;
        return false;
      }
    }
    if (run_pass()) continue;
    std::unique_lock lock(m_mutex);
    if (m_stop) continue;
    // m_woken lets wake() end the wait with no work queued, so that done() is tested again.
    m_cv.wait(lock, [&] { return m_woken || m_stop || has_work_locked(); });
    m_woken = false;
  }
}

void RunLoop::run() { run_until([] { return false; }); }

void RunLoop::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_cv.notify_all();
}

void RunLoop::wake() {
  {
    std::lock_guard lock(m_mutex);
    m_woken = true;
  }
  m_cv.notify_all();
}

void RunLoop::perform_after(Duration delay, const void* target, Work work) {
  auto timer = std::shared_ptr<Timer>(
      new Timer(delay, Repeat::kOnce, [work = std::move(work)](Timer&) { work(); }, target));
  // Held in m_timers so that the timer outlives this function.
  retain(timer);
  std::lock_guard lock(timer->m_mutex);
  timer->m_fire_date = Clock::current()->now() + delay;
  timer->arm_locked();
}

// Matches any retained timer with this target. Invalidation happens after unlocking, since
// release() needs the same mutex.
void RunLoop::cancel_performs(const void* target) {
  std::vector<std::shared_ptr<Timer>> matching;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& t : m_timers)
      if (t->target() == target) matching.push_back(t);
  }
  for (auto& t : matching) t->invalidate();
}

size_t RunLoop::pending() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size() + m_next_pass.size();
}

void RunLoop::retain(std::shared_ptr<Timer> timer) {
  std::lock_guard lock(m_mutex);
  m_timers.insert(std::move(timer));
}

void RunLoop::release(const Timer* timer) {
  std::shared_ptr<Timer> dropped; // destroyed outside the lock
  // Must stay declared after `dropped`: locals are destroyed in reverse order, so the mutex is
  // released first.
  std::lock_guard lock(m_mutex);
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->get() == timer) {
      dropped = *it;
      m_timers.erase(it);
      break;
    }
  }
}

} // namespace platform::runloop
