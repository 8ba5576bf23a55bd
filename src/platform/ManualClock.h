#pragma once
// A clock that moves only when a test says so. advance(d) walks time forward
// through every deadline up to now + d in order: it sets now() to the
// deadline, runs the callback on the calling thread, and goes on, so a 1 s
// repeating timer fires ten times in advance(10 s), each at its own time. The
// platform's callbacks hand work to queues and, under a manual clock, wait
// until that work has run (pumping the main run loop when the test thread is
// the main thread), so when advance() returns everything due has happened.
// Nothing sleeps.

#include "platform/Clock.h"
#include "platform/Timeline.h"

#include <mutex>

namespace platform {

class ManualClock : public Clock {
public:
  // Time starts at `start` (monotonic) and `wall_start` (wall clock).
  explicit ManualClock(TimePoint start = TimePoint(std::chrono::hours(1)),
                       foundation::Date wall_start = foundation::Date{1420070400.0}); // 2015-01-01T00:00:00Z

  TimePoint now() const override;
  foundation::Date wall_now() const override;
  TimerId schedule(TimePoint deadline, Callback callback) override;
  void cancel(TimerId id) override;
  bool is_manual() const override { return true; }

  // Moves time forward by `d`, running every callback that falls due, in
  // order. Callbacks scheduled by callbacks run too when they fall inside
  // the window. REQUIRES: d >= 0.
  void advance(Duration d);
  void advance_seconds(double s) { advance(platform::seconds(s)); }
  // Runs callbacks whose deadline is already at or before now().
  void run_due() { advance(Duration::zero()); }
  // Number of callbacks waiting.
  size_t pending() const;

private:
  mutable std::mutex m_mutex;
  TimePoint m_now;                  // guarded by m_mutex
  const TimePoint m_start;          // constant after construction
  const foundation::Date m_wall_start; // constant after construction
  Timeline m_timeline;              // guarded by m_mutex
};

} // namespace platform
