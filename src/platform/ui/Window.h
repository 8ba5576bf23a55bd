#pragma once
// A window: the root of a view tree, shown at a level, holding the root
// view controller (whose view fills it). The application's windows are
// listed in the order they were made (weakly: a window that nobody holds is
// gone); one of them is the key window. Main thread.
//
// Touches stand in for fingers. A sequence runs from the first finger down
// to the last one up; its first finger's hit view decides who takes part:
// the gesture recognisers of the hit view and its superviews (up to the
// nearest enabled control, which keeps its own taps), that control, and the
// nearest scroll view. Recognisers see every event first; once one
// recognises, the others fail and the control is cancelled. A finger that
// moves more than 10 points before any recogniser recognises drags the
// scroll view (the remaining recognisers fail, the control is cancelled).
// On lifting, the control gets kTouchUpInside when the finger is still on
// it; a one-finger tap that nothing took goes to View::handle_tap() of the
// hit view or its nearest superview that uses it (table and collection
// selection). The hit view also hears the sequence's phases
// (Responder::touches_began and the rest) from the first finger down, after
// the recognisers: they end when the fingers lift, just before the tap is
// handed out, and are cancelled when a recogniser that cancels touches
// recognises, when the sequence becomes a drag or when it is cancelled.

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace platform::ui {

class Window : public View {
public:
  static constexpr double kLevelNormal = 0;
  static constexpr double kLevelStatusBar = 1000;
  static constexpr double kLevelAlert = 2000;

  // The device screen (Device::current().screen()) at the origin.
  static Rect screen_bounds();
  // A new, hidden window of `frame` (the screen by default), listed.
  static std::shared_ptr<Window> make(const Rect& frame = screen_bounds());
  static std::vector<std::shared_ptr<Window>> windows();
  static std::shared_ptr<Window> key_window();

  explicit Window(const Rect& frame);
  ~Window() override;
  std::string class_name() const override { return "Window"; }

  double window_level() const { return m_level; }
  void set_window_level(double level) { m_level = level; }
  const std::shared_ptr<ViewController>& root_view_controller() const { return m_root; }
  // The root's view fills the window; on a visible window the old root
  // disappears and the new one appears.
  void set_root_view_controller(const std::shared_ptr<ViewController>& root);
  void make_key_window();
  // Shows the window, makes it key and lets the root controller appear.
  void make_key_and_visible();
  bool is_key_window() const;

  // A tap at `p` (window co-ordinates), as touch_down and touch_up of
  // finger 0: the nearest enabled control at or above the hit view gets
  // kTouchDown then kTouchUpInside. Returns the hit view (null when nothing
  // is hit).
  std::shared_ptr<View> tap(Point p);

  // Fingers, by ids the caller chooses; points in window co-ordinates.
  // Events for an unknown finger (or a second down of one) are ignored.
  void touch_down(int finger, Point p);
  void touch_move(int finger, Point p);
  void touch_up(int finger, Point p);
  // Cancels the sequence (an incoming call): recognisers cancel or fail,
  // the control gets kTouchCancel, a drag ends.
  void touch_cancel();
  // Finger 0 down at `from`, `steps` moves along the line to `to`, up.
  void drag(Point from, Point to, int steps = 10);
  // Fingers 0 and 1 either side of `center` on a horizontal line, from
  // `from_distance` apart to `to_distance` apart in `steps` moves, then up.
  void pinch(Point center, double from_distance, double to_distance, int steps = 10);

  std::shared_ptr<Responder> next_responder() const override { return nullptr; }
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  struct TouchSequence;
  // Recognisers first come first: fails the rest once one has recognised.
  void resolve();
  void cancel_control();
  // The hit view's phases end in touches_cancelled (a recogniser or a drag
  // took the touch, or the system cancelled it).
  void cancel_view_touches();
  void end_sequence();

  std::unique_ptr<TouchSequence> m_sequence;
  double m_level = kLevelNormal;
  std::shared_ptr<ViewController> m_root;
};

}  // namespace platform::ui
