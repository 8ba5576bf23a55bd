#pragma once
// Recognises a drag: kBegan when the centroid of at least
// `minimum_number_of_touches` fingers moves more than 10 points from where
// it started, kChanged on each later move, kEnded when the fingers lift
// (or fewer than the minimum remain). More fingers than
// `maximum_number_of_touches` make a pan that has not begun fail (they are
// left to another recogniser, a pinch) and cancel one that has: a drag that a
// second finger joins is no longer that drag. translation_in_view() is the
// centroid's movement since the start (or since set_translation);
// velocity_in_view() is that of the last move, in points per second of the
// platform clock (zero when no time passed).

#include "platform/ui/GestureRecognizer.h"

#include <cstdint>

namespace platform::ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
  std::string kind() const override { return "pan"; }
  size_t minimum_number_of_touches() const { return m_min_touches; }
  void set_minimum_number_of_touches(size_t n) { m_min_touches = n < 1 ? 1 : n; }
  size_t maximum_number_of_touches() const { return m_max_touches; }
  void set_maximum_number_of_touches(size_t n) { m_max_touches = n < 1 ? 1 : n; }

  // In `view`'s co-ordinate axes (rotation and scale taken into account).
  Point translation_in_view(const View* view) const;
  void set_translation(Point translation, const View* view);
  Point velocity_in_view(const View* view) const;

protected:
  void on_began(int finger) override;
  void on_moved(int finger) override;
  void on_ended(int finger) override;

private:
  // A window-space vector expressed in `view`'s axes.
  static Point to_view_axes(Point v, const View* view);
  static Point from_view_axes(Point v, const View* view);

  size_t m_min_touches = 1;
  size_t m_max_touches = SIZE_MAX;
  Point m_origin;        // window co-ordinates of the centroid at translation zero
  Point m_previous;      // centroid at the last move
  TimePoint m_previous_time{};
  Point m_velocity;      // window points per second
};

}  // namespace platform::ui
