#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

void ScrollView::set_content_offset(Point offset) {
  if (offset == bounds().origin) return;
  set_bounds(Rect{offset, bounds().size});
  set_needs_layout();
  if (on_scroll) on_scroll(*this);
  if (auto d = delegate()) d->scroll_view_did_scroll(*this);
}

bool ScrollView::begin_dragging() {
  if (!m_scroll_enabled) return false;
  if (m_dragging) return true;
  m_dragging = true;
  if (auto d = delegate()) d->scroll_view_will_begin_dragging(*this);
  return true;
}

void ScrollView::drag_by(double dx, double dy) {
  if (!m_dragging) return;
  // A finger moving down shows content further up: the offset falls. An
  // axis follows the finger when there is content to scroll on it; the
  // vertical one always does when bouncing (lists are pulled to refresh).
  const Point lo = min_content_offset(), hi = max_content_offset();
  Point target = content_offset();
  if (hi.x > lo.x) target.x -= dx;
  if (hi.y > lo.y || m_bounces) target.y -= dy;
  if (!m_bounces) target = clamp(target);
  set_content_offset(target);
}

Point ScrollView::settled(Point p) const {
  Point target = clamp(p);
  if (m_paging) {
    const Size page = bounds().size;
    if (page.width > 0) target.x = std::round(target.x / page.width) * page.width;
    if (page.height > 0) target.y = std::round(target.y / page.height) * page.height;
    target = clamp(target);
  }
  return target;
}

void ScrollView::end_dragging() {
  if (!m_dragging) return;
  m_dragging = false;
  const bool decelerate = settled(content_offset()) != content_offset();
  if (auto d = delegate()) d->scroll_view_did_end_dragging(*this, decelerate);
  // The delegate may have changed the insets: settle within the new ones.
  const Point target = settled(content_offset());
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
  return {std::max(lo.x, m_content_size.width + m_inset.right - bounds().size.width),
          std::max(lo.y, m_content_size.height + m_inset.bottom - bounds().size.height)};
}

Point ScrollView::clamp(Point p) const {
  const Point lo = min_content_offset(), hi = max_content_offset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::scroll_by(double dx, double dy) {
  if (!m_scroll_enabled) return false;
  set_content_offset(settled(Point{content_offset().x + dx, content_offset().y + dy}));
  return true;
}

void ScrollView::scroll_rect_to_visible(const Rect& rect) {
  const Rect r = rect.standardized();
  const Size page = bounds().size;
  Point o = content_offset();
  if (r.max_x() > o.x + page.width) o.x = r.max_x() - page.width;
  if (r.min_x() < o.x) o.x = r.min_x();
  if (r.max_y() > o.y + page.height) o.y = r.max_y() - page.height;
  if (r.min_y() < o.y) o.y = r.min_y();
  set_content_offset(clamp(o));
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
