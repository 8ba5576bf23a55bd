#pragma once
// A dispatch timer source: runs its event handler on a queue, first `start`
// after resume() and then every `interval` (a zero interval fires once), on
// the installed clock. Leeway is recorded for callers that read it back; the
// clock fires at the exact deadline. cancel() stops it for good and submits
// the cancel handler to the queue. The source lives only while its handle
// does: destroying the last handle cancels it (without a cancel handler run),
// so owners keep a strong handle while it should fire.

#include "platform/Clock.h"
#include "platform/Queue.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::dispatch {

class TimerSource : public std::enable_shared_from_this<TimerSource> {
public:
  static std::shared_ptr<TimerSource> create(std::shared_ptr<Queue> queue);
  ~TimerSource();
  TimerSource(const TimerSource&) = delete;
  TimerSource& operator=(const TimerSource&) = delete;

  // Takes effect at once when running (the first firing moves to now + start).
  void set_timer(Duration start, Duration interval, Duration leeway = Duration::zero());
  void set_event_handler(Block handler);
  void set_cancel_handler(Block handler);

  // Starts (or restarts after suspend) the firings.
  void resume();
  // Stops firing until resume(); the schedule restarts from resume's time.
  void suspend();
  void cancel();
  bool is_cancelled() const;
  Duration leeway() const;

private:
  explicit TimerSource(std::shared_ptr<Queue> queue) : m_queue(std::move(queue)) {}

  void arm_locked(TimePoint deadline);
  void disarm_locked();
  void on_due(uint64_t generation);

  const std::shared_ptr<Queue> m_queue;
  mutable std::mutex m_mutex;
  Block m_handler;                    // guarded by m_mutex
  Block m_cancel_handler;             // guarded by m_mutex
  Duration m_start{};                 // guarded by m_mutex
  Duration m_interval{};              // guarded by m_mutex
  Duration m_leeway{};                // guarded by m_mutex
  bool m_running = false;             // guarded by m_mutex
  bool m_cancelled = false;           // guarded by m_mutex
  TimePoint m_deadline{};             // guarded by m_mutex
  uint64_t m_generation = 0;          // guarded by m_mutex
  std::shared_ptr<Clock> m_clock;     // guarded by m_mutex
  Clock::TimerId m_clock_id = 0;      // guarded by m_mutex
};

} // namespace platform::dispatch
