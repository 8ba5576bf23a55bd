/*
 * Keeps one process-wide up/down state for the keyboard and turns each change of it into
 * notifications. show and hide test that state and leave the work to move, which records the new
 * state, cancels the earlier slide's timer, builds one user info, schedules the "did" post and
 * sends the "will" post.
 */
#include "platform/ui/Keyboard.h"

#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/ui/Window.h"

#include <memory>

namespace platform::ui {

namespace {

struct State {
  bool up = false;
  // The "did" notification of the slide under way.
  std::shared_ptr<runloop::Timer> slide;
};

State& state() {
  static State s;
  return s;
}

// Below the bottom of the screen, where the keyboard slides from and to.
Rect offscreen() {
  Rect r = Keyboard::frame();
  r.origin.y = Window::screen_bounds().size.height;
  return r;
}

void move(bool up) {
  State& s = state();
  s.up = up;
  // Without this the timer of a slide reversed halfway would still fire, and its "did" would
  // follow the opposite "will".
  if (s.slide) s.slide->invalidate();
  const Rect from = up ? offscreen() : Keyboard::frame();
  const Rect to = up ? Keyboard::frame() : offscreen();
  foundation::Dictionary info{
      {Keyboard::kFrameBeginKey, foundation::Value(std::make_shared<RectValue>(from))},
      {Keyboard::kFrameEndKey, foundation::Value(std::make_shared<RectValue>(to))},
      {Keyboard::kAnimationDurationKey, foundation::Value(Keyboard::kAnimationSeconds)},
      {Keyboard::kAnimationCurveKey, foundation::Value(Keyboard::kAnimationCurve)},
  };
  // Scheduled before the "will" goes out: an observer that reverses the keyboard from inside that
  // post finds this timer in the state and cancels it.
  s.slide = runloop::Timer::scheduled_seconds(
      Keyboard::kAnimationSeconds, runloop::Repeat::kOnce, [up, info](runloop::Timer&) {
        foundation::NotificationCenter::default_center().post(
            up ? Keyboard::kDidShowNotification : Keyboard::kDidHideNotification, {}, info);
      });
  foundation::NotificationCenter::default_center().post(
      up ? Keyboard::kWillShowNotification : Keyboard::kWillHideNotification, {}, info);
}

} // namespace

Rect Keyboard::frame() {
  const Rect screen = Window::screen_bounds();
  const bool wide = screen.size.width > screen.size.height;
  // A 1024 x 768 screen is wide, so h is 352 and the top edge 768 - 352 = 416; a square screen
  // counts as tall.
  const double h = wide ? kLandscapeHeight : kPortraitHeight;
  return {0, screen.size.height - h, screen.size.width, h};
}

bool Keyboard::visible() { return state().up; }

std::optional<Rect> Keyboard::rect_in(const foundation::Notification& notification,
                                      std::string_view key) {
  const auto it = notification.user_info.find(key);
  if (it == notification.user_info.end()) return std::nullopt;
  if (auto r = it->second.object_as<RectValue>()) return r->rect();
  return std::nullopt;
}

void Keyboard::show() {
  if (!state().up) move(true);
}

void Keyboard::hide() {
  if (state().up) move(false);
}

} // namespace platform::ui
