/*
 * Feeds touches to the on_began, on_moved and on_ended hooks and keeps the gesture's state. Each
 * accepted touch call stores the new touches and their centroid before its hook runs, so the hook
 * sees current positions. Once the state is ended, cancelled or failed, those calls are ignored
 * until reset() makes it possible again. Actions run only through set_state(); code that writes
 * m_state directly changes it silently.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"

#include <cmath>

namespace platform::ui {

const char* to_string(GestureState state) {
  switch (state) {
    case GestureState::kPossible: return "possible";
    case GestureState::kBegan: return "began";
    case GestureState::kChanged: return "changed";
    case GestureState::kEnded: return "ended";
    case GestureState::kCancelled: return "cancelled";
    case GestureState::kFailed: return "failed";
  }
  return "?";
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point GestureRecognizer::centroid() const {
  // touches_cancelled() empties the list before its action runs, and the stored centroid still
  // gives that action a location.
  if (m_touches.empty()) return m_last_centroid;
  Point c;
  for (const auto& t : m_touches) {
    c.x += t.location.x;
    c.y += t.location.y;
  }
  return {c.x / double(m_touches.size()), c.y / double(m_touches.size())};
}

Point GestureRecognizer::location_in_view(const View* view) const {
  const Point c = centroid();
  return view ? view->convert_point_from(c, nullptr) : c;
}

bool GestureRecognizer::has_recognized() const {
  return m_state == GestureState::kBegan || m_state == GestureState::kChanged || m_state == GestureState::kEnded;
}

void GestureRecognizer::set_state(GestureState state) {
  m_state = state;
  if (state == GestureState::kPossible || state == GestureState::kFailed) return;
  // An action may remove the recogniser from its view: keep it alive.
  auto keep = shared_from_this();
  // Looping over a copy keeps the iteration valid if an action changes m_actions.
  for (auto& action : std::vector<Action>(m_actions)) action(*this);
}

namespace {
bool finished(GestureState s) {
  return s == GestureState::kEnded || s == GestureState::kCancelled || s == GestureState::kFailed;
}
}  // namespace

void GestureRecognizer::touches_began(const std::vector<TouchPoint>& touches, int finger) {
  if (!m_enabled || finished(m_state)) return;
  const bool first = m_touches.empty();
  m_touches = touches;
  m_last_centroid = centroid();
  // The filter is asked only when a touch arrives with none held; a refusal fails the recogniser,
  // which then ignores touches until reset().
  if (first && should_receive_touch && !should_receive_touch(location_in_view(view().get()))) {
    fail();
    return;
  }
  on_began(finger);
}

void GestureRecognizer::touches_moved(const std::vector<TouchPoint>& touches, int finger) {
  if (!m_enabled || finished(m_state)) return;
  m_touches = touches;
  m_last_centroid = centroid();
  on_moved(finger);
}

void GestureRecognizer::touches_ended(const std::vector<TouchPoint>& touches, int finger) {
  if (!m_enabled || finished(m_state)) return;
  m_touches = touches;
  m_last_centroid = centroid();
  on_ended(finger);
  // Removed only after on_ended, so a lifted finger still present in touches counts towards the
  // centroid the hook reads.
  std::erase_if(m_touches, [&](const TouchPoint& t) { return t.finger == finger; });
}

void GestureRecognizer::touches_cancelled() {
  m_touches.clear();
  // Only a gesture already under way reports the cancel to its actions; a possible one fails
  // silently, and a finished one keeps its state.
  if (m_state == GestureState::kBegan || m_state == GestureState::kChanged) {
    set_state(GestureState::kCancelled);
  } else if (m_state == GestureState::kPossible) {
    m_state = GestureState::kFailed;
  }
  on_reset();
}

void GestureRecognizer::fail() {
  if (m_state != GestureState::kPossible) return;
  m_state = GestureState::kFailed;
  on_reset();
}

void GestureRecognizer::reset() {
  m_touches.clear();
  m_state = GestureState::kPossible;
  on_reset();
}

}  // namespace platform::ui
