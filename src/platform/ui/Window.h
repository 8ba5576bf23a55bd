#pragma once
// A window: the root of a view tree, shown at a level, holding the root
// view controller (whose view fills it). The application's windows are
// listed in the order they were made (weakly: a window that nobody holds is
// gone); one of them is the key window. tap() stands in for a finger: it
// hit-tests and delivers the touch to the nearest enabled control.
// Main thread.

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

  // Touches the window at `p` (window co-ordinates): the nearest enabled
  // control at or above the hit view gets kTouchDown then kTouchUpInside.
  // Returns the hit view (null when nothing is hit).
  std::shared_ptr<View> tap(Point p);

  std::shared_ptr<Responder> next_responder() const override { return nullptr; }
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  double m_level = kLevelNormal;
  std::shared_ptr<ViewController> m_root;
};

}  // namespace platform::ui
