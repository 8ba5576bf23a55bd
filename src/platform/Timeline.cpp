/*
 * Keeps pending callbacks in two maps that change together: one sorted by deadline and id, for
 * taking the earliest, and one from id to deadline, so that remove can rebuild the sort key.
 */
#include "platform/Timeline.h"

namespace platform {

Clock::TimerId Timeline::add(TimePoint deadline, Clock::Callback callback) {
  const Clock::TimerId id = m_next_id++;
  m_entries.emplace(Key{deadline, id}, std::move(callback));
  m_deadlines.emplace(id, deadline);
  return id;
}

bool Timeline::remove(Clock::TimerId id) {
  auto it = m_deadlines.find(id);
  if (it == m_deadlines.end()) return false;
  m_entries.erase(Key{it->second, id});
  m_deadlines.erase(it);
  return true;
}

std::optional<TimePoint> Timeline::earliest() const {
  if (m_entries.empty()) return std::nullopt;
  return m_entries.begin()->first.first;
}

std::optional<Clock::Callback> Timeline::pop_due(TimePoint limit) {
  if (m_entries.empty()) return std::nullopt;
  auto it = m_entries.begin();
  // A deadline equal to the limit counts as due.
  if (it->first.first > limit) return std::nullopt;
  Clock::Callback callback = std::move(it->second);
  m_deadlines.erase(it->first.second);
  m_entries.erase(it);
  return callback;
}

// m_next_id keeps counting, so an old id cannot match a later entry.
void Timeline::clear() {
  m_entries.clear();
  m_deadlines.clear();
}

} // namespace platform
