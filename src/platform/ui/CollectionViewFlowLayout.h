#pragma once
// Places the items of a collection in lines: with vertical scrolling, rows
// filled left to right within the section's insets; with horizontal
// scrolling, columns filled top to bottom. A line takes as many items as
// fit with the minimum interitem spacing (always at least one); a full
// line that is not the section's last spreads its items evenly from edge
// to edge, the last line keeps the minimum spacing. Items are centred
// across their line; lines are the minimum line spacing apart. Sections
// follow one another, each within its insets.
//
// A plain value: prepare() computes every frame (content co-ordinates),
// the queries read them. Main thread.

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"

#include <functional>
#include <optional>
#include <vector>

namespace platform::ui {

enum class ScrollDirection { kVertical, kHorizontal };

class CollectionViewFlowLayout {
public:
  Size item_size() const { return m_item_size; }
  void set_item_size(Size s) { m_item_size = s; }
  double minimum_line_spacing() const { return m_line_spacing; }
  void set_minimum_line_spacing(double v) { m_line_spacing = v; }
  double minimum_interitem_spacing() const { return m_item_spacing; }
  void set_minimum_interitem_spacing(double v) { m_item_spacing = v; }
  EdgeInsets section_inset() const { return m_inset; }
  void set_section_inset(const EdgeInsets& e) { m_inset = e; }
  ScrollDirection scroll_direction() const { return m_direction; }
  void set_scroll_direction(ScrollDirection d) { m_direction = d; }
  // Per-item sizes (a delegate's answer); item_size() when unset.
  std::function<Size(const IndexPath&)> size_for_item;

  // Lays out `items_per_section` within a view of `view_size`.
  void prepare(const std::vector<int>& items_per_section, Size view_size);
  Size content_size() const { return m_content; }
  // The frame of an item; the null rect when it does not exist.
  Rect frame_for_item(const IndexPath& ip) const;
  // The items whose frames intersect `rect`, in index order.
  std::vector<IndexPath> items_in_rect(const Rect& rect) const;
  std::optional<IndexPath> item_at_point(Point p) const;

private:
  Size m_item_size{50, 50};
  double m_line_spacing = 10;
  double m_item_spacing = 10;
  EdgeInsets m_inset;
  ScrollDirection m_direction = ScrollDirection::kVertical;
  std::vector<std::vector<Rect>> m_frames;
  Size m_content;
};

}  // namespace platform::ui
