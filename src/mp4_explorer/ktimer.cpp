/*
 * Holds timer items in a list ordered by expiry, so the next due time is at the front and a firing
 * pass can stop at the first item not yet due. The list takes no lock itself; ktimer's methods
 * call it with their mutex held.
 */
#include "mp4_explorer/ktimer.h"

#include <atomic>

#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace vmk {

namespace {
std::atomic<int> s_next_timer_id{1};
constexpr int kTimerFailureLogId = 602;
} // namespace

void ktimer_log_failure(const char* what) {
  if (log_enabled(kTimerFailureLogId))
    log_write(kTimerFailureLogId, VM::format("mp4 toolkit timer task failed|%1%", what));
}

int ktimer_list::schedule(ktask* task, const ktimeval& first_delay, const ktimeval& interval) {
  // The counter is shared by the lists of the process, and an id is used up even when the clock
  // read below fails.
  const int id = s_next_timer_id.fetch_add(1);
  const ktimeval now = ktimeval::now();
  if (now.sec() < 0) return -1;
  auto item = std::make_unique<ktimeritem>();
  item->id = id;
  item->task = task;
  item->expiry = now + first_delay;
  item->interval = interval;
  insert_sorted(std::move(item));
  return id;
}

// Steps past items with an equal expiry, so those due at the same moment fire in insertion order.
void ktimer_list::insert_sorted(std::unique_ptr<ktimeritem> item) {
  auto it = m_items.begin();
  while (it != m_items.end() && !((*it)->expiry > item->expiry)) ++it;
  m_items.insert(it, std::move(item));
}

int ktimer_list::cancel(int timer_id) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if ((*it)->id == timer_id) {
      m_items.erase(it);
      break;
    }
  }
  return 0;
}

int ktimer_list::expire(const ktimeval& now) {
  int fired = 0;
  // Repeating items wait here until the loop ends, so even a negative interval cannot make one
  // fire twice in a pass.
  std::list<std::unique_ptr<ktimeritem>> again;
  while (!m_items.empty() && !(m_items.front()->expiry > now)) {
    std::unique_ptr<ktimeritem> item = std::move(m_items.front());
    m_items.pop_front();
    ++fired;
    // A failing task must not take the other due items down with it.
    try {
      if (item->task != nullptr) item->task->run(now.sec());
    } catch (const std::exception& e) {
      ktimer_log_failure(e.what());
    } catch (...) {
      ktimer_log_failure("unknown exception");
    }
    if (!item->interval.is_zero()) {
      // Counts from now, not from the old expiry: due at 10 s with a 5 s interval but fired at 23
      // s, it is next due at 28 s.
      item->expiry = now + item->interval;
      again.push_back(std::move(item));
    }
  }
  for (auto& item : again) insert_sorted(std::move(item));
  return fired;
}

int ktimer_list::next_expiry(ktimeval& out) const {
  if (m_items.empty()) return -1;
  out = m_items.front()->expiry;
  return 0;
}

int ktimer_list::reset_interval(int timer_id, const ktimeval& interval) {
  for (auto& item : m_items) {
    if (item->id == timer_id) {
      // The pending expiry stays as it is; the new interval counts from the next firing.
      item->interval = interval;
      return 0;
    }
  }
  return -1;
}

} // namespace vmk
