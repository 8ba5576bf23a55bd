/*
 * Turns a clock deadline into a handler call on the main queue. arm_locked schedules a clock
 * callback for the fire date; that callback delivers a block to the main queue, where on_due
 * re-arms a repeating timer and then calls the handler. Arming and invalidating raise
 * m_generation, so a callback or block left from an earlier schedule is ignored. Handlers are
 * called without m_mutex held, because they may call back into the timer.
 */
#include "platform/Timer.h"

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <limits>

namespace platform::runloop {
namespace {

// With a zero interval a timer would be due again at the very moment it re-arms.
constexpr Duration kMinimumRepeatInterval = std::chrono::microseconds(100);

} // namespace

Timer::Timer(Duration interval, Repeat repeat, Handler handler, const void* target)
    : m_interval(repeat == Repeat::kRepeating ? std::max(interval, kMinimumRepeatInterval)
                                              : std::max(interval, Duration::zero())),
      m_repeat(repeat), m_target(target), m_handler(std::move(handler)) {}

Timer::~Timer() {
  if (m_clock && m_clock_id) m_clock->cancel(m_clock_id);
}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, Repeat repeat, Handler handler) {
  auto timer = std::shared_ptr<Timer>(new Timer(interval, repeat, std::move(handler), nullptr));
  // The clock callback holds a weak pointer, so this reference keeps the timer alive when the
  // caller drops its handle.
  RunLoop::main().retain(timer);
  std::lock_guard lock(timer->m_mutex);
  timer->m_fire_date = Clock::current()->now() + timer->m_interval;
  timer->arm_locked();
  return timer;
}

TimePoint Timer::distant_future() { return TimePoint(Duration(std::numeric_limits<Duration::rep>::max() / 2)); }

TimePoint Timer::distant_past() { return TimePoint(Duration::zero()); }

void Timer::arm_locked() {
  if (m_clock && m_clock_id) m_clock->cancel(m_clock_id);
  m_clock_id = 0;
  ++m_generation;
  if (!m_valid || m_fire_date >= distant_future()) return; // paused
  m_clock = Clock::current();
  std::weak_ptr<Timer> weak = weak_from_this();
  // Weak, because the clock stores this callback and would otherwise own itself.
  std::weak_ptr<Clock> weak_clock = m_clock;
  const uint64_t generation = m_generation;
  m_clock_id = m_clock->schedule(m_fire_date, [weak, weak_clock, generation] {
    auto clock = weak_clock.lock();
    if (!clock) return;
    dispatch::deliver(dispatch::main_queue(), [weak, generation] {
      if (auto timer = weak.lock()) timer->on_due(generation);
    }, *clock);
  });
}

void Timer::on_due(uint64_t generation) {
  auto self = shared_from_this(); // the handler may invalidate the last reference
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    if (!m_valid || generation != m_generation) return;
    m_clock_id = 0;
    if (m_repeat == Repeat::kRepeating) {
      // Next firing one interval after this one; a late loop skips the
      // firings it missed rather than running them back to back.
      const TimePoint now = Clock::current()->now();
      // With a 1 s interval and a fire date of 3, running at 3.2 gives 4, while running at 5.5
      // gives 6.5.
      TimePoint next = m_fire_date + m_interval;
      if (next <= now) next = now + m_interval;
      m_fire_date = next;
      arm_locked();
    }
    // A copy, since invalidate() called from the handler empties m_handler while it runs.
    handler = m_handler;
  }
  // A one-shot timer was not re-armed above, so a changed m_generation can be put down to a call
  // made since.
  const uint64_t before = generation;
  if (handler) handler(*this);
  if (m_repeat == Repeat::kOnce) {
    bool rearmed;
    {
      std::lock_guard lock(m_mutex);
      rearmed = m_generation != before; // the handler set a new fire date
    }
    if (!rearmed) invalidate();
  }
}

void Timer::invalidate() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_valid) return;
    m_valid = false;
    if (m_clock && m_clock_id) m_clock->cancel(m_clock_id);
    m_clock_id = 0;
    ++m_generation;
  }
  Handler dropped;
  {
    std::lock_guard lock(m_mutex);
    dropped = std::move(m_handler); // released outside the lock: it may own this timer's owner
  }
  // Comes last, since the loop may hold the last reference to this timer.
  RunLoop::main().release(this);
}

bool Timer::is_valid() const {
  std::lock_guard lock(m_mutex);
  return m_valid;
}

void Timer::fire() {
  auto self = shared_from_this();
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    if (!m_valid) return;
    handler = m_handler;
  }
  if (handler) handler(*this);
  if (m_repeat == Repeat::kOnce) invalidate();
}

TimePoint Timer::fire_date() const {
  std::lock_guard lock(m_mutex);
  return m_fire_date;
}

void Timer::set_fire_date(TimePoint date) {
  std::lock_guard lock(m_mutex);
  if (!m_valid) return;
  m_fire_date = date;
  arm_locked();
}

} // namespace platform::runloop
