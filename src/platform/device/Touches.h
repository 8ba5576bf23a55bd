#pragma once
// The touch screen: one finger in screen points, handed to the window under
// it through the window's touch API, so every touch takes the same
// hit-testing, gesture and control path as a person's finger. A sequence
// stays with the window it started in. Swipes and scrolls move the finger
// in small steps on run-loop timers, as a real finger reports its moves.
// Main thread.

#include "platform/Timer.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>

namespace platform::device {

class Touches {
public:
  static Touches& shared();

  void down(ui::Point p);
  void move(ui::Point p);
  void up(ui::Point p);
  void cancel();
  bool is_down() const { return m_window.lock() != nullptr; }

  // Down and up at `p`; the view that was hit, or null when no window is there.
  std::shared_ptr<ui::View> tap(ui::Point p);
  // Down at `from`, moves towards `to` every 1/60 s for `seconds`, up at
  // `to`; then `done`. A gesture already running is cancelled first.
  void swipe(ui::Point from, ui::Point to, double seconds, std::function<void()> done);

private:
  ui::Point in_window(ui::Point p) const;

  std::weak_ptr<ui::Window> m_window;
  std::shared_ptr<runloop::Timer> m_timer;
};

// Screen points as a person would drag them to scroll: half the screen's
// height through its middle ("down" moves the content up).
void scroll_path(bool down, ui::Point* from, ui::Point* to);

} // namespace platform::device
