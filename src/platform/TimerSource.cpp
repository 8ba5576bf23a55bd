/*
 * Runs a handler on a queue at clock deadlines. resume and set_timer arm the clock through
 * arm_locked; the callback enters on_due, which arms the next deadline and delivers the handler to
 * the queue. disarm_locked, which arm_locked also calls, raises m_generation, so a callback that
 * was already on its way when the schedule changed does nothing.
 */
#include "platform/TimerSource.h"

#include "platform/Dispatch.h"

namespace platform::dispatch {

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<Queue> queue) {
  return std::shared_ptr<TimerSource>(new TimerSource(std::move(queue)));
}

TimerSource::~TimerSource() {
  std::lock_guard lock(m_mutex);
  disarm_locked();
}

void TimerSource::set_timer(Duration start, Duration interval, Duration leeway) {
  std::lock_guard lock(m_mutex);
  m_start = start > Duration::zero() ? start : Duration::zero();
  m_interval = interval > Duration::zero() ? interval : Duration::zero();
  m_leeway = leeway;
  // While suspended the new values are just stored, and resume() uses them.
  if (m_running && !m_cancelled) arm_locked(Clock::current()->now() + m_start);
}

void TimerSource::set_event_handler(Block handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void TimerSource::set_cancel_handler(Block handler) {
  std::lock_guard lock(m_mutex);
  m_cancel_handler = std::move(handler);
}

void TimerSource::resume() {
  std::lock_guard lock(m_mutex);
  if (m_running || m_cancelled) return;
  m_running = true;
  arm_locked(Clock::current()->now() + m_start);
}

void TimerSource::suspend() {
  std::lock_guard lock(m_mutex);
  m_running = false;
  disarm_locked();
}

void TimerSource::cancel() {
  Block cancel_handler;
  {
    std::lock_guard lock(m_mutex);
    if (m_cancelled) return;
    m_cancelled = true;
    m_running = false;
    disarm_locked();
    // Moved out under the lock and submitted after it is released. Later calls return early, so
    // the cancel handler is submitted at most once.
    cancel_handler = std::move(m_cancel_handler);
    m_handler = nullptr;
  }
  if (cancel_handler) m_queue->async(std::move(cancel_handler));
}

bool TimerSource::is_cancelled() const {
  std::lock_guard lock(m_mutex);
  return m_cancelled;
}

Duration TimerSource::leeway() const {
  std::lock_guard lock(m_mutex);
  return m_leeway;
}

void TimerSource::disarm_locked() {
  if (m_clock && m_clock_id) m_clock->cancel(m_clock_id);
  m_clock_id = 0;
  ++m_generation;
}

void TimerSource::arm_locked(TimePoint deadline) {
  disarm_locked();
  m_deadline = deadline;
  m_clock = Clock::current();
  // Weak, so that a pending deadline does not keep the source alive after its last handle goes.
  std::weak_ptr<TimerSource> weak = weak_from_this();
  std::weak_ptr<Clock> weak_clock = m_clock;
  const uint64_t generation = m_generation;
  m_clock_id = m_clock->schedule(deadline, [weak, weak_clock, generation] {
    if (auto source = weak.lock()) source->on_due(generation);
  });
}

void TimerSource::on_due(uint64_t generation) {
  Block handler;
  std::shared_ptr<Clock> clock;
  {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || !m_running || m_cancelled) return;
    m_clock_id = 0;
    // arm_locked replaces m_clock with the current clock, so the one that fired is kept here for
    // the delivery below.
    clock = m_clock;
    // With a zero interval nothing is armed, yet m_running stays true: firing again takes
    // set_timer(), or suspend() and then resume().
    if (m_interval > Duration::zero()) {
      TimePoint next = m_deadline + m_interval;
      const TimePoint now = clock->now();
      // With a deadline of 5 and an interval of 4 the next is 9, but if the clock already reads 10
      // it becomes 14.
      if (next <= now) next = now + m_interval; // a late clock skips missed firings
      arm_locked(next);
    }
    handler = m_handler;
  }
  if (!handler) return;
  std::weak_ptr<TimerSource> weak = weak_from_this();
  // The handler is dropped if the source is cancelled before it runs.
  deliver(m_queue, [weak, handler] {
    auto source = weak.lock();
    if (source && !source->is_cancelled()) handler();
  }, *clock);
}

} // namespace platform::dispatch
