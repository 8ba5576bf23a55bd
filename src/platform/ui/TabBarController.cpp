/*
 * Holds the tab controllers as children and shows the selected one's view above a bar of buttons.
 * Taps and selection in code both end in show(), which moves the views, the appearance calls and
 * the button marks together. Tabs may be set before the view is loaded: the selection is then only
 * recorded, and load_view() builds the bar and places the selected view.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

void TabBarController::load_view() {
  auto v = std::make_shared<View>(Window::screen_bounds());
  v->set_background_color(Color::white());
  const Rect b = v->bounds();
  m_bar = std::make_shared<View>(Rect{0, b.size.height - kBarHeight, b.size.width, kBarHeight});
  m_bar->set_identifier("tab-bar");
  m_bar->set_background_color(Color::white(0.97));
  m_bar->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleTopMargin);
  set_view(v);
  v->add_subview(m_bar);
  rebuild_bar();
  if (auto sel = selected_view_controller()) {
    auto cv = sel->view();
    cv->set_frame(Rect{0, 0, b.size.width, b.size.height - kBarHeight});
    cv->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    // Index 0 puts the content beneath the bar in drawing order.
    v->insert_subview(cv, 0);
  }
}

std::shared_ptr<View> TabBarController::tab_bar() {
  // Calling view() first makes sure load_view() has created the bar.
  view();
  return m_bar;
}

std::shared_ptr<Button> TabBarController::tab_button(size_t index) {
  view();
  return index < m_buttons.size() ? m_buttons[index] : nullptr;
}

std::shared_ptr<ViewController> TabBarController::selected_view_controller() const {
  return m_selected < m_tabs.size() ? m_tabs[m_selected] : nullptr;
}

// Replaces the whole row of buttons, also when a child's title changes, so a button obtained
// earlier from tab_button() may no longer be in the bar. Does nothing until the bar exists.
void TabBarController::rebuild_bar() {
  if (!m_bar) return;
  for (auto& button : m_buttons) button->remove_from_superview();
  m_buttons.clear();
  // Four tabs on a 320-point bar get 80 points each, the third starting at 160.
  const double width = m_tabs.empty() ? 0 : m_bar->bounds().size.width / m_tabs.size();
  // A strong pointer in the button's action would form a cycle, as the controller owns the
  // buttons.
  std::weak_ptr<TabBarController> weak = self<TabBarController>();
  for (size_t i = 0; i < m_tabs.size(); ++i) {
    auto button = std::make_shared<Button>(Rect{i * width, 0, width, kBarHeight}, m_tabs[i]->title());
    button->set_title_color(Color::gray());
    button->set_title_color(Color::rgba(0, 122 / 255.0, 1), ControlState::kSelected);
    button->set_selected(i == m_selected);
    button->set_tag(static_cast<int>(i));
    button->add_action(ControlEvent::kTouchUpInside, [weak, i](Control&) {
      if (auto tab = weak.lock()) tab->tapped(i);
    });
    m_bar->add_subview(button);
    m_buttons.push_back(button);
  }
}

// Either index may be kNoSelection, which finds no controller, so that half of the change is
// skipped. The view swap happens between the begin and end appearance calls.
void TabBarController::show(size_t old_index, size_t new_index) {
  if (old_index == new_index) return;
  auto old_vc = old_index < m_tabs.size() ? m_tabs[old_index] : nullptr;
  auto new_vc = new_index < m_tabs.size() ? m_tabs[new_index] : nullptr;
  const bool on_screen = appearance() == Appearance::kAppeared || appearance() == Appearance::kAppearing;
  if (new_vc && is_view_loaded()) new_vc->view();  // loaded before the transition starts
  if (on_screen && old_vc) old_vc->begin_appearance_transition(false, false);
  if (on_screen && new_vc) new_vc->begin_appearance_transition(true, false);
  // The loaded check keeps view() from loading a view just to remove it.
  if (old_vc && old_vc->is_view_loaded()) old_vc->view()->remove_from_superview();
  m_selected = new_index;
  if (is_view_loaded() && new_vc) {
    const Rect b = view()->bounds();
    auto cv = new_vc->view();
    cv->set_frame(Rect{0, 0, b.size.width, std::max(0.0, b.size.height - kBarHeight)});
    cv->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    view()->insert_subview(cv, 0);
  }
  for (size_t i = 0; i < m_buttons.size(); ++i) m_buttons[i]->set_selected(i == m_selected);
  if (on_screen && old_vc) old_vc->end_appearance_transition();
  if (on_screen && new_vc) new_vc->end_appearance_transition();
}

void TabBarController::set_selected_index(size_t index) {
  if (index >= m_tabs.size()) return;
  show(m_selected, index);
}

void TabBarController::tapped(size_t index) {
  if (index >= m_tabs.size()) return;
  auto vc = m_tabs[index];
  // A tap on the tab already selected still asks should_select and calls on_select, though show()
  // then changes nothing.
  if (should_select && !should_select(*this, *vc)) return;
  set_selected_index(index);
  if (on_select) on_select(*this, *vc);
}

void TabBarController::set_view_controllers(std::vector<std::shared_ptr<ViewController>> tabs) {
  std::vector<std::shared_ptr<ViewController>> next;
  for (auto& vc : tabs) {
    // Nulls, this controller itself and repeats are dropped; the first occurrence keeps its place.
    if (!vc || vc.get() == this || std::find(next.begin(), next.end(), vc) != next.end()) continue;
    const bool ours = std::find(m_tabs.begin(), m_tabs.end(), vc) != m_tabs.end();
    if (!ours && vc->parent()) continue;
    next.push_back(vc);
  }
  // Hide the current selection, swap the lists, then show the first tab.
  show(m_selected, kNoSelection);
  auto old = m_tabs;
  for (auto& vc : old) {
    // Controllers in both lists stay children and get no parent calls.
    if (std::find(next.begin(), next.end(), vc) != next.end()) continue;
    vc->will_move_to_parent(nullptr);
    vc->remove_from_parent();
  }
  for (auto& vc : next) {
    if (std::find(old.begin(), old.end(), vc) == old.end()) add_child(vc);
  }
  m_tabs = next;
  m_selected = kNoSelection;
  // The buttons must exist before show() marks the first one.
  rebuild_bar();
  if (!m_tabs.empty()) show(kNoSelection, 0);
  for (auto& vc : m_tabs) {
    if (std::find(old.begin(), old.end(), vc) == old.end()) vc->did_move_to_parent(this);
  }
}

}  // namespace platform::ui
