#pragma once
// A view controller: owns one root view (made on first use by load_view(),
// then view_did_load()), child controllers, and what it presents.
//
// Appearance: containers and windows drive begin/end_appearance_transition;
// the hooks view_will_appear .. view_did_disappear run once per change and
// are forwarded to the children whose views are inside this controller's
// view (a navigation controller's top, a tab bar controller's selection).
//
// Presentation: present() puts the controller's view over the window, above
// everything, on behalf of the presentation context (the top of the
// presenter's parent chain, which then reports it as presented); it is
// refused (false, logged) while that context already presents something or
// when the presenter's view is not in a window. dismiss() on the presenter
// or on the presented controller takes the presented chain down. Completion
// blocks run before the call returns (transitions are not animated).
// As on the device, a full-screen presentation takes the view of its
// context out of the window once it has appeared (nothing under it is drawn,
// hit or found on screen) and puts it back where it was on dismissal; form
// sheets and over-full-screen presentations leave it in place.
// Main thread.

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationController;
class TabBarController;
class Window;

enum class Appearance { kDisappeared, kAppearing, kAppeared, kDisappearing };

// What a navigation bar shows for its controller while that controller is
// the top of a navigation controller (the title is the controller's own).
class NavigationItem {
public:
  explicit NavigationItem(ViewController& owner) : m_owner(owner) {}
  NavigationItem(const NavigationItem&) = delete;
  NavigationItem& operator=(const NavigationItem&) = delete;

  // Shown in the middle of the bar, at its own size, in place of the
  // title; null shows the title.
  const std::shared_ptr<View>& title_view() const { return m_title_view; }
  void set_title_view(std::shared_ptr<View> view);
  // Shown from the bar's left edge in place of the back button (see
  // BarButtonItem for how they are laid out); empty shows the back button.
  const std::vector<std::shared_ptr<BarButtonItem>>& left_bar_button_items() const {
    return m_left_items;
  }
  void set_left_bar_button_items(std::vector<std::shared_ptr<BarButtonItem>> items);

private:
  ViewController& m_owner;
  std::shared_ptr<View> m_title_view;
  std::vector<std::shared_ptr<BarButtonItem>> m_left_items;
};
enum class PresentationStyle { kFullScreen, kFormSheet, kOverFullScreen };

class ViewController : public Responder {
public:
  static constexpr Size kFormSheetSize{540, 620};

  ViewController() = default;
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  virtual std::string class_name() const { return "ViewController"; }

  // --- view
  std::shared_ptr<View> view();
  bool is_view_loaded() const { return m_view != nullptr; }
  // Replaces the root view (a controller may also do so in load_view()).
  void set_view(std::shared_ptr<View> view);
  const std::string& title() const { return m_title; }
  void set_title(std::string title);
  NavigationItem& navigation_item() { return m_navigation_item; }
  const NavigationItem& navigation_item() const { return m_navigation_item; }

  // --- appearance
  Appearance appearance() const { return m_appearance; }
  bool is_visible() const { return m_appearance == Appearance::kAppeared; }
  void begin_appearance_transition(bool appearing, bool animated);
  void end_appearance_transition();

  // --- children
  const std::vector<std::shared_ptr<ViewController>>& children() const { return m_children; }
  // Calls child->will_move_to_parent(this); the container adds the child's
  // view and calls did_move_to_parent(this).
  void add_child(const std::shared_ptr<ViewController>& child);
  // Calls did_move_to_parent(nullptr); the container called
  // will_move_to_parent(nullptr) and removed the view.
  void remove_from_parent();
  std::shared_ptr<ViewController> parent() const { return m_parent.lock(); }
  // Containment hooks, called by add_child/remove_from_parent and by
  // containers around moving a child in or out.
  virtual void will_move_to_parent(ViewController*) {}
  virtual void did_move_to_parent(ViewController*) {}
  std::shared_ptr<NavigationController> navigation_controller() const;
  std::shared_ptr<TabBarController> tab_bar_controller() const;

  // --- presentation
  PresentationStyle modal_presentation_style() const { return m_style; }
  void set_modal_presentation_style(PresentationStyle style) { m_style = style; }
  bool present(const std::shared_ptr<ViewController>& vc, bool animated,
               std::function<void()> completion = {});
  void dismiss(bool animated, std::function<void()> completion = {});
  // What this controller's presentation context presents, or null.
  std::shared_ptr<ViewController> presented_view_controller() const;
  // Who presented this controller (or the presented controller it is
  // inside of), or null.
  std::shared_ptr<ViewController> presenting_view_controller() const;

  std::shared_ptr<Responder> next_responder() const override;

protected:
  // Makes the root view; default: a plain view of the screen's size.
  virtual void load_view();
  virtual void view_did_load() {}
  virtual void view_will_appear(bool) {}
  virtual void view_did_appear(bool) {}
  virtual void view_will_disappear(bool) {}
  virtual void view_did_disappear(bool) {}
  // A child's title or navigation item changed (navigation and tab bars
  // show them).
  virtual void child_title_changed(ViewController&) {}
  // The children that appear and disappear with this controller.
  virtual std::vector<std::shared_ptr<ViewController>> appearance_children();

private:
  friend class NavigationItem;
  std::shared_ptr<ViewController> context();
  void dismiss_presented(std::function<void()> completion);

  std::shared_ptr<View> m_view;
  std::string m_title;
  NavigationItem m_navigation_item{*this};
  Appearance m_appearance = Appearance::kDisappeared;
  std::vector<std::shared_ptr<ViewController>> m_children;
  std::weak_ptr<ViewController> m_parent;
  PresentationStyle m_style = PresentationStyle::kFullScreen;
  std::shared_ptr<ViewController> m_presented;
  std::weak_ptr<ViewController> m_presenting;
  // Where this controller's view was in its window while a full-screen
  // presentation covers it (empty otherwise).
  std::weak_ptr<Window> m_covered_in;
  size_t m_covered_index = 0;
};

} // namespace platform::ui
