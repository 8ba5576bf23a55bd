/*
 * Holds time as a plain value that only advance changes, and derives the wall clock from it so
 * that both move together. Callbacks wait in the timeline; advance takes them out one at a time
 * and runs them with the mutex released.
 */
#include "platform/ManualClock.h"

#include "platform/PlatformLog.h"

#include <exception>

namespace platform {

ManualClock::ManualClock(TimePoint start, foundation::Date wall_start)
    : m_now(start), m_start(start), m_wall_start(wall_start) {}

TimePoint ManualClock::now() const {
  std::lock_guard lock(m_mutex);
  return m_now;
}

foundation::Date ManualClock::wall_now() const {
  std::lock_guard lock(m_mutex);
  // With a start of 1 h and a current time of 1 h 90 s, this gives the wall start plus 90 seconds.
  return m_wall_start.adding(std::chrono::duration<double>(m_now - m_start).count());
}

Clock::TimerId ManualClock::schedule(TimePoint deadline, Callback callback) {
  std::lock_guard lock(m_mutex);
  return m_timeline.add(deadline, std::move(callback));
}

void ManualClock::cancel(TimerId id) {
  std::lock_guard lock(m_mutex);
  m_timeline.remove(id);
}

void ManualClock::advance(Duration d) {
  std::unique_lock lock(m_mutex);
  // A negative step counts as zero. The target is fixed before any callback runs.
  const TimePoint target = m_now + (d > Duration::zero() ? d : Duration::zero());
  for (;;) {
    auto next = m_timeline.earliest();
    if (!next || *next > target) break;
    // An overdue deadline runs at the current time; time never steps back to it.
    if (*next > m_now) m_now = *next;
    auto callback = m_timeline.pop_due(m_now);
    // Callbacks may call now, schedule or cancel, which lock this same non-recursive mutex.
    lock.unlock();
    try {
      (*callback)();
    } catch (const std::exception& e) {
      PlatformLog::write(std::string("clock callback threw: ") + e.what());
    } catch (...) {
      PlatformLog::write("clock callback threw an unknown exception");
    }
    lock.lock();
  }
  // A callback may have called advance itself and already passed the target.
  if (target > m_now) m_now = target;
}

size_t ManualClock::pending() const {
  std::lock_guard lock(m_mutex);
  return m_timeline.size();
}

} // namespace platform
