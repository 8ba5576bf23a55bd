#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

void ScrollView::set_content_offset(Point offset) {
  if (offset == bounds().origin) return;
  set_bounds(Rect{offset, bounds().size});
  set_needs_layout();
  if (on_scroll) on_scroll(*this);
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
  Point target = clamp(Point{content_offset().x + dx, content_offset().y + dy});
  if (m_paging) {
    const Size page = bounds().size;
    if (page.width > 0) target.x = std::round(target.x / page.width) * page.width;
    if (page.height > 0) target.y = std::round(target.y / page.height) * page.height;
    target = clamp(target);
  }
  set_content_offset(target);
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
}

}  // namespace platform::ui
