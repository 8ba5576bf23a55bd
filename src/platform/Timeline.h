#pragma once
// The ordered set of pending deadlines a clock keeps: earliest first, ties in
// the order they were added. Not synchronised; each clock guards its own.

#include "platform/Clock.h"

#include <map>
#include <optional>
#include <utility>

namespace platform {

class Timeline {
public:
  Clock::TimerId add(TimePoint deadline, Clock::Callback callback);
  // False when the id is not pending.
  bool remove(Clock::TimerId id);
  std::optional<TimePoint> earliest() const;
  // Removes and returns the earliest entry when its deadline is at or before
  // `limit`.
  std::optional<Clock::Callback> pop_due(TimePoint limit);
  bool empty() const { return m_entries.empty(); }
  size_t size() const { return m_entries.size(); }
  void clear();

private:
  using Key = std::pair<TimePoint, Clock::TimerId>; // id grows, so ties keep order
  std::map<Key, Clock::Callback> m_entries;
  std::map<Clock::TimerId, TimePoint> m_deadlines;
  Clock::TimerId m_next_id = 1;
};

} // namespace platform
