/*
 * Follows the centroid of the touching fingers in window co-ordinates, with m_origin as the point
 * of zero translation and m_previous as the last sample. Touches and moves update these, and the
 * public getters convert the resulting vectors into a view's axes on request.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/View.h"

namespace platform::ui {

Point PanGestureRecognizer::to_view_axes(Point v, const View* view) {
  if (!view) return v;
  // Converting both ends and subtracting cancels the view's position and leaves its rotation and
  // scale. In a view scaled by 2, a window movement of 20 becomes 10.
  const Point a = view->convert_point_from({0, 0}, nullptr);
  const Point b = view->convert_point_from(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

Point PanGestureRecognizer::from_view_axes(Point v, const View* view) {
  if (!view) return v;
  const Point a = view->convert_point_to({0, 0}, nullptr);
  const Point b = view->convert_point_to(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

Point PanGestureRecognizer::translation_in_view(const View* view) const {
  const Point c = centroid();
  return to_view_axes({c.x - m_origin.x, c.y - m_origin.y}, view);
}

void PanGestureRecognizer::set_translation(Point translation, const View* view) {
  const Point w = from_view_axes(translation, view);
  const Point c = centroid();
  // Places the origin behind the centroid by the wanted amount: with the centroid at x = 100, a
  // translation of 30 puts it at 70.
  m_origin = {c.x - w.x, c.y - w.y};
}

Point PanGestureRecognizer::velocity_in_view(const View* view) const { return to_view_axes(m_velocity, view); }

void PanGestureRecognizer::on_began(int) {
  if (touches().size() > m_max_touches) {
    if (has_recognized()) set_state(GestureState::kCancelled);
    else fail();
    return;
  }
  // A finger joining or leaving moves the centroid without a drag: start
  // measuring again from the new centroid.
  const Point c = centroid();
  // During a pan the origin shifts with the centroid, so the translation doesn't jump. With origin
  // 0 and previous centroid 50, a new centroid of 80 moves the origin to 30 and the translation
  // stays 50.
  if (!has_recognized()) m_origin = c;
  else m_origin = {m_origin.x + (c.x - m_previous.x), m_origin.y + (c.y - m_previous.y)};
  m_previous = c;
  m_previous_time = now();
  m_velocity = {};
}

void PanGestureRecognizer::on_moved(int) {
  const Point c = centroid();
  const TimePoint t = now();
  const double dt = std::chrono::duration<double>(t - m_previous_time).count();
  m_velocity = dt > 0 ? Point{(c.x - m_previous.x) / dt, (c.y - m_previous.y) / dt} : Point{};
  m_previous = c;
  m_previous_time = t;
  if (has_recognized()) {
    set_state(GestureState::kChanged);
  } else if (touches().size() >= m_min_touches && distance(c, m_origin) > kSlop) {
    set_state(GestureState::kBegan);
  }
}

void PanGestureRecognizer::on_ended(int) {
  // The lifting finger is still counted in touches() here, hence the minus one.
  const size_t remaining = touches().size() - 1;
  if (has_recognized()) {
    if (remaining < m_min_touches) set_state(GestureState::kEnded);
    return;
  }
  if (remaining == 0) fail();
}

}  // namespace platform::ui
