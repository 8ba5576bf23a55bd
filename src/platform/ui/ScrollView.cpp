/*
 * Turns drags and programmatic requests into changes of the bounds origin, which is the only place
 * the scroll offset is stored. Both kinds of movement end in the one-argument
 * set_content_offset(), which requests layout and notifies listeners. A finger drag is a begin,
 * move, end sequence guarded by the dragging flag: moves outside it are ignored, and its end
 * settles the offset within the limits set by content size, insets and view size.
 */
#include "platform/ui/ScrollView.h"

#include "platform/ui/Animator.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

void ScrollView::set_content_offset(Point offset) {
  // An unchanged offset causes no layout and no callbacks, so a listener that sets the same offset
  // again does not recurse.
  if (offset == bounds().origin) return;
  set_bounds(Rect{offset, bounds().size});
  set_needs_layout();
  if (on_scroll) on_scroll(*this);
  if (auto d = delegate()) d->scroll_view_did_scroll(*this);
}

void ScrollView::set_content_offset(Point offset, bool animated) {
  if (!animated || offset == bounds().origin) {
    set_content_offset(offset);
    return;
  }
  Animator::animate(0.3, [this, offset] { set_content_offset(offset); });
}

bool ScrollView::begin_dragging() {
  if (!m_scroll_enabled) return false;
  // A repeated begin keeps the current axis lock and does not notify the delegate twice.
  if (m_dragging) return true;
  m_dragging = true;
  m_lock = m_directional_lock ? Lock::kUndecided : Lock::kNone;
  if (auto d = delegate()) d->scroll_view_will_begin_dragging(*this);
  return true;
}

void ScrollView::drag_by(double dx, double dy) {
  if (!m_dragging) return;
  // A finger moving down shows content further up: the offset falls. An
  // axis follows the finger when there is content to scroll on it, or when
  // it always bounces (lists are pulled to refresh).
  if (m_lock == Lock::kUndecided && (dx != 0 || dy != 0)) {
    const double ax = std::abs(dx), ay = std::abs(dy);
    // The first non-zero move decides for the whole drag: (10, 4) locks to horizontal since 10 >=
    // 8, while (3, 4) locks to neither axis and leaves both free.
    m_lock = ax >= 2 * ay ? Lock::kHorizontal : ay >= 2 * ax ? Lock::kVertical : Lock::kNone;
  }
  Point target = content_offset();
  if (drags_horizontally() && m_lock != Lock::kVertical) target.x -= dx;
  if (drags_vertically() && m_lock != Lock::kHorizontal) target.y -= dy;
  if (!m_bounces) target = clamp(target);
  set_content_offset(target);
}

bool ScrollView::drags_horizontally() const {
  return max_content_offset().x > min_content_offset().x || (m_bounces && m_always_bounce_horizontal);
}

bool ScrollView::drags_vertically() const {
  return max_content_offset().y > min_content_offset().y || (m_bounces && m_always_bounce_vertical);
}

std::vector<Rect> ScrollView::scroll_indicator_rects() const {
  std::vector<Rect> out;
  if (!m_dragging) return out;
  // Bars 2.5 points thick, 2.5 points in from the edges, never shorter
  // than 36 points (or the track), sliding along their track.
  constexpr double kThickness = 2.5, kMargin = 2.5, kMinLength = 36;
  const Rect b = bounds();
  const Point lo = min_content_offset(), hi = max_content_offset();
  auto bar = [&](double visible, double content, double offset, double low, double high) {
    // For 200 visible of 800 points at offset 300 in a range of 0 to 600, the track is 195, the
    // length 48.75 and the progress 0.5, so the bar starts at 75.625. Clamping the progress keeps
    // the bar on its track when the content is pulled past an edge.
    const double track = std::max(0.0, visible - 2 * kMargin);
    const double share = content > visible ? visible / content : 1.0;
    const double length = std::min(track, std::max(kMinLength, track * share));
    const double progress = high > low ? std::clamp((offset - low) / (high - low), 0.0, 1.0) : 0.0;
    return std::pair{kMargin + (track - length) * progress, length};
  };
  if (m_horizontal_indicator && drags_horizontally()) {
    const auto [x, length] = bar(b.size.width, m_content_size.width + m_inset.left + m_inset.right, b.origin.x,
                                 lo.x, hi.x);
    // Adding the bounds origin keeps the bar at the view's edge while the content moves beneath
    // it.
    out.push_back(Rect{b.origin.x + x, b.origin.y + b.size.height - kMargin - kThickness, length, kThickness});
  }
  if (m_vertical_indicator && drags_vertically()) {
    const auto [y, length] = bar(b.size.height, m_content_size.height + m_inset.top + m_inset.bottom, b.origin.y,
                                 lo.y, hi.y);
    out.push_back(Rect{b.origin.x + b.size.width - kMargin - kThickness, b.origin.y + y, kThickness, length});
  }
  return out;
}

Point ScrollView::settled(Point p) const {
  Point target = clamp(p);
  if (m_paging) {
    const Size page = bounds().size;
    if (page.width > 0) target.x = std::round(target.x / page.width) * page.width;
    if (page.height > 0) target.y = std::round(target.y / page.height) * page.height;
    // Rounding can pass the last reachable offset, hence the second clamp: with pages of 100 and a
    // maximum of 150, an offset of 150 rounds to 200 and comes back to 150.
    target = clamp(target);
  }
  return target;
}

void ScrollView::end_dragging() {
  if (!m_dragging) return;
  // Cleared before the delegate is called, so its callback already sees dragging() as false.
  m_dragging = false;
  m_lock = Lock::kNone;
  const bool decelerate = settled(content_offset()) != content_offset();
  m_decelerating = decelerate;
  if (auto d = delegate()) d->scroll_view_did_end_dragging(*this, decelerate);
  m_decelerating = false;
  // The delegate may have changed the insets: settle within the new ones.
  const Point target = settled(content_offset());
  // A delegate told that deceleration follows also hears of its end, even if nothing is left to
  // move. At offset -65, a callback that raises the top inset to 65 makes -65 a valid resting
  // place.
  if (target == content_offset() && !decelerate) return;
  set_content_offset(target);
  if (auto d = delegate()) d->scroll_view_did_end_decelerating(*this);
}

void ScrollView::scroll_to_top() {
  if (!m_scroll_enabled) return;
  set_content_offset(Point{content_offset().x, min_content_offset().y});
}

Point ScrollView::min_content_offset() const { return {-m_inset.left, -m_inset.top}; }

Point ScrollView::max_content_offset() const {
  const Point lo = min_content_offset();
  // Never below the minimum, as std::clamp requires: content 100 high in a 200-point view with a
  // top inset of 20 gives -20 for both limits.
  return {std::max(lo.x, m_content_size.width + m_inset.right - bounds().size.width),
          std::max(lo.y, m_content_size.height + m_inset.bottom - bounds().size.height)};
}

Point ScrollView::clamp(Point p) const {
  const Point lo = min_content_offset(), hi = max_content_offset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::scroll_by(double dx, double dy) {
  if (!m_scroll_enabled) return false;
  // Settles at once without the drag callbacks or the axis lock. With paging, a move of 40 from
  // offset 0 on 100-point pages returns to 0.
  set_content_offset(settled(Point{content_offset().x + dx, content_offset().y + dy}));
  return true;
}

void ScrollView::scroll_rect_to_visible(const Rect& rect, bool animated) {
  const Rect r = rect.standardized();
  const Size page = bounds().size;
  Point o = content_offset();
  if (r.max_x() > o.x + page.width) o.x = r.max_x() - page.width;
  // The near edge is tested last, so it wins when the rectangle is larger than the view: for 50 to
  // 250 in a 100-point view at 0, the offset goes to 150, then to 50.
  if (r.min_x() < o.x) o.x = r.min_x();
  if (r.max_y() > o.y + page.height) o.y = r.max_y() - page.height;
  if (r.min_y() < o.y) o.y = r.min_y();
  set_content_offset(clamp(o), animated);
}

void ScrollView::dump_attributes(std::vector<std::string>& out) const {
  out.push_back("content=" + to_string(m_content_size));
  out.push_back("offset=" + to_string(content_offset()));
  if (!(m_inset == EdgeInsets{})) {
    out.push_back("inset=" + format_number(m_inset.top) + "," + format_number(m_inset.left) + "," +
                  format_number(m_inset.bottom) + "," + format_number(m_inset.right));
  }
}

}  // namespace platform::ui
