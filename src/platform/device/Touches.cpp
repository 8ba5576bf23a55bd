/*
 * Turns screen-point finger events into touch calls on a single window. The first finger down
 * picks the window, and later events go to it until the last finger lifts or the touches are
 * cancelled. The window is held weakly, so its destruction also ends the sequence.
 */
#include "platform/device/Touches.h"

#include "platform/device/Screen.h"

#include <algorithm>

namespace platform::device {

using ui::Point;

Touches& Touches::shared() {
  static Touches touches;
  return touches;
}

Point Touches::in_window(Point p) const {
  auto w = m_window.lock();
  if (!w) return p;
  const auto f = w->frame();
  return {p.x - f.origin.x, p.y - f.origin.y};
}

void Touches::down(Point p, int finger) {
  // Fingers still listed with no live window are left over from a destroyed one, so they are
  // dropped before a new window is picked.
  if (m_fingers.count(finger) || (!m_fingers.empty() && !is_down())) cancel();
  auto w = m_window.lock();
  if (!w) w = Screen::window_at(p);
  if (!w) return;
  m_window = w;
  m_fingers.insert(finger);
  w->touch_down(finger, in_window(p));
}

void Touches::move(Point p, int finger) {
  auto w = m_window.lock();
  if (w && m_fingers.count(finger)) w->touch_move(finger, in_window(p));
}

void Touches::up(Point p, int finger) {
  auto w = m_window.lock();
  if (!w || !m_fingers.erase(finger)) return;
  // Converted before the reset, because in_window reads m_window. The state is cleared before
  // touch_up, so its handlers already see no finger down.
  const Point at = in_window(p);
  if (m_fingers.empty()) m_window.reset();
  w->touch_up(finger, at);
}

void Touches::cancel() {
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
  auto w = m_window.lock();
  m_window.reset();
  m_fingers.clear();
  if (w) w->touch_cancel();
}

std::shared_ptr<ui::View> Touches::tap(Point p) {
  if (is_down()) cancel();
  auto w = Screen::window_at(p);
  if (!w) return nullptr;
  // Pending layout would leave the hit test working on old frames.
  w->layout_if_needed();
  m_window = w;
  const Point at = in_window(p);
  auto hit = w->hit_test(at);
  w->touch_down(0, at);
  m_window.reset();
  w->touch_up(0, at);
  return hit;
}

void Touches::swipe(Point from, Point to, double seconds, std::function<void()> done) {
  if (is_down()) cancel();
  down(from);
  // For example, 0.5 s gives 30 steps, and 0 s still gives 2.
  const int steps = std::max(2, static_cast<int>(seconds * 60));
  auto step = std::make_shared<int>(0);
  m_timer = runloop::Timer::scheduled_seconds(
      seconds / steps, runloop::Repeat::kRepeating,
      [this, from, to, steps, step, done = std::move(done)](runloop::Timer& t) {
        const double f = double(++*step) / steps;
        const Point p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
        if (*step < steps) {
          move(p);
          return;
        }
        move(p);
        up(p);
        auto keep = done; // the timer runs a copy of this handler
        t.invalidate();
        // Cleared before done runs, so a swipe started there keeps its own timer.
        m_timer.reset();
        if (keep) keep();
      });
}

void scroll_path(bool down, Point* from, Point* to) {
  const auto s = Screen::size();
  const double x = s.width / 2;
  // On a screen 800 high, the drag runs between y 200 and y 600.
  const double top = s.height * 0.25;
  const double bottom = s.height * 0.75;
  *from = {x, down ? bottom : top};
  *to = {x, down ? top : bottom};
}

} // namespace platform::device
