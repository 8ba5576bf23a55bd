#pragma once
// The touch screen: fingers in screen points, handed to the window under
// them through the window's touch API, so every touch takes the same
// hit-testing, gesture and control path as a person's finger. A sequence
// stays with the window it started in: a finger that comes down while
// another is on the screen joins that one's window, as the device hands
// every touch of a multi-touch sequence to one window. Swipes and scrolls
// move finger 0 in small steps on run-loop timers, as a real finger
// reports its moves. Main thread.

#include "platform/Timer.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>
#include <set>

namespace platform::device {

class Touches {
public:
  static Touches& shared();

  // A second down of a finger that is down cancels the touches first.
  void down(ui::Point p, int finger = 0);
  void move(ui::Point p, int finger = 0);
  void up(ui::Point p, int finger = 0);
  // Every finger's touches, and a swipe under way.
  void cancel();
  bool is_down() const { return m_window.lock() != nullptr; }

  // Down and up at `p`; the view that was hit, or null when no window is there.
  std::shared_ptr<ui::View> tap(ui::Point p);
  // Down at `from`, moves towards `to` every 1/60 s for `seconds`, up at
  // `to`; then `done`. A gesture already running is cancelled first.
  void swipe(ui::Point from, ui::Point to, double seconds, std::function<void()> done);

private:
  ui::Point in_window(ui::Point p) const;

  // The window of the fingers on the screen (none when none is down).
  std::weak_ptr<ui::Window> m_window;
  std::set<int> m_fingers;
  std::shared_ptr<runloop::Timer> m_timer;
};

// Screen points as a person would drag them to scroll: half the screen's
// height through its middle ("down" moves the content up).
void scroll_path(bool down, ui::Point* from, ui::Point* to);

} // namespace platform::device
