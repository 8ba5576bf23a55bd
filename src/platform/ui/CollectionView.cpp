/*
 * Turns counts and sizes from the data source and delegate into a prepared layout, and keeps the
 * cells of the items in view as subviews. Setters and reload_data() only mark the data stale;
 * ensure_data() refreshes it when a query or a layout pass next needs it. layout_subviews() then
 * compares the items in view with m_visible, recycling, keeping or requesting cells. Selection is
 * stored by index path apart from the cells, so it outlives their recycling.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

namespace platform::ui {

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : ScrollView(frame), m_layout(std::move(layout)) {
  set_always_bounce_vertical(true);  // a short list is still pulled to refresh
}

void CollectionView::set_layout(CollectionViewFlowLayout layout) {
  m_layout = std::move(layout);
  reload_data();
}

void CollectionView::set_data_source(const std::shared_ptr<CollectionViewDataSource>& ds) {
  m_data_source = ds;
  reload_data();
}

void CollectionView::set_collection_delegate(const std::shared_ptr<CollectionViewDelegate>& d) {
  m_collection_delegate = d;
  // The base class gets the same object for its scrolling callbacks. The reload follows because
  // item sizes may come from the delegate.
  set_delegate(d);
  reload_data();
}

void CollectionView::register_cell(const std::string& identifier,
                                   std::function<std::shared_ptr<CollectionViewCell>()> factory) {
  m_pool.register_factory(identifier, std::move(factory));
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeue_reusable_cell(const std::string& identifier) {
  return m_pool.dequeue(identifier);
}

// The data source is not asked here. All cells go back to the pool at once, so the next layout
// pass requests each one anew; the selection stays until ensure_data() checks it against the new
// counts.
void CollectionView::reload_data() {
  m_needs_reload = true;
  recycle_all();
  set_needs_layout();
}

void CollectionView::recycle_all() {
  for (auto& [ip, cell] : m_visible) {
    cell->remove_from_superview();
    m_pool.enqueue(cell);
  }
  m_visible.clear();
}

// A size change alone prepares the layout again from the cached counts; only a reload asks the
// data source for them.
void CollectionView::ensure_data() {
  const Size size = bounds().size;
  if (!m_needs_reload && size == m_prepared_for) return;
  if (m_needs_reload) {
    // Cleared before the data source is called, so a callback that queries this view does not
    // start the counting again.
    m_needs_reload = false;
    m_counts.clear();
    if (auto ds = data_source()) {
      const int sections = std::max(0, ds->number_of_sections(*this));
      for (int s = 0; s < sections; ++s) m_counts.push_back(std::max(0, ds->number_of_items(*this, s)));
    }
    // Selected paths that no longer exist are dropped without telling the delegate. With counts
    // {3}, row 2 of section 0 stays, while row 3 and all of section 1 go.
    std::erase_if(m_selected, [&](const IndexPath& ip) {
      return ip.section < 0 || ip.section >= int(m_counts.size()) || ip.row < 0 || ip.row >= m_counts[size_t(ip.section)];
    });
  }
  m_prepared_for = size;
  const auto d = collection_delegate();
  const Size fallback = m_layout.item_size();
  // A size function set on the layout itself wins over the delegate. Otherwise one that asks the
  // delegate is lent for prepare() alone and then taken back, so that layout() never hands out a
  // copy holding this view's pointer.
  auto saved = m_layout.size_for_item;
  if (d && !saved) {
    std::weak_ptr<CollectionViewDelegate> weak = d;
    m_layout.size_for_item = [this, weak, fallback](const IndexPath& ip) {
      auto del = weak.lock();
      auto s = del ? del->size_for_item(*this, ip) : std::nullopt;
      return s ? *s : fallback;
    };
  }
  m_layout.prepare(m_counts, size);
  m_layout.size_for_item = std::move(saved);
  set_content_size(m_layout.content_size());
}

int CollectionView::number_of_sections() {
  ensure_data();
  return int(m_counts.size());
}

int CollectionView::number_of_items(int section) {
  ensure_data();
  // An unknown section counts as empty, which lets callers reject a bad path by its row alone.
  return section >= 0 && section < int(m_counts.size()) ? m_counts[size_t(section)] : 0;
}

Rect CollectionView::frame_for_item(const IndexPath& ip) {
  ensure_data();
  return m_layout.frame_for_item(ip);
}

std::optional<IndexPath> CollectionView::index_path_for_item_at_point(Point p) {
  ensure_data();
  return m_layout.item_at_point(p);
}

// If items 0 to 5 are shown and 2 to 7 are wanted, 0 and 1 are recycled, 2 to 5 kept, and 6 and 7
// requested. Recycling comes first so that those requests can reuse the cells just released. The
// binary search needs the wanted paths in ascending order.
void CollectionView::layout_subviews() {
  ensure_data();
  const std::vector<IndexPath> wanted = m_layout.items_in_rect(bounds());
  std::vector<std::pair<IndexPath, std::shared_ptr<CollectionViewCell>>> kept;
  for (auto& entry : m_visible) {
    if (std::binary_search(wanted.begin(), wanted.end(), entry.first)) {
      kept.push_back(std::move(entry));
    } else {
      entry.second->remove_from_superview();
      m_pool.enqueue(std::move(entry.second));
    }
  }
  m_visible.clear();
  auto ds = data_source();
  auto d = collection_delegate();
  // Both lists ascend, so one cursor into the kept cells is enough to match them.
  size_t k = 0;
  for (const auto& ip : wanted) {
    std::shared_ptr<CollectionViewCell> cell;
    bool fresh = false;
    if (k < kept.size() && kept[k].first == ip) {
      cell = kept[k++].second;
    } else {
      cell = ds ? ds->cell_for_item(*this, ip) : nullptr;
      if (!cell) cell = std::make_shared<CollectionViewCell>();
      fresh = true;
    }
    // Kept cells are placed again too, since a new view size may have moved their items.
    cell->set_frame(m_layout.frame_for_item(ip));
    if (fresh) {
      cell->set_selected(m_selected.count(ip) > 0);
      if (d) d->will_display_cell(*this, *cell, ip);
    }
    // Cells sit under every other subview, in index order.
    if (subviews().size() <= m_visible.size() || subviews()[m_visible.size()] != cell) insert_subview(cell, m_visible.size());
    // The size of m_visible is also the next cell's subview index, so the entry is added only
    // after the insertion.
    m_visible.emplace_back(ip, std::move(cell));
  }
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visible_cells() {
  layout_if_needed();
  std::vector<std::shared_ptr<CollectionViewCell>> out;
  for (const auto& [ip, cell] : m_visible) out.push_back(cell);
  return out;
}

std::vector<IndexPath> CollectionView::index_paths_for_visible_items() {
  layout_if_needed();
  std::vector<IndexPath> out;
  for (const auto& [ip, cell] : m_visible) out.push_back(ip);
  return out;
}

std::shared_ptr<CollectionViewCell> CollectionView::cell_for_item(const IndexPath& ip) {
  layout_if_needed();
  for (const auto& [at, cell] : m_visible) {
    if (at == ip) return cell;
  }
  return nullptr;
}

void CollectionView::scroll_to_item(const IndexPath& ip, CollectionViewScrollPosition position, bool) {
  const Rect r = frame_for_item(ip);
  if (ip.row < 0 || ip.row >= number_of_items(ip.section)) return;
  const Size view = bounds().size;
  const EdgeInsets in = content_inset();
  Point o = content_offset();
  switch (position) {
    case CollectionViewScrollPosition::kNone:
      // The far edge is tested first so that the near edge wins for an item larger than the view.
      // With height 100, no insets and offset 0, an item from 150 to 300 gives 200, then 150.
      if (r.max_y() > o.y + view.height - in.bottom) o.y = r.max_y() - view.height + in.bottom;
      if (r.min_y() < o.y + in.top) o.y = r.min_y() - in.top;
      if (r.max_x() > o.x + view.width - in.right) o.x = r.max_x() - view.width + in.right;
      if (r.min_x() < o.x + in.left) o.x = r.min_x() - in.left;
      break;
    case CollectionViewScrollPosition::kTop: o.y = r.min_y() - in.top; break;
    case CollectionViewScrollPosition::kCenteredVertically:
      // Centres within the area the insets leave: height 100, top inset 20 and an item middle of
      // 200 give 200 - 40 - 20 = 140.
      o.y = r.mid_y() - (view.height - in.top - in.bottom) / 2 - in.top;
      break;
    case CollectionViewScrollPosition::kBottom: o.y = r.max_y() - view.height + in.bottom; break;
    case CollectionViewScrollPosition::kLeft: o.x = r.min_x() - in.left; break;
    case CollectionViewScrollPosition::kCenteredHorizontally:
      o.x = r.mid_x() - (view.width - in.left - in.right) / 2 - in.left;
      break;
    case CollectionViewScrollPosition::kRight: o.x = r.max_x() - view.width + in.right; break;
  }
  const Point lo = min_content_offset(), hi = max_content_offset();
  set_content_offset(Point{std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)});
}

void CollectionView::select_item(const IndexPath& ip, bool animated, CollectionViewScrollPosition position) {
  if (ip.row < 0 || ip.row >= number_of_items(ip.section)) return;
  if (!m_allows_multiple) {
    // Iterates over a copy because deselect_item() erases from the set.
    for (const auto& old : std::set<IndexPath>(m_selected)) {
      if (old != ip) deselect_item(old, animated);
    }
  }
  m_selected.insert(ip);
  for (auto& [at, cell] : m_visible) {
    if (at == ip) cell->set_selected(true);
  }
  if (position != CollectionViewScrollPosition::kNone) scroll_to_item(ip, position, animated);
}

void CollectionView::deselect_item(const IndexPath& ip, bool) {
  if (m_selected.erase(ip) == 0) return;
  for (auto& [at, cell] : m_visible) {
    if (at == ip) cell->set_selected(false);
  }
}

bool CollectionView::handle_tap(Point p) {
  auto ip = index_path_for_item_at_point(p);
  if (!ip) return false;
  if (!m_allows_selection) return true;
  auto d = collection_delegate();
  if (m_allows_multiple && m_selected.count(*ip)) {
    deselect_item(*ip);
    if (d) d->did_deselect_item(*this, *ip);
    return true;
  }
  if (!m_allows_multiple) {
    // Deselects here rather than leaving it to select_item(), which would not tell the delegate.
    for (const auto& old : std::set<IndexPath>(m_selected)) {
      if (old == *ip) continue;
      deselect_item(old);
      if (d) d->did_deselect_item(*this, old);
    }
  }
  select_item(*ip);
  if (d) d->did_select_item(*this, *ip);
  return true;
}

void CollectionView::dump_attributes(std::vector<std::string>& out) const {
  ScrollView::dump_attributes(out);
  if (m_layout.scroll_direction() == ScrollDirection::kHorizontal) out.push_back("horizontal");
  if (!m_selected.empty()) {
    std::string sel = "selected=";
    for (const auto& ip : m_selected) sel += to_string(ip);
    out.push_back(sel);
  }
}

}  // namespace platform::ui
