#pragma once
// A stack of controllers under a navigation bar. The top controller's view
// is laid out as the device lays it out for the running system version:
// from 7.0 on it fills the whole view and the bar lies over it, 44 points
// high below the 20-point status bar, its backdrop reaching up to the
// screen's top (64 points of bar in all); before 7.0 the bar is at the top
// and the view fills the area below it. With the bar hidden the view fills
// the whole view either way. The bar shows the top's title (or its
// navigation item's title view, centred) and, below the root, a back button
// titled with the previous controller's title ("Back" when it has none)
// that pops; a top whose navigation item has left items shows those from
// the bar's left edge (20 points in) in place of the back button.
// Pushing and popping move the appearance of the old and new top while the
// navigation controller itself is on screen. Main thread.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

class NavigationController : public ViewController {
public:
  static constexpr double kBarHeight = 44;
  // The status bar's height, which the bar sits below from system 7.0 on.
  static constexpr double kStatusBarHeight = 20;
  // Where the left items start, and the room between two of them.
  static constexpr double kItemMargin = 20;
  static constexpr double kItemSpacing = 8;

  static std::shared_ptr<NavigationController> make(const std::shared_ptr<ViewController>& root);
  NavigationController() = default;
  std::string class_name() const override { return "NavigationController"; }

  const std::vector<std::shared_ptr<ViewController>>& view_controllers() const { return m_stack; }
  // Replaces the stack; controllers shown elsewhere (with a parent) are
  // skipped.
  void set_view_controllers(std::vector<std::shared_ptr<ViewController>> stack,
                            bool animated = false);
  std::shared_ptr<ViewController> top_view_controller() const;
  // What this controller presents, or the top controller.
  std::shared_ptr<ViewController> visible_view_controller() const;

  // Ignored for a controller already in a stack or held by another parent.
  void push(const std::shared_ptr<ViewController>& vc, bool animated = false);
  // Null when only the root is left.
  std::shared_ptr<ViewController> pop(bool animated = false);
  std::vector<std::shared_ptr<ViewController>> pop_to_root(bool animated = false);
  // Pops everything above `vc`; empty when `vc` is not in the stack.
  std::vector<std::shared_ptr<ViewController>> pop_to(const std::shared_ptr<ViewController>& vc,
                                                      bool animated = false);

  // Whether a swipe from the left edge may pop the top controller (a page
  // that takes the whole screen turns it off while it shows).
  bool interactive_pop_gesture_enabled() const { return m_interactive_pop_enabled; }
  void set_interactive_pop_gesture_enabled(bool enabled) { m_interactive_pop_enabled = enabled; }

  bool navigation_bar_hidden() const { return m_bar_hidden; }
  void set_navigation_bar_hidden(bool hidden);
  // The bar (made with the view): 44 points high; items go in its bounds.
  std::shared_ptr<View> navigation_bar();
  // Whether the running system lays the top view out under the bar.
  static bool content_under_bar();
  std::shared_ptr<Button> back_button();
  // The bar's tint. Before system 7.0 the bar is drawn in it; from 7.0 on
  // it colours the bar's back button.
  void set_bar_tint_color(const Color& tint);

protected:
  void load_view() override;
  void child_title_changed(ViewController&) override { update_bar(); }

private:
  // Makes `next` the shown top in place of the current one.
  void switch_top(const std::shared_ptr<ViewController>& old_top,
                  const std::shared_ptr<ViewController>& new_top, bool animated);
  void place(const std::shared_ptr<ViewController>& vc);
  void update_bar();
  void update_left_items();
  void layout_bar();
  void apply_bar_tint();
  Rect content_frame() const;

  std::vector<std::shared_ptr<ViewController>> m_stack;
  bool m_bar_hidden = false;
  bool m_interactive_pop_enabled = true;
  std::shared_ptr<View> m_bar;
  // The bar's colour under the status bar (system 7.0 on).
  std::shared_ptr<View> m_backdrop;
  std::shared_ptr<Label> m_title_label;
  // The top's title view while the bar shows it.
  std::shared_ptr<View> m_title_view;
  std::shared_ptr<Button> m_back;
  // The views of the top's left items while the bar shows them.
  std::vector<std::shared_ptr<View>> m_left_views;
  std::optional<Color> m_bar_tint;
};

} // namespace platform::ui
