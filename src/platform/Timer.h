#pragma once
// A run-loop timer: calls its handler on the main thread at its fire date,
// once or every `interval`. The main run loop keeps a scheduled timer alive
// until it is invalidated (a one-shot timer invalidates itself after firing),
// so handlers should capture their owner weakly and owners invalidate their
// timers when they go.
//
// Pausing and resuming as the application does it: set_fire_date to
// distant_future() stops the firings, set_fire_date to distant_past() (or any
// passed date) fires at the next opportunity and resumes the interval from
// then. Methods are meant for the main thread; they are safe from any.

#include "platform/Clock.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::runloop {

enum class Repeat { kOnce, kRepeating };

class Timer : public std::enable_shared_from_this<Timer> {
public:
  using Handler = std::function<void(Timer&)>;

  // Creates a timer that first fires `interval` from now and schedules it on
  // the main run loop. A repeating interval at or below zero counts as 0.1 ms.
  static std::shared_ptr<Timer> scheduled(Duration interval, Repeat repeat, Handler handler);
  static std::shared_ptr<Timer> scheduled_seconds(double interval, Repeat repeat, Handler handler) {
    return scheduled(seconds(interval), repeat, std::move(handler));
  }

  ~Timer();

  // Stops the timer for good and drops its handler.
  void invalidate();
  bool is_valid() const;
  // Runs the handler now, without changing the schedule (a one-shot timer is
  // then invalidated).
  void fire();

  TimePoint fire_date() const;
  void set_fire_date(TimePoint date);
  Duration interval() const { return m_interval; }
  bool repeats() const { return m_repeat == Repeat::kRepeating; }

  // Far enough ahead that a timer set to it never fires; far enough back that
  // one set to it fires at once.
  static TimePoint distant_future();
  static TimePoint distant_past();

  // Tag of a delayed perform (RunLoop::perform_after), or nullptr.
  const void* target() const { return m_target; }

private:
  Timer(Duration interval, Repeat repeat, Handler handler, const void* target);
  friend class RunLoop;

  // Arms the clock for m_fire_date. REQUIRES: m_mutex held.
  void arm_locked();
  // The clock's callback, on the main thread; `generation` tells a stale one.
  void on_due(uint64_t generation);

  const Duration m_interval;
  const Repeat m_repeat;
  const void* const m_target;
  mutable std::mutex m_mutex;
  Handler m_handler;              // guarded by m_mutex
  bool m_valid = true;            // guarded by m_mutex
  TimePoint m_fire_date;          // guarded by m_mutex
  uint64_t m_generation = 0;      // guarded by m_mutex
  std::shared_ptr<Clock> m_clock; // the clock armed; guarded by m_mutex
  Clock::TimerId m_clock_id = 0;  // guarded by m_mutex
};

} // namespace platform::runloop
