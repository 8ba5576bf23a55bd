/*
 * Keeps a view's geometry, its place in the tree, its layout pass and its hit testing. Center,
 * bounds and transform are what is stored; to_superview() joins them into one matrix, from which
 * frame() and hit_test() work. Setters of animatable values tell Animator before they write, while
 * the old value can still be read. A size change marks the view and resizes its subviews by their
 * masks at once, but layout_subviews() waits for layout_if_needed(). Moves in the tree change the
 * lists and the weak link back first and call the hooks afterwards.
 */
#include "platform/ui/View.h"

#include "platform/ui/Animator.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

View::View(const Rect& frame) { set_frame(frame); }

View::~View() {
  for (auto& sub : m_subviews)
    sub->m_superview.reset();
}

// Moves the middle of the bounds to zero, applies the transform there and moves the result to the
// center. With bounds (0,0,100x20), center (60,30) and no transform, the point (0,0) becomes
// (-50,-10) and then (10,20), the frame's origin.
AffineTransform View::to_superview() const {
  const Point mid = m_bounds.center();
  return AffineTransform::translation(-mid.x, -mid.y)
      .concat(m_transform)
      .concat(AffineTransform::translation(m_center.x, m_center.y));
}

Rect View::frame() const { return to_superview().apply(Rect{m_bounds.origin, m_bounds.size}); }

void View::will_change_animatable() { Animator::note_change(*this); }

void View::set_center(Point center) {
  will_change_animatable();
  m_center = center;
}

void View::set_transform(const AffineTransform& t) {
  will_change_animatable();
  m_transform = t;
}

void View::set_background_color(const Color& c) {
  will_change_animatable();
  m_background = c;
}

ViewProperties View::properties() const {
  return {m_center, m_bounds, m_transform, m_alpha, m_background};
}

ViewProperties View::presentation() const { return Animator::presentation_of(*this); }

bool View::is_animating() const { return !m_animations.empty(); }

void View::remove_all_animations() { Animator::remove_animations(*this); }

void View::add_gesture_recognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  if (auto old = recognizer->view()) {
    if (old.get() == this) return;
    old->remove_gesture_recognizer(*recognizer);
  }
  m_recognizers.push_back(recognizer);
  if (auto me = weak_from_this().lock()) recognizer->m_view = std::static_pointer_cast<View>(me);
}

void View::remove_gesture_recognizer(const GestureRecognizer& recognizer) {
  auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(),
                         [&](auto& r) { return r.get() == &recognizer; });
  if (it == m_recognizers.end()) return;
  (*it)->m_view.reset();
  // The link back is cleared first, since this may drop the last reference to the recogniser.
  m_recognizers.erase(it);
}

bool View::handle_tap(Point) { return false; }

void View::set_frame(const Rect& frame) {
  will_change_animatable();
  const Rect f = frame.standardized();
  const Size old = m_bounds.size;
  m_center = f.center();
  // As on the device, a view turned a quarter takes the frame as its turned
  // extent: its bounds have the frame's size crossed.
  const bool quarter_turn = std::abs(m_transform.a) < 1e-9 && std::abs(m_transform.d) < 1e-9;
  // Only the size is written, so a scroll offset in bounds.origin survives. Turned a quarter, a
  // frame of 40x100 gives bounds of 100x40, which frame() reads back as 40x100.
  m_bounds.size = quarter_turn ? Size{f.size.height, f.size.width} : f.size;
  if (old != m_bounds.size) {
    set_needs_layout();
    resize_subviews(old);
  }
}

void View::set_bounds(const Rect& bounds) {
  will_change_animatable();
  const Rect b = bounds.standardized();
  const Size old = m_bounds.size;
  m_bounds = b;
  // A new origin alone, as when content scrolls, needs no layout.
  if (old != m_bounds.size) {
    set_needs_layout();
    resize_subviews(old);
  }
}

void View::set_alpha(double alpha) {
  will_change_animatable();
  m_alpha = std::clamp(alpha, 0.0, 1.0);
}

// Expects the new size in m_bounds already. If the width grows from 100 to 130 and both margins
// and the width are flexible, a share is 30 / 3 = 10: x moves by 10, the width gains 10 and the
// rest falls to the right margin, which is counted but needs no move. set_frame() carries the
// change on to deeper levels.
void View::resize_subviews(Size old) {
  const double dw = m_bounds.size.width - old.width;
  const double dh = m_bounds.size.height - old.height;
  for (auto& sub : m_subviews) {
    const Autoresizing m = sub->m_autoresizing;
    if (m == Autoresizing::kNone) continue;
    Rect f = sub->frame();
    const int nx = has(m, Autoresizing::kFlexibleLeftMargin) +
                   has(m, Autoresizing::kFlexibleWidth) +
                   has(m, Autoresizing::kFlexibleRightMargin);
    const int ny = has(m, Autoresizing::kFlexibleTopMargin) +
                   has(m, Autoresizing::kFlexibleHeight) +
                   has(m, Autoresizing::kFlexibleBottomMargin);
    if (nx > 0) {
      const double share = dw / nx;
      if (has(m, Autoresizing::kFlexibleLeftMargin)) f.origin.x += share;
      if (has(m, Autoresizing::kFlexibleWidth)) f.size.width = std::max(0.0, f.size.width + share);
    }
    if (ny > 0) {
      const double share = dh / ny;
      if (has(m, Autoresizing::kFlexibleTopMargin)) f.origin.y += share;
      if (has(m, Autoresizing::kFlexibleHeight))
        f.size.height = std::max(0.0, f.size.height + share);
    }
    sub->set_frame(f);
  }
}

namespace {
// Stops at the view without a superview and leaves out that view's center and transform, so the
// result is in the root's bounds co-ordinates.
AffineTransform to_root(const View* v) {
  AffineTransform t;
  for (; v && v->superview(); v = v->superview().get()) {
    const Point mid = v->bounds().center();
    const Point c = v->center();
    t = t.concat(AffineTransform::translation(-mid.x, -mid.y)
                     .concat(v->transform())
                     .concat(AffineTransform::translation(c.x, c.y)));
  }
  return t;
}
} // namespace

Point View::convert_point_to(Point p, const View* other) const {
  const Point in_root = to_root(this).apply(p);
  return other ? to_root(other).inverted().apply(in_root) : in_root;
}

Point View::convert_point_from(Point p, const View* other) const {
  const Point in_root = other ? to_root(other).apply(p) : p;
  return to_root(this).inverted().apply(in_root);
}

Rect View::convert_rect_to(const Rect& r, const View* other) const {
  AffineTransform t = to_root(this);
  // Joined into one matrix and applied once: a Rect cannot hold a turn, so going through the root
  // in two steps could lose shape twice.
  if (other) t = t.concat(to_root(other).inverted());
  return t.apply(r);
}

void View::add_subview(const std::shared_ptr<View>& view) {
  insert_subview(view, m_subviews.size());
}

void View::insert_subview(const std::shared_ptr<View>& view, size_t index) {
  // A view cannot hold itself or one of its ancestors.
  if (!view || view.get() == this || is_descendant_of(*view)) return;
  // Read before the links change; the comparison at the end then spares the subtree a notice when
  // it stays in the same window.
  const auto old_window = view->window();
  if (view->superview().get() == this) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    const size_t at = static_cast<size_t>(it - m_subviews.begin());
    m_subviews.erase(it);
    // The index counts the view in its old place. Moving A to 2 in [A,B,C] leaves [B,C], so 2
    // becomes 1 and gives [B,A,C], still in front of C's old slot.
    if (index > at) --index;
  } else if (auto old = view->superview()) {
    auto& list = old->m_subviews;
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
  }
  index = std::min(index, m_subviews.size());
  m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->m_superview = self<View>();
  view->did_move_to_superview();
  if (view->window() != old_window) view->notify_moved_to_window();
}

void View::remove_from_superview() {
  auto sup = superview();
  if (!sup) return;
  const bool had_window = window() != nullptr;
  auto keep = self<View>(); // the superview may hold the last reference
  auto& list = sup->m_subviews;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  m_superview.reset();
  did_move_to_superview();
  if (had_window) notify_moved_to_window();
}

void View::notify_moved_to_window() {
  did_move_to_window();
  // Walks a copy, because a hook may add or remove subviews.
  for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
    sub->notify_moved_to_window();
}

void View::bring_subview_to_front(const View& view) {
  auto it =
      std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == &view; });
  if (it == m_subviews.end()) return;
  std::rotate(it, it + 1, m_subviews.end());
}

void View::send_subview_to_back(const View& view) {
  auto it =
      std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == &view; });
  if (it == m_subviews.end()) return;
  std::rotate(m_subviews.begin(), it, it + 1);
}

bool View::is_descendant_of(const View& ancestor) const {
  for (const View* v = this; v; v = v->m_superview.lock().get()) {
    if (v == &ancestor) return true;
  }
  return false;
}

std::shared_ptr<Window> View::window() const {
  std::shared_ptr<const View> v = self<View>();
  while (auto sup = v->superview())
    v = sup;
  return std::dynamic_pointer_cast<Window>(std::const_pointer_cast<View>(v));
}

std::shared_ptr<View> View::view_with_tag(int tag) {
  // Tags start at 0, so a search for 0 stops at the first view that was not given another tag.
  if (m_tag == tag) return self<View>();
  for (auto& sub : m_subviews) {
    if (auto found = sub->view_with_tag(tag)) return found;
  }
  return nullptr;
}

std::shared_ptr<View> View::view_with_identifier(const std::string& id) {
  if (m_identifier == id) return self<View>();
  for (auto& sub : m_subviews) {
    if (auto found = sub->view_with_identifier(id)) return found;
  }
  return nullptr;
}

void View::add_constraints(const LayoutConstraints& constraints) {
  m_constraints.insert(m_constraints.end(), constraints.begin(), constraints.end());
  solve_constraints(*this);
}

void View::layout_if_needed() {
  if (m_needs_layout) {
    // Cleared before the work, so a set_needs_layout() made during it holds for the next pass.
    // Constraints are solved first so that layout_subviews() finds their frames in place.
    m_needs_layout = false;
    if (!m_constraints.empty()) solve_constraints(*this);
    layout_subviews();
  }
  // Goes on below an unmarked view too, as a marked one may lie deeper.
  for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
    sub->layout_if_needed();
}

Size View::size_that_fits(Size) const { return m_bounds.size; }

void View::size_to_fit() {
  const Rect f = frame();
  set_frame(Rect{f.origin, size_that_fits(m_bounds.size)});
}

bool View::point_inside(Point p) const { return m_bounds.contains(p); }

// Tries the subviews from the last, which is drawn on top, to the first, taking the point into
// each one's bounds by the inverse matrix. The test of this view comes first, so a subview part
// that sticks out of its bounds gets no hits here.
std::shared_ptr<View> View::hit_test(Point p) {
  if (m_hidden || !m_interaction || m_alpha < 0.01 || !point_inside(p)) return nullptr;
  for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
    const Point q = (*it)->to_superview().inverted().apply(p);
    if (auto hit = (*it)->hit_test(q)) return hit;
  }
  return self<View>();
}

void View::draw_rect(GraphicsContext&, const Rect&) {}

void View::dump_attributes(std::vector<std::string>&) const {}

std::shared_ptr<Responder> View::next_responder() const {
  // A controller sits between its root view and that view's superview;
  // ViewController::next_responder() continues from there.
  if (auto vc = m_controller.lock()) return vc;
  return superview();
}

} // namespace platform::ui
