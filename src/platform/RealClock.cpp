/*
 * Runs timer callbacks on one background thread, sleeping until the earliest deadline in the
 * timeline. schedule() and cancel() edit the timeline under the mutex that run() holds except
 * while it waits or is inside a callback. Callbacks can therefore schedule or cancel timers
 * themselves.
 */
#include "platform/RealClock.h"

#include "platform/PlatformLog.h"

#include <exception>

namespace platform {

RealClock::~RealClock() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the mutex so that run() cannot miss it between testing the flag and starting to
    // wait.
    m_stopping = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
}

TimePoint RealClock::now() const { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }

foundation::Date RealClock::wall_now() const {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return foundation::Date{std::chrono::duration<double>(since).count()};
}

Clock::TimerId RealClock::schedule(TimePoint deadline, Callback callback) {
  std::lock_guard lock(m_mutex);
  const TimerId id = m_timeline.add(deadline, std::move(callback));
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  // The new deadline may be earlier than the one being waited for, so the thread must look again.
  m_cv.notify_all();
  return id;
}

void RealClock::cancel(TimerId id) {
  std::lock_guard lock(m_mutex);
  m_timeline.remove(id);
}

void RealClock::run() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (auto callback = m_timeline.pop_due(now())) {
      lock.unlock();
      try {
        (*callback)();
      } catch (const std::exception& e) {
        PlatformLog::write(std::string("clock callback threw: ") + e.what());
      } catch (...) {
        PlatformLog::write("clock callback threw an unknown exception");
      }
      lock.lock();
      // Looks for another due callback before sleeping.
      continue;
    }
    if (auto next = m_timeline.earliest())
      m_cv.wait_until(lock, *next);
    else
      m_cv.wait(lock);
  }
}

} // namespace platform
