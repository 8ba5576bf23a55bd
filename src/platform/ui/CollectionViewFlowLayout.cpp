/*
 * Computes item frames once and answers geometry queries from the stored result. prepare() lays
 * everything out as if scrolling were vertical: for horizontal scrolling it swaps the axes of its
 * inputs first and those of the frames and content size last, so the line-filling code exists
 * once. The queries read only what prepare() stored, so it must run again after a change of size,
 * spacing, inset, direction or item count before they reflect it.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include <algorithm>

namespace platform::ui {

namespace {
// The horizontal layout is the vertical one with the axes swapped.
Size swap(Size s) { return {s.height, s.width}; }
Rect swap(const Rect& r) { return {Point{r.origin.y, r.origin.x}, swap(r.size)}; }
EdgeInsets swap(const EdgeInsets& e) { return {e.left, e.top, e.right, e.bottom}; }
}  // namespace

void CollectionViewFlowLayout::prepare(const std::vector<int>& items_per_section, Size view_size) {
  const bool horizontal = m_direction == ScrollDirection::kHorizontal;
  const Size view = horizontal ? swap(view_size) : view_size;
  const EdgeInsets inset = horizontal ? swap(m_inset) : m_inset;
  const double line_width = std::max(0.0, view.width - inset.left - inset.right);
  m_frames.assign(items_per_section.size(), {});
  double y = 0;
  for (size_t s = 0; s < items_per_section.size(); ++s) {
    // A negative count is laid out as an empty section, which still adds its top and bottom insets
    // to y.
    const int count = std::max(0, items_per_section[s]);
    std::vector<Size> sizes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      Size sz = size_for_item ? size_for_item(IndexPath{int(s), i}) : m_item_size;
      sz = {std::max(0.0, sz.width), std::max(0.0, sz.height)};
      sizes[size_t(i)] = horizontal ? swap(sz) : sz;
    }
    auto& frames = m_frames[s];
    frames.resize(sizes.size());
    y += inset.top;
    size_t i = 0;
    bool first_line = true;
    while (i < sizes.size()) {
      if (!first_line) y += m_line_spacing;
      first_line = false;
      // Greedy: as many items as fit, at least one.
      size_t end = i + 1;
      double used = sizes[i].width;
      // On a 300-point line with 100-point items and spacing 10, used goes from 100 to 210; a
      // third item would need 320, so the line takes two.
      while (end < sizes.size() && used + m_item_spacing + sizes[end].width <= line_width) {
        used += m_item_spacing + sizes[end].width;
        ++end;
      }
      const size_t n = end - i;
      double spacing = m_item_spacing;
      // Items left over mean this is not the section's last line, and n > 1 avoids a division by
      // zero. Three 100-point items on a 340-point line get (340 - 300) / 2 = 20 between them.
      if (end < sizes.size() && n > 1) {
        double widths = 0;
        for (size_t k = i; k < end; ++k) widths += sizes[k].width;
        spacing = (line_width - widths) / double(n - 1);
      }
      double line_height = 0;
      for (size_t k = i; k < end; ++k) line_height = std::max(line_height, sizes[k].height);
      double x = inset.left;
      for (size_t k = i; k < end; ++k) {
        frames[k] = Rect{x, y + (line_height - sizes[k].height) / 2, sizes[k].width, sizes[k].height};
        x += sizes[k].width + spacing;
      }
      y += line_height;
      i = end;
    }
    y += inset.bottom;
  }
  // The extent across the scroll direction stays the view's, even when an item is wider than its
  // line and sticks out.
  Size content{view.width, y};
  if (horizontal) {
    for (auto& sec : m_frames) {
      for (auto& f : sec) f = swap(f);
    }
    content = swap(content);
  }
  m_content = content;
}

Rect CollectionViewFlowLayout::frame_for_item(const IndexPath& ip) const {
  if (ip.section < 0 || size_t(ip.section) >= m_frames.size()) return {};
  const auto& sec = m_frames[size_t(ip.section)];
  if (ip.row < 0 || size_t(ip.row) >= sec.size()) return {};
  return sec[size_t(ip.row)];
}

std::vector<IndexPath> CollectionViewFlowLayout::items_in_rect(const Rect& rect) const {
  std::vector<IndexPath> out;
  for (size_t s = 0; s < m_frames.size(); ++s) {
    for (size_t i = 0; i < m_frames[s].size(); ++i) {
      if (m_frames[s][i].intersects(rect)) out.push_back(IndexPath{int(s), int(i)});
    }
  }
  return out;
}

std::optional<IndexPath> CollectionViewFlowLayout::item_at_point(Point p) const {
  for (size_t s = 0; s < m_frames.size(); ++s) {
    for (size_t i = 0; i < m_frames[s].size(); ++i) {
      if (m_frames[s][i].contains(p)) return IndexPath{int(s), int(i)};
    }
  }
  return std::nullopt;
}

}  // namespace platform::ui
