/*
 * Keeps a stack of child controllers and shows the last one's view beneath a bar built in
 * load_view(). Pushing, popping and replacing the stack each change m_stack first and then go
 * through switch_top(), which swaps the views, sends the appearance calls and refreshes the bar
 * from the new stack. The stack may be filled before the view exists: the layout and bar helpers
 * return early until then, and load_view() catches up by placing the top and applying the stored
 * hidden flag and tint.
 */
#include "platform/ui/NavigationController.h"

#include "platform/Device.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstdlib>

namespace platform::ui {

namespace {
const Color kBarColor = Color::white(0.97);
}

std::shared_ptr<NavigationController>
NavigationController::make(const std::shared_ptr<ViewController>& root) {
  auto nav = std::make_shared<NavigationController>();
  if (root) nav->set_view_controllers({root});
  return nav;
}

void NavigationController::load_view() {
  auto v = std::make_shared<View>(Window::screen_bounds());
  v->set_background_color(Color::white());
  m_bar = std::make_shared<View>(Rect{0, 0, v->bounds().size.width, kBarHeight});
  m_bar->set_identifier("navigation-bar");
  m_bar->set_background_color(kBarColor);
  m_bar->set_autoresizing_mask(Autoresizing::kFlexibleWidth);
  m_backdrop = std::make_shared<View>(Rect{0, 0, v->bounds().size.width, kStatusBarHeight});
  m_backdrop->set_identifier("navigation-bar-backdrop");
  m_backdrop->set_background_color(kBarColor);
  m_backdrop->set_autoresizing_mask(Autoresizing::kFlexibleWidth);
  // The title leaves 100 points free on either side, so in a bar 320 wide it spans 100 to 220 and
  // stays clear of the back button, which ends at 98.
  m_title_label = std::make_shared<Label>(Rect{100, 0, v->bounds().size.width - 200, kBarHeight});
  m_title_label->set_font(Font::bold_system(17));
  m_title_label->set_text_alignment(TextAlignment::kCenter);
  m_title_label->set_autoresizing_mask(Autoresizing::kFlexibleWidth);
  m_back = std::make_shared<Button>(Rect{8, 0, 90, kBarHeight}, "Back");
  m_back->set_identifier("back");
  // The button is owned by this controller through m_back, so a strong pointer in its action would
  // form a cycle and neither would be freed.
  std::weak_ptr<NavigationController> weak = self<NavigationController>();
  m_back->add_action(ControlEvent::kTouchUpInside, [weak](Control&) {
    if (auto nav = weak.lock()) nav->pop(true);
  });
  m_bar->add_subview(m_title_label);
  m_bar->add_subview(m_back);
  // The view has to be set before the calls below, since layout_bar(), place() and content_frame()
  // reach it through view() or test is_view_loaded().
  set_view(v);
  v->add_subview(m_backdrop);
  v->add_subview(m_bar);
  layout_bar();
  // Just the top gets its view placed. Controllers further down have theirs loaded by switch_top()
  // if they become the top.
  for (auto& vc : m_stack) {
    if (vc == m_stack.back()) place(vc);
  }
  set_navigation_bar_hidden(m_bar_hidden);
  update_bar();
  apply_bar_tint();
}

std::shared_ptr<View> NavigationController::navigation_bar() {
  // Called for its side effect: the bar is created in load_view(), so m_bar would be null if the
  // view had not been loaded yet.
  view();
  return m_bar;
}

std::shared_ptr<Button> NavigationController::back_button() {
  view();
  return m_back;
}

void NavigationController::set_bar_tint_color(const Color& tint) {
  m_bar_tint = tint;
  apply_bar_tint();
}

void NavigationController::apply_bar_tint() {
  if (!m_bar || !m_bar_tint) return;
  if (content_under_bar())
    m_back->set_title_color(*m_bar_tint);
  else
    m_bar->set_background_color(*m_bar_tint);
}

bool NavigationController::content_under_bar() {
  // strtol stops at the first dot, so "6.1.3" gives 6 and "10.0" gives 10, where a comparison of
  // strings would put "10.0" before "7". Text that doesn't start with a number gives 0 and counts
  // as an older system.
  return std::strtol(foundation::Device::current().system_version().c_str(), nullptr, 10) >= 7;
}

void NavigationController::layout_bar() {
  if (!m_bar) return;
  const double w = view()->bounds().size.width;
  const bool under = content_under_bar();
  m_bar->set_frame(Rect{0, under ? kStatusBarHeight : 0, w, kBarHeight});
  m_backdrop->set_frame(Rect{0, 0, w, kStatusBarHeight});
  m_backdrop->set_hidden(m_bar_hidden || !under);
}

Rect NavigationController::content_frame() const {
  if (!is_view_loaded()) return {};
  // The load check above keeps this query from loading the view. For bounds of 320 by 480 with the
  // bar shown, a system before 7 gives {0, 44, 320, 436}, and a later one gives the full bounds.
  const Rect b = const_cast<NavigationController*>(this)->view()->bounds();
  if (m_bar_hidden || content_under_bar()) return b;
  return {b.origin.x, b.origin.y + kBarHeight, b.size.width,
          std::max(0.0, b.size.height - kBarHeight)};
}

void NavigationController::place(const std::shared_ptr<ViewController>& vc) {
  if (!is_view_loaded() || !vc) return;
  layout_bar();
  auto v = vc->view();
  v->set_frame(content_frame());
  v->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
  view()->insert_subview(v, 0); // below the bar
}

void NavigationController::set_navigation_bar_hidden(bool hidden) {
  m_bar_hidden = hidden;
  if (!is_view_loaded()) return;
  m_bar->set_hidden(hidden);
  layout_bar();
  if (auto top = top_view_controller(); top && top->is_view_loaded())
    top->view()->set_frame(content_frame());
}

void NavigationController::update_bar() {
  if (!m_bar) return;
  auto top = top_view_controller();
  m_title_label->set_text(top ? top->title() : "");
  auto title_view = top ? top->navigation_item().title_view() : nullptr;
  // The old title view is taken out only if it still sits in this bar, as it may have been given
  // to another superview in the meantime.
  if (m_title_view != title_view) {
    if (m_title_view && m_title_view->superview() == m_bar) m_title_view->remove_from_superview();
    m_title_view = title_view;
    if (m_title_view) m_bar->add_subview(m_title_view);
  }
  m_title_label->set_hidden(m_title_view != nullptr);
  if (m_title_view) {
    // Centred in the bar at its own size.
    const Size size = m_title_view->frame().size;
    // In a bar 320 wide, a title view of 100 by 30 lands at x = 110 and y = 7. The flexible side
    // margins then keep it centred when the bar's width changes.
    m_title_view->set_frame(Rect{(m_bar->bounds().size.width - size.width) / 2,
                                 (kBarHeight - size.height) / 2, size.width, size.height});
    m_title_view->set_autoresizing_mask(Autoresizing::kFlexibleLeftMargin |
                                        Autoresizing::kFlexibleRightMargin);
  }
  // Must run before the back button is decided, because the test below reads the m_left_views that
  // this call rebuilds.
  update_left_items();
  if (m_stack.size() >= 2 && m_left_views.empty()) {
    const std::string prev = m_stack[m_stack.size() - 2]->title();
    m_back->set_title(prev.empty() ? "Back" : prev);
    m_back->set_hidden(false);
  } else {
    m_back->set_hidden(true);
  }
}

void NavigationController::update_left_items() {
  auto top = top_view_controller();
  static const std::vector<std::shared_ptr<BarButtonItem>> kNone;
  const auto& items = top ? top->navigation_item().left_bar_button_items() : kNone;
  for (auto& v : m_left_views)
    if (v->superview() == m_bar) v->remove_from_superview();
  m_left_views.clear();
  // x is the left edge of the next item. Views 30 and 40 wide are put at 20 and 20 + 30 + 8 = 58;
  // a fixed space of 10 between them moves the second to 68, as a space adds its own width and no
  // extra spacing.
  double x = kItemMargin;
  for (const auto& item : items) {
    if (!item) continue;
    if (item->kind() == BarButtonItem::Kind::kFixedSpace) {
      x += item->width();
      continue;
    }
    const auto& v = item->view();
    if (!v) continue;
    const Size size = v->frame().size;
    v->set_frame(Rect{x, (kBarHeight - size.height) / 2, size.width, size.height});
    m_bar->add_subview(v);
    m_left_views.push_back(v);
    x += size.width + kItemSpacing;
  }
}

std::shared_ptr<ViewController> NavigationController::top_view_controller() const {
  return m_stack.empty() ? nullptr : m_stack.back();
}

std::shared_ptr<ViewController> NavigationController::visible_view_controller() const {
  if (auto presented = presented_view_controller()) return presented;
  return top_view_controller();
}

void NavigationController::switch_top(const std::shared_ptr<ViewController>& old_top,
                                      const std::shared_ptr<ViewController>& new_top,
                                      bool animated) {
  // Read once before any callback, so that the begin and end calls stay paired even if the
  // appearance state changes during the switch.
  const bool on_screen =
      appearance() == Appearance::kAppeared || appearance() == Appearance::kAppearing;
  // The bar isn't refreshed on this path, so a caller that changes the stack beneath an unchanged
  // top has to call update_bar() itself.
  if (old_top == new_top) return;
  if (new_top && is_view_loaded()) new_top->view(); // loaded before the transition starts
  if (on_screen && old_top) old_top->begin_appearance_transition(false, animated);
  if (on_screen && new_top) new_top->begin_appearance_transition(true, animated);
  // The views are swapped at once between the begin and end calls; animated is merely passed on to
  // the appearance transitions.
  if (old_top && old_top->is_view_loaded()) old_top->view()->remove_from_superview();
  place(new_top);
  update_bar();
  if (on_screen && old_top) old_top->end_appearance_transition();
  if (on_screen && new_top) new_top->end_appearance_transition();
}

void NavigationController::push(const std::shared_ptr<ViewController>& vc, bool animated) {
  if (!vc || vc.get() == this || vc->parent() ||
      std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end()) {
    return;
  }
  auto old_top = top_view_controller();
  add_child(vc);
  // The stack has to hold the new controller before switch_top() runs, since update_bar() takes
  // the title and the back button from m_stack.
  m_stack.push_back(vc);
  switch_top(old_top, vc, animated);
  vc->did_move_to_parent(this);
}

std::shared_ptr<ViewController> NavigationController::pop(bool animated) {
  if (m_stack.size() < 2) return nullptr;
  // The argument refers to an element inside m_stack. It stays valid in pop_to() because erasing
  // from a vector leaves elements before the erased range in place.
  auto popped = pop_to(m_stack[m_stack.size() - 2], animated);
  return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::pop_to_root(bool animated) {
  if (m_stack.empty()) return {};
  return pop_to(m_stack.front(), animated);
}

std::vector<std::shared_ptr<ViewController>>
NavigationController::pop_to(const std::shared_ptr<ViewController>& vc, bool animated) {
  auto it = std::find(m_stack.begin(), m_stack.end(), vc);
  if (it == m_stack.end() || it + 1 == m_stack.end()) return {};
  // Copied before the erase, which keeps the popped controllers alive through the callbacks below.
  // They stay in stack order: popping [A, B, C] to A returns [B, C], so pop() finds the former top
  // at the back.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
  auto old_top = m_stack.back();
  m_stack.erase(it + 1, m_stack.end());
  for (auto& p : popped)
    p->will_move_to_parent(nullptr);
  switch_top(old_top, vc, animated);
  for (auto& p : popped) {
    if (p->is_view_loaded()) p->view()->remove_from_superview();
    p->remove_from_parent();
  }
  return popped;
}

void NavigationController::set_view_controllers(std::vector<std::shared_ptr<ViewController>> stack,
                                                bool animated) {
  std::vector<std::shared_ptr<ViewController>> next;
  for (auto& vc : stack) {
    // Null entries, this controller itself, repeats and controllers parented elsewhere are
    // dropped, while those already in the stack are kept although they have a parent. Going from
    // [A, B] to [B, C] adds C as a child, switches the top from B to C, detaches A and then tells
    // C it has moved.
    if (!vc || vc.get() == this) continue;
    if (std::find(next.begin(), next.end(), vc) != next.end()) continue;
    const bool ours = std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end();
    if (!ours && vc->parent()) continue;
    next.push_back(vc);
  }
  auto old_top = top_view_controller();
  auto old_stack = m_stack;
  for (auto& vc : next) {
    if (std::find(old_stack.begin(), old_stack.end(), vc) == old_stack.end()) add_child(vc);
  }
  m_stack = next;
  switch_top(old_top, top_view_controller(), animated);
  for (auto& vc : old_stack) {
    if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end()) continue;
    vc->will_move_to_parent(nullptr);
    if (vc->is_view_loaded()) vc->view()->remove_from_superview();
    vc->remove_from_parent();
  }
  for (auto& vc : m_stack) {
    if (std::find(old_stack.begin(), old_stack.end(), vc) == old_stack.end())
      vc->did_move_to_parent(this);
  }
  // Needed when the top stays the same, as switch_top() then returns early: going from [A, B] to
  // [C, B] must still retitle the back button from A to C.
  update_bar();
}

} // namespace platform::ui
