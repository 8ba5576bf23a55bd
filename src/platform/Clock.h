#pragma once
// The platform's one time source. The run loop's timers, dispatch `after`,
// timer sources and local notifications ask the installed clock for the time
// and hand it their deadlines; the clock calls each deadline's callback when
// its time comes, in deadline order (ties in scheduling order).
//
// Two back ends: RealClock (steady time, callbacks on the clock's own thread)
// and ManualClock (time moves only in advance(), which runs the callbacks on
// the advancing thread). Code that schedules asks is_manual() only to decide
// whether to wait for the work it hands to a queue (see dispatch::deliver).

#include "platform/Date.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// Converts seconds (as the application states intervals) to a Duration.
constexpr Duration seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

class Clock {
public:
  using TimerId = std::uint64_t;
  using Callback = std::function<void()>;

  virtual ~Clock() = default;

  // Monotonic time of this clock.
  virtual TimePoint now() const = 0;
  // Wall-clock time, moving with now().
  virtual foundation::Date wall_now() const = 0;
  // Calls `callback` once when now() reaches `deadline` (at once, on the next
  // firing opportunity, when it has passed). Never calls it from inside
  // schedule(). Returns an id for cancel(); ids are never 0.
  virtual TimerId schedule(TimePoint deadline, Callback callback) = 0;
  // Drops a scheduled callback; a no-op when it has run or was cancelled.
  virtual void cancel(TimerId id) = 0;
  virtual bool is_manual() const = 0;

  // The installed clock (a RealClock until a test installs another).
  static std::shared_ptr<Clock> current();
  // Installs `clock`; nullptr restores the real clock. Work scheduled on the
  // previous clock stays with it.
  static void install(std::shared_ptr<Clock> clock);
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
  explicit ScopedClock(std::shared_ptr<Clock> clock) : m_previous(Clock::current()) { Clock::install(std::move(clock)); }
  ~ScopedClock() { Clock::install(m_previous); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

private:
  std::shared_ptr<Clock> m_previous;
};

} // namespace platform
