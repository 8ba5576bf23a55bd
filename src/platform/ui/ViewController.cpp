/*
 * Loads a controller's view on first use and runs its appearance changes, its child list and modal
 * presentation. Appearance moves in two steps, begin_appearance_transition() and then
 * end_appearance_transition(), and both pass the change down to children. Presentation belongs to
 * the topmost parent, which context() finds: it owns the presented controller through m_presented,
 * and m_presenting points back weakly. A full-screen presentation also takes the presenter's view
 * out of the window, and dismiss_presented() puts it back at its old index.
 */
#include "platform/ui/ViewController.h"

#include "platform/PlatformLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

ViewController::~ViewController() {
  // Children held elsewhere live on without a parent, and so does the view without a controller.
  for (auto& child : m_children)
    child->m_parent.reset();
  if (m_view) m_view->m_controller.reset();
}

// The view is set before view_did_load() runs, so that hook may call view() freely. load_view()
// must not do so before it has set a view, or loading would start again without end.
std::shared_ptr<View> ViewController::view() {
  if (!m_view) {
    load_view();
    if (!m_view) set_view(std::make_shared<View>(Window::screen_bounds()));
    view_did_load();
  }
  return m_view;
}

void ViewController::set_view(std::shared_ptr<View> view) {
  // The old view lets go first; otherwise its responder chain would still lead to this controller.
  if (m_view) m_view->m_controller.reset();
  m_view = std::move(view);
  if (m_view) m_view->m_controller = self<ViewController>();
}

void ViewController::load_view() { set_view(std::make_shared<View>(Window::screen_bounds())); }

void ViewController::set_title(std::string title) {
  m_title = std::move(title);
  if (auto p = parent()) p->child_title_changed(*this);
}

void NavigationItem::set_title_view(std::shared_ptr<View> view) {
  m_title_view = std::move(view);
  // The item has no parent of its own, so it reports through its owner, after the new value is
  // stored.
  if (auto p = m_owner.parent()) p->child_title_changed(m_owner);
}

void NavigationItem::set_left_bar_button_items(std::vector<std::shared_ptr<BarButtonItem>> items) {
  m_left_items = std::move(items);
  if (auto p = m_owner.parent()) p->child_title_changed(m_owner);
}

void ViewController::begin_appearance_transition(bool appearing, bool animated) {
  const Appearance target = appearing ? Appearance::kAppearing : Appearance::kDisappearing;
  // A repeated call, or one towards the state already reached, runs no hooks. A change of
  // direction midway does pass: begun appearing and then told to disappear, the controller gets
  // view_will_disappear() without a view_did_appear().
  if (m_appearance == target) return;
  if (appearing && m_appearance == Appearance::kAppeared) return;
  if (!appearing && m_appearance == Appearance::kDisappeared) return;
  m_appearance = target;
  if (appearing) {
    // Loads the view now, so that view_did_load() comes before view_will_appear() and
    // appearance_children() has a view to compare with.
    view();
    view_will_appear(animated);
  } else {
    view_will_disappear(animated);
  }
  for (auto& child : appearance_children())
    child->begin_appearance_transition(appearing, animated);
}

void ViewController::end_appearance_transition() {
  if (m_appearance == Appearance::kAppearing) {
    m_appearance = Appearance::kAppeared;
    view_did_appear(false);
  } else if (m_appearance == Appearance::kDisappearing) {
    m_appearance = Appearance::kDisappeared;
    view_did_disappear(false);
  } else {
    return;
  }
  // Chosen by state and not by place in the view tree, since a child's view may have moved after
  // the first step. The copy allows hooks to change the child list.
  for (auto& child : std::vector<std::shared_ptr<ViewController>>(m_children)) {
    if (child->m_appearance == Appearance::kAppearing ||
        child->m_appearance == Appearance::kDisappearing) {
      child->end_appearance_transition();
    }
  }
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearance_children() {
  std::vector<std::shared_ptr<ViewController>> out;
  if (!m_view) return out;
  for (auto& child : m_children) {
    // Looks at m_view directly, so asking does not load a child's view. Children whose views lie
    // outside this one get no call from the first step.
    if (child->m_view && child->m_view->is_descendant_of(*m_view)) out.push_back(child);
  }
  return out;
}

void ViewController::add_child(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (auto old = child->parent()) {
    if (old.get() == this) return;
    child->will_move_to_parent(nullptr);
    child->remove_from_parent();
  }
  // Told before the link exists, so parent() is still null in this hook.
  child->will_move_to_parent(this);
  m_children.push_back(child);
  child->m_parent = self<ViewController>();
}

void ViewController::remove_from_parent() {
  auto p = parent();
  if (!p) return;
  // The parent's list may hold the last reference, and members are still used after the erase.
  auto keep = self<ViewController>();
  std::erase(p->m_children, keep);
  m_parent.reset();
  did_move_to_parent(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigation_controller() const {
  // Starts at the parent, so a navigation controller asking for itself gets the one around it or
  // null.
  for (auto p = parent(); p; p = p->parent()) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  }
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tab_bar_controller() const {
  for (auto p = parent(); p; p = p->parent()) {
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
  }
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::context() {
  std::shared_ptr<ViewController> top = self<ViewController>();
  while (auto p = top->parent())
    top = p;
  return top;
}

bool ViewController::present(const std::shared_ptr<ViewController>& vc, bool animated,
                             std::function<void()> completion) {
  auto ctx = context();
  if (!vc || vc.get() == this || vc->parent() || !vc->m_presenting.expired()) {
    PlatformLog::write("Warning: attempt to present a controller that is already shown elsewhere");
    return false;
  }
  if (ctx->m_presented) {
    PlatformLog::write("Warning: attempt to present " + vc->class_name() + " on " +
                       ctx->class_name() + " which is already presenting " +
                       ctx->m_presented->class_name());
    return false;
  }
  // Uses m_view and not view(), so a refused presentation does not load the context's view.
  auto window = ctx->m_view ? ctx->m_view->window() : nullptr;
  if (!window) {
    PlatformLog::write("Warning: attempt to present " + vc->class_name() + " on " +
                       ctx->class_name() + " whose view is not in the window hierarchy");
    return false;
  }
  // Linked before the view loads, so view_did_load() can already find the presenting controller.
  ctx->m_presented = vc;
  vc->m_presenting = ctx;
  auto v = vc->view();
  const Rect wb = window->bounds();
  if (vc->m_style == PresentationStyle::kFormSheet) {
    const Size s{std::min(kFormSheetSize.width, wb.size.width),
                 std::min(kFormSheetSize.height, wb.size.height)};
    v->set_frame(Rect{wb.mid_x() - s.width / 2, wb.mid_y() - s.height / 2, s.width, s.height});
    // With both margins flexible on each axis the sheet stays centred: a window 100 wider gives
    // shares of 100 / 2 = 50, and x moves by 50.
    v->set_autoresizing_mask(Autoresizing::kFlexibleLeftMargin |
                             Autoresizing::kFlexibleRightMargin | Autoresizing::kFlexibleTopMargin |
                             Autoresizing::kFlexibleBottomMargin);
  } else {
    v->set_frame(wb);
    v->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
  }
  const bool covers = vc->m_style == PresentationStyle::kFullScreen;
  // The hooks run in a fixed order: the context will disappear, the new one will appear and did
  // appear, then the context did disappear. Other styles leave the context appeared.
  if (covers) ctx->begin_appearance_transition(false, animated);
  vc->begin_appearance_transition(true, animated);
  window->add_subview(v);
  vc->end_appearance_transition();
  // Covered whole, the context's view leaves the window before it has
  // disappeared (only a view the window holds itself: one placed in another
  // view stays with it).
  if (covers && ctx->m_view->superview() == window) {
    const auto& siblings = window->subviews();
    // The new view is already on top, so this index counts only the views below the covered one.
    ctx->m_covered_index = static_cast<size_t>(
        std::find(siblings.begin(), siblings.end(), ctx->m_view) - siblings.begin());
    ctx->m_covered_in = window;
    ctx->m_view->remove_from_superview();
  }
  if (covers) ctx->end_appearance_transition();
  if (completion) completion();
  return true;
}

void ViewController::dismiss(bool, std::function<void()> completion) {
  auto ctx = context();
  // What the context presents goes first; only when there is nothing does the context itself go,
  // through its presenter. With neither, the completion still runs.
  if (ctx->m_presented) {
    ctx->dismiss_presented(std::move(completion));
  } else if (auto presenter = ctx->m_presenting.lock()) {
    presenter->dismiss_presented(std::move(completion));
  } else if (completion) {
    completion();
  }
}

void ViewController::dismiss_presented(std::function<void()> completion) {
  // Keeps the controller alive after m_presented is reset, for the hooks below.
  auto presented = m_presented;
  if (!presented) {
    if (completion) completion();
    return;
  }
  // Whatever the presented controller presents goes first.
  if (presented->m_presented) presented->dismiss_presented({});
  const bool covered = presented->m_style == PresentationStyle::kFullScreen;
  // Back where it was before it appears again, unless it has been placed
  // elsewhere or its window has another root since.
  if (auto window = m_covered_in.lock(); window && m_view && !m_view->superview()) {
    // A presenter that is itself presented is not the window's root but still belongs in it. The
    // presented view is still there now, so [v] becomes [context's view, v] for an old index of 0.
    const bool root_or_presented =
        window->root_view_controller().get() == this || !m_presenting.expired();
    if (root_or_presented)
      window->insert_subview(m_view, std::min(m_covered_index, window->subviews().size()));
  }
  m_covered_in.reset();
  presented->begin_appearance_transition(false, false);
  if (covered) begin_appearance_transition(true, false);
  if (presented->m_view) presented->m_view->remove_from_superview();
  // Both links are cut before the last hooks and the completion, so these can present again
  // without being refused.
  m_presented.reset();
  presented->m_presenting.reset();
  presented->end_appearance_transition();
  if (covered) end_appearance_transition();
  if (completion) completion();
}

std::shared_ptr<ViewController> ViewController::presented_view_controller() const {
  auto top = std::const_pointer_cast<ViewController>(self<ViewController>());
  while (auto p = top->parent())
    top = p;
  return top->m_presented;
}

std::shared_ptr<ViewController> ViewController::presenting_view_controller() const {
  auto top = std::const_pointer_cast<ViewController>(self<ViewController>());
  while (auto p = top->parent())
    top = p;
  return top->m_presenting.lock();
}

std::shared_ptr<Responder> ViewController::next_responder() const {
  // The root view hands events to its controller, so the chain goes on above that view; a view
  // outside any superview leaves the parent controller.
  if (m_view) {
    if (auto sup = m_view->superview()) return sup;
  }
  return parent();
}

} // namespace platform::ui
