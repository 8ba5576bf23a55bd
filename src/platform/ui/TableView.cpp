/*
 * Lays out sections of rows in a scroll view, holding cells only for the rows that meet the
 * visible bounds. Changes to the data go through rows_changed() or reload_data(), which mark the
 * geometry stale; ensure_data() measures again at the next query or layout. layout_subviews() then
 * compares the rows wanted with m_visible, returns leaving cells to m_pool and asks the data
 * source for the missing ones. Selection, editing mode and the open delete confirmation live in
 * the table by index path, not in the cells, so they are applied again whenever a cell is given a
 * row.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace platform::ui {

namespace {
// Fallback heights, used when neither the delegate nor the table's own header or footer height
// decides. An untitled grouped section end still takes 10 points.
constexpr double kPlainTitledHeader = 22;
constexpr double kGroupedTitledHeader = 38;
constexpr double kGroupedGap = 10;

// The first index i with ys[i + 1] > y (rows are [ys[i], ys[i + 1])).
size_t first_row_ending_after(const std::vector<double>& ys, double y) {
  // With ys {0, 44, 88}, y = 44 gives row 1, as a boundary belongs to the row below it. Rows of
  // zero height are passed over: {0, 44, 44, 88} gives row 2.
  auto it = std::upper_bound(ys.begin() + 1, ys.end(), y);
  return static_cast<size_t>(it - (ys.begin() + 1));
}
} // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style) {
  set_always_bounce_vertical(true); // a short list is still pulled to refresh
  set_background_color(style == TableViewStyle::kGrouped ? Color::white(0.94) : Color::white());
}

void TableView::set_data_source(const std::shared_ptr<TableViewDataSource>& ds) {
  m_data_source = ds;
  reload_data();
}

void TableView::set_table_delegate(const std::shared_ptr<TableViewDelegate>& d) {
  m_table_delegate = d;
  // The scroll view gets the same object, so one delegate hears of scrolling and of rows.
  set_delegate(d);
  reload_data();
}

void TableView::set_table_header_view(const std::shared_ptr<View>& v) {
  if (m_table_header) m_table_header->remove_from_superview();
  m_table_header = v;
  if (v) add_subview(v);
  // The header's height shifts every section, so the geometry has to be measured again.
  reload_data();
}

void TableView::set_table_footer_view(const std::shared_ptr<View>& v) {
  if (m_table_footer) m_table_footer->remove_from_superview();
  m_table_footer = v;
  if (v) add_subview(v);
  reload_data();
}

void TableView::register_cell(const std::string& identifier,
                              std::function<std::shared_ptr<TableViewCell>()> factory) {
  m_pool.register_factory(identifier, std::move(factory));
}

std::shared_ptr<TableViewCell> TableView::dequeue_reusable_cell(const std::string& identifier) {
  return m_pool.dequeue(identifier);
}

// Empties the table and marks it stale without asking the data source anything yet. The selection
// stays, and compute_geometry() later drops the rows that are gone.
void TableView::reload_data() {
  m_needs_reload = true;
  m_confirming.reset();
  recycle_all();
  set_needs_layout();
}

// Cells go back to the queue for reuse; section headers and footers are let go and made again when
// next needed.
void TableView::recycle_all() {
  for (auto& [ip, cell] : m_visible) {
    cell->remove_from_superview();
    m_pool.enqueue(cell);
  }
  m_visible.clear();
  for (auto& s : m_supplementary)
    s.view->remove_from_superview();
  m_supplementary.clear();
}

// Moves the selection along with its rows. Each inserted row is compared with the already shifted
// position, so the list is taken in ascending order: with row 2 selected, inserting 0 and 3 moves
// it to 3, then to 4.
void TableView::insert_rows(const std::vector<IndexPath>& rows) {
  std::set<IndexPath> moved;
  for (IndexPath ip : m_selected) {
    for (const auto& r : rows) {
      if (r.section == ip.section && r.row <= ip.row) ++ip.row;
    }
    moved.insert(ip);
  }
  m_selected = std::move(moved);
  rows_changed();
}

// Fades a view that the table's own lists have already given up. The animation holds the view
// until it ends but the table only weakly, so a table released meanwhile is not kept alive by it.
void TableView::fade_out(const std::shared_ptr<View>& v, bool recycle) {
  const std::weak_ptr<TableView> weak =
      std::static_pointer_cast<TableView>(weak_from_this().lock());
  Animator::animate(
      kFadeSeconds, [&] { v->set_alpha(0); },
      [weak, v, recycle](bool) {
        v->remove_from_superview();
        // Full opacity is restored because a recycled cell would otherwise come back invisible in
        // another row.
        v->set_alpha(1);
        auto table = weak.lock();
        if (table && recycle) table->m_pool.enqueue(std::static_pointer_cast<TableViewCell>(v));
      });
}

// Matches rows by their index paths before the change, so it has to run before the reload empties
// m_visible.
void TableView::fade_out_rows(const std::vector<IndexPath>& rows) {
  for (auto it = m_visible.begin(); it != m_visible.end();) {
    if (std::find(rows.begin(), rows.end(), it->first) == rows.end()) {
      ++it;
      continue;
    }
    // Out of the visible rows, so the reload neither recycles nor moves it;
    // it returns to the queue once it has faded.
    std::shared_ptr<TableViewCell> cell = std::move(it->second);
    it = m_visible.erase(it);
    cell->set_showing_delete_confirmation(false);
    fade_out(cell, true);
  }
}

void TableView::fade_out_sections(const std::vector<int>& sections) {
  // The rows are gathered first because fade_out_rows() erases from m_visible.
  std::vector<IndexPath> rows;
  for (const auto& [ip, cell] : m_visible) {
    if (std::find(sections.begin(), sections.end(), ip.section) != sections.end())
      rows.push_back(ip);
  }
  fade_out_rows(rows);
  for (auto it = m_supplementary.begin(); it != m_supplementary.end();) {
    if (std::find(sections.begin(), sections.end(), it->section) == sections.end()) {
      ++it;
      continue;
    }
    std::shared_ptr<View> v = std::move(it->view);
    // Once out of the list, the view is not taken off the screen by the reload that follows.
    it = m_supplementary.erase(it);
    fade_out(v, false);
  }
}

// Inside a batch of updates only notes that a reload is due, so several changes cost one reload.
void TableView::rows_changed() {
  if (m_update_depth > 0) {
    m_batch_changed = true;
    return;
  }
  reload_data();
}

void TableView::end_updates() {
  // Only the outermost end goes on: from depth 2 the first call leaves 1 and returns, the second
  // reaches 0 and reloads. A call with no open batch is ignored.
  if (m_update_depth == 0 || --m_update_depth > 0) return;
  if (m_batch_changed) {
    m_batch_changed = false;
    reload_data();
  }
}

// Deleted rows leave the selection and later ones in the same section move up. The shift is
// counted against the original row: with row 6 selected, deleting 1 and 3 gives a shift of 2 and
// leaves row 4 selected.
void TableView::delete_rows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  if (animation == TableViewRowAnimation::kFade) fade_out_rows(rows);
  std::set<IndexPath> kept;
  for (IndexPath ip : m_selected) {
    if (std::find(rows.begin(), rows.end(), ip) != rows.end()) continue;
    int shift = 0;
    for (const auto& r : rows) {
      if (r.section == ip.section && r.row < ip.row) ++shift;
    }
    ip.row -= shift;
    kept.insert(ip);
  }
  m_selected = std::move(kept);
  rows_changed();
}

void TableView::reload_rows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  if (animation == TableViewRowAnimation::kFade) fade_out_rows(rows);
  // The short way works only while the index paths of m_visible still match the data. In a batch,
  // with a reload already due, or after a change in row counts, the whole table is reloaded
  // instead.
  if (m_update_depth > 0 || m_needs_reload || !row_counts_unchanged()) {
    rows_changed();
    return;
  }
  // Only the listed rows are asked for again: the others keep their cells.
  compute_geometry();
  // The removed entries leave gaps that the next layout fills by asking the data source for these
  // rows.
  std::erase_if(m_visible, [&](std::pair<IndexPath, std::shared_ptr<TableViewCell>>& entry) {
    if (std::find(rows.begin(), rows.end(), entry.first) == rows.end()) return false;
    entry.second->remove_from_superview();
    m_pool.enqueue(std::move(entry.second));
    return true;
  });
  set_needs_layout();
}

// Compares the data source's present counts with those last measured. A section of n rows has n +
// 1 entries in row_y, hence the minus one.
bool TableView::row_counts_unchanged() {
  auto ds = data_source();
  if (!ds || ds->number_of_sections(*this) != int(m_sections.size())) return false;
  for (size_t s = 0; s < m_sections.size(); ++s) {
    if (ds->number_of_rows(*this, int(s)) != int(m_sections[s].row_y.size()) - 1) return false;
  }
  return true;
}

// Selected rows in deleted sections are dropped and later sections renumbered: deleting 1 and 3
// turns a selection in section 4 into section 2.
void TableView::delete_sections(const std::vector<int>& sections, TableViewRowAnimation animation) {
  if (animation == TableViewRowAnimation::kFade) fade_out_sections(sections);
  std::set<IndexPath> kept;
  for (IndexPath ip : m_selected) {
    if (std::find(sections.begin(), sections.end(), ip.section) != sections.end()) continue;
    ip.section -= static_cast<int>(
        std::count_if(sections.begin(), sections.end(), [&](int s) { return s < ip.section; }));
    kept.insert(ip);
  }
  m_selected = std::move(kept);
  rows_changed();
}

void TableView::reload_sections(const std::vector<int>& sections, TableViewRowAnimation animation) {
  if (animation == TableViewRowAnimation::kFade) fade_out_sections(sections);
  rows_changed();
}

void TableView::ensure_data() {
  if (!m_needs_reload) return;
  // Cleared before measuring, so a data source or delegate that asks the table for its counts
  // meanwhile does not start the measuring again; it sees the sections finished so far.
  m_needs_reload = false;
  compute_geometry();
}

double TableView::header_height(int, const std::string& title, bool) const {
  if (!title.empty())
    return m_style == TableViewStyle::kGrouped ? kGroupedTitledHeader : kPlainTitledHeader;
  return m_style == TableViewStyle::kGrouped ? kGroupedGap : 0;
}

// Stacks everything from the top and records the edges. In a plain table without a header view, a
// 22-point section header and two 44-point rows give row_y {22, 66, 110}, with the footer at 110.
void TableView::compute_geometry() {
  m_sections.clear();
  auto ds = data_source();
  auto d = table_delegate();
  double y = m_table_header ? m_table_header->bounds().size.height : 0;
  const int sections = ds ? std::max(0, ds->number_of_sections(*this)) : 0;
  for (int s = 0; s < sections; ++s) {
    Section sec;
    sec.header_y = y;
    // A negative height means no answer: the delegate is asked first, then the table's own
    // setting, then the title decides. Zero is a real answer and hides the header.
    double h = d ? d->height_for_header(*this, s) : -1;
    if (h < 0)
      h = m_header_height >= 0 ? m_header_height
                               : header_height(s, ds->title_for_header(*this, s), false);
    sec.header_h = h;
    y += h;
    const int rows = std::max(0, ds->number_of_rows(*this, s));
    sec.row_y.reserve(size_t(rows) + 1);
    // The first entry is the top of row 0 and each further one a row's bottom, so even an empty
    // section has one entry.
    sec.row_y.push_back(y);
    for (int r = 0; r < rows; ++r) {
      double rh = d ? d->height_for_row(*this, IndexPath{s, r}) : -1;
      if (rh < 0) rh = m_row_height;
      y += rh;
      sec.row_y.push_back(y);
    }
    sec.footer_y = y;
    double fh = d ? d->height_for_footer(*this, s) : -1;
    if (fh < 0) {
      fh = m_footer_height >= 0 ? m_footer_height
                                : header_height(s, ds->title_for_footer(*this, s), false);
    }
    sec.footer_h = fh;
    y += fh;
    m_sections.push_back(std::move(sec));
  }
  if (m_table_footer) y += m_table_footer->bounds().size.height;
  set_content_size(Size{bounds().size.width, y});
  // Drops selected rows that no longer exist. Two rows make three entries, so row 1 stays (2 < 3)
  // and row 2 goes (3 >= 3).
  std::erase_if(m_selected, [&](const IndexPath& ip) {
    return ip.section < 0 || ip.section >= int(m_sections.size()) || ip.row < 0 ||
           ip.row + 1 >= int(m_sections[size_t(ip.section)].row_y.size());
  });
}

int TableView::number_of_sections() {
  ensure_data();
  return int(m_sections.size());
}

int TableView::number_of_rows(int section) {
  ensure_data();
  // Zero for an unknown section lets callers check a whole index path by comparing its row with
  // this count.
  if (section < 0 || section >= int(m_sections.size())) return 0;
  return int(m_sections[size_t(section)].row_y.size()) - 1;
}

Rect TableView::rect_for_row(const IndexPath& ip) {
  // The count also brings the geometry up to date, so m_sections can be indexed below.
  if (ip.row < 0 || ip.row >= number_of_rows(ip.section)) return {};
  const auto& ys = m_sections[size_t(ip.section)].row_y;
  return {0, ys[size_t(ip.row)], bounds().size.width, ys[size_t(ip.row) + 1] - ys[size_t(ip.row)]};
}

Rect TableView::rect_for_header(int section) {
  if (section < 0 || section >= number_of_sections()) return {};
  const auto& s = m_sections[size_t(section)];
  return {0, s.header_y, bounds().size.width, s.header_h};
}

Rect TableView::rect_for_footer(int section) {
  if (section < 0 || section >= number_of_sections()) return {};
  const auto& s = m_sections[size_t(section)];
  return {0, s.footer_y, bounds().size.width, s.footer_h};
}

// Spans from the top of the header to the bottom of the footer.
Rect TableView::rect_for_section(int section) {
  if (section < 0 || section >= number_of_sections()) return {};
  const auto& s = m_sections[size_t(section)];
  return {0, s.header_y, bounds().size.width, s.footer_y + s.footer_h - s.header_y};
}

// Points on headers, footers or beside the table find no row. A point on the line between two rows
// belongs to the lower one.
std::optional<IndexPath> TableView::index_path_for_row_at_point(Point p) {
  ensure_data();
  if (p.x < 0 || p.x >= bounds().size.width) return std::nullopt;
  for (size_t s = 0; s < m_sections.size(); ++s) {
    const auto& ys = m_sections[s].row_y;
    if (ys.size() < 2 || p.y < ys.front() || p.y >= ys.back()) continue;
    const size_t r = first_row_ending_after(ys, p.y);
    return IndexPath{int(s), int(r)};
  }
  return std::nullopt;
}

// The delegate's view comes before the data source's title; with neither, the result is null and
// the space stays blank.
std::shared_ptr<View> TableView::make_supplementary(int section, bool header) {
  auto ds = data_source();
  auto d = table_delegate();
  if (d) {
    if (auto v = header ? d->view_for_header(*this, section) : d->view_for_footer(*this, section))
      return v;
  }
  const std::string title = !ds      ? std::string()
                            : header ? ds->title_for_header(*this, section)
                                     : ds->title_for_footer(*this, section);
  if (title.empty()) return nullptr;
  // A starting size only: layout_subviews() sets the real frame, and the label stretches with the
  // box.
  auto box = std::make_shared<View>(Rect{0, 0, 320, 22});
  if (m_style == TableViewStyle::kPlain) box->set_background_color(Color::white(0.97));
  auto label = std::make_shared<Label>(
      Rect{TableViewCell::kSeparatorInset, 0, 320 - 2 * TableViewCell::kSeparatorInset, 22}, title);
  label->set_font(m_style == TableViewStyle::kPlain && header ? Font::bold_system(17)
                                                              : Font::system(14));
  if (m_style == TableViewStyle::kGrouped) label->set_text_color(Color::gray());
  label->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
  box->add_subview(label);
  box->set_identifier(header ? "header" : "footer");
  return box;
}

// Brings the subviews in line with the scroll position: collects what meets the visible bounds,
// recycles what has left, then places rows in index order and section ends after them. Rows that
// stay keep their cells and are not asked for again.
void TableView::layout_subviews() {
  ensure_data();
  const double width = bounds().size.width;
  // After a change of width the content follows it, and the measured heights are kept.
  if (content_size().width != width) set_content_size(Size{width, content_size().height});
  // The origin of the bounds is the scroll offset, so top and bottom are in content coordinates.
  const double top = bounds().origin.y, bottom = top + bounds().size.height;
  if (m_table_header)
    m_table_header->set_frame(Rect{0, 0, width, m_table_header->bounds().size.height});
  if (m_table_footer) {
    const double h = m_table_footer->bounds().size.height;
    m_table_footer->set_frame(Rect{0, content_size().height - h, width, h});
  }

  // The rows and section ends that intersect the visible bounds.
  std::vector<IndexPath> wanted;
  std::vector<std::pair<int, bool>> ends;
  for (size_t s = 0; s < m_sections.size(); ++s) {
    const auto& sec = m_sections[s];
    if (sec.header_h > 0 && sec.header_y < bottom && sec.header_y + sec.header_h > top)
      ends.emplace_back(int(s), true);
    if (sec.footer_h > 0 && sec.footer_y < bottom && sec.footer_y + sec.footer_h > top)
      ends.emplace_back(int(s), false);
    const auto& ys = sec.row_y;
    if (ys.size() < 2 || ys.front() >= bottom || ys.back() <= top) continue;
    // With 44-point rows from 0 and bounds from 100 to 200, this starts at row 2 (88 to 132) and
    // stops after row 4, which begins at 176.
    for (size_t r = first_row_ending_after(ys, top); r + 1 < ys.size() && ys[r] < bottom; ++r) {
      if (ys[r + 1] > ys[r]) wanted.push_back(IndexPath{int(s), int(r)});
    }
  }

  // Rows leaving go to the queue first, so the rows arriving can reuse them.
  std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> kept;
  for (auto& entry : m_visible) {
    // The binary search relies on wanted being filled by ascending section and row.
    if (std::binary_search(wanted.begin(), wanted.end(), entry.first)) {
      kept.push_back(std::move(entry));
    } else {
      entry.second->remove_from_superview();
      m_pool.enqueue(std::move(entry.second));
    }
  }
  m_visible.clear();
  auto ds = data_source();
  auto d = table_delegate();
  // One cursor is enough, as kept and wanted are in the same order.
  size_t k = 0;
  for (const auto& ip : wanted) {
    std::shared_ptr<TableViewCell> cell;
    bool fresh = false;
    if (k < kept.size() && kept[k].first == ip) {
      cell = kept[k++].second;
    } else {
      cell = ds ? ds->cell_for_row(*this, ip) : nullptr;
      // A blank cell stands in when the data source is gone or returns none, so that each wanted
      // row has an entry in m_visible.
      if (!cell) cell = std::make_shared<TableViewCell>();
      fresh = true;
    }
    // Kept cells are placed again too, since reload_rows() may have changed the heights above
    // them.
    cell->set_frame(rect_for_row(ip));
    if (fresh) {
      // A reused cell may still carry the state of its former row, so selection, editing and
      // separator are set anew.
      cell->set_selected(m_selected.count(ip) > 0);
      if (cell->editing() != m_editing) cell->set_editing(m_editing);
      prepare_editing(*cell, ip);
      // In the grouped style the last row of a section has no separator.
      const bool last = ip.row + 1 == number_of_rows(ip.section);
      cell->set_separator(m_separator_style == TableViewSeparatorStyle::kSingleLine &&
                              !(last && m_style == TableViewStyle::kGrouped),
                          m_separator_color);
      // Called after the table's own settings, so the delegate can override them.
      if (d) d->will_display_cell(*this, *cell, ip);
    }
    // Cells sit under every other subview, in index order.
    if (subviews().size() <= m_visible.size() || subviews()[m_visible.size()] != cell)
      insert_subview(cell, m_visible.size());
    m_visible.emplace_back(ip, std::move(cell));
  }

  // Headers and footers still in view are used again; only those that have just appeared are
  // created.
  std::vector<Supplementary> ends_kept;
  for (auto& sup : m_supplementary) {
    if (std::find(ends.begin(), ends.end(), std::make_pair(sup.section, sup.header)) !=
        ends.end()) {
      ends_kept.push_back(std::move(sup));
    } else {
      sup.view->remove_from_superview();
    }
  }
  m_supplementary.clear();
  for (const auto& [s, header] : ends) {
    auto it = std::find_if(ends_kept.begin(), ends_kept.end(),
                           [&, s = s, header = header](const Supplementary& x) {
                             return x.section == s && x.header == header;
                           });
    std::shared_ptr<View> v = it != ends_kept.end() ? it->view : make_supplementary(s, header);
    // A section end can have height but neither view nor title, such as a grouped gap.
    if (!v) continue;
    v->set_frame(header ? rect_for_header(s) : rect_for_footer(s));
    if (v->superview().get() != this) add_subview(v);
    m_supplementary.push_back(Supplementary{s, header, v});
  }
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visible_cells() {
  // Pending changes are laid out first, so the answer matches the current data and scroll
  // position.
  layout_if_needed();
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (const auto& [ip, cell] : m_visible)
    out.push_back(cell);
  return out;
}

std::vector<IndexPath> TableView::index_paths_for_visible_rows() {
  layout_if_needed();
  std::vector<IndexPath> out;
  for (const auto& [ip, cell] : m_visible)
    out.push_back(ip);
  return out;
}

std::shared_ptr<TableViewCell> TableView::cell_for_row(const IndexPath& ip) {
  layout_if_needed();
  for (const auto& [at, cell] : m_visible) {
    if (at == ip) return cell;
  }
  return nullptr;
}

// Searches the cells as last laid out. A cell that is fading out or back in the queue has no index
// path.
std::optional<IndexPath> TableView::index_path_for_cell(const TableViewCell& cell) {
  for (const auto& [ip, c] : m_visible) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

void TableView::scroll_to_row(const IndexPath& ip, TableViewScrollPosition position, bool) {
  const Rect r = rect_for_row(ip);
  // rect_for_row() returns an empty rectangle at the origin for a missing row, and the table then
  // stays where it is.
  if (r.empty() && r.origin == Point{}) return;
  const EdgeInsets in = content_inset();
  const double h = bounds().size.height;
  double y = content_offset().y;
  switch (position) {
  case TableViewScrollPosition::kNone:
    // Scrolls by the least amount that shows the row. The top edge is tested last and wins for a
    // row taller than the view: at height 100 and offset 0 without insets, a row from 40 to 200
    // first gives 100, then 40.
    if (r.max_y() > y + h - in.bottom) y = r.max_y() - h + in.bottom;
    if (r.min_y() < y + in.top) y = r.min_y() - in.top;
    break;
  case TableViewScrollPosition::kTop:
    y = r.min_y() - in.top;
    break;
  case TableViewScrollPosition::kMiddle:
    // Centres the row between the insets: with height 400, top inset 20 and the row's middle at
    // 500, y is 500 - 190 - 20 = 290, which shows 310 to 690.
    y = r.mid_y() - (h - in.top - in.bottom) / 2 - in.top;
    break;
  case TableViewScrollPosition::kBottom:
    y = r.max_y() - h + in.bottom;
    break;
  }
  // Rows near either end cannot take the requested position without leaving the scrollable range.
  y = std::clamp(y, min_content_offset().y, max_content_offset().y);
  set_content_offset(Point{content_offset().x, y});
}

std::optional<IndexPath> TableView::index_path_for_selected_row() const {
  if (m_selected.empty()) return std::nullopt;
  // With several rows selected this is the first in index order, not the latest chosen.
  return *m_selected.begin();
}

std::vector<IndexPath> TableView::index_paths_for_selected_rows() const {
  return {m_selected.begin(), m_selected.end()};
}

// Selection from code: the delegate is not told, unlike in tap_select(). An index path outside the
// table is ignored.
void TableView::select_row(const IndexPath& ip, bool animated, TableViewScrollPosition position) {
  if (ip.row < 0 || ip.row >= number_of_rows(ip.section)) return;
  if (!m_allows_multiple) {
    // Walks a copy, because deselect_row() erases from m_selected.
    for (const auto& old : std::set<IndexPath>(m_selected)) {
      if (old != ip) deselect_row(old, animated);
    }
  }
  m_selected.insert(ip);
  if (auto cell = cell_for_row(ip)) cell->set_selected(true, animated);
  if (position != TableViewScrollPosition::kNone) scroll_to_row(ip, position, animated);
}

void TableView::deselect_row(const IndexPath& ip, bool animated) {
  if (m_selected.erase(ip) == 0) return;
  for (const auto& [at, cell] : m_visible) {
    if (at == ip) cell->set_selected(false, animated);
  }
}

// A tap's selection, reported to the delegate. With multiple selection a second tap deselects the
// row; otherwise the other rows are deselected and reported first. Tapping the one selected row
// again reports did_select_row() once more.
void TableView::tap_select(const IndexPath& ip) {
  if (!selects_on_tap()) return;
  auto d = table_delegate();
  if (m_allows_multiple && m_selected.count(ip)) {
    deselect_row(ip);
    if (d) d->did_deselect_row(*this, ip);
    return;
  }
  if (!m_allows_multiple) {
    for (const auto& old : std::set<IndexPath>(m_selected)) {
      if (old == ip) continue;
      deselect_row(old);
      if (d) d->did_deselect_row(*this, old);
    }
  }
  m_selected.insert(ip);
  if (auto cell = cell_for_row(ip)) cell->set_selected(true);
  if (d) d->did_select_row(*this, ip);
}

// Returns whether the tap was used. A tap on a row counts as used even when selects_on_tap() is
// off.
bool TableView::handle_tap(Point p) {
  if (m_confirming) {
    // A touch beside an open confirmation only closes it.
    show_delete_confirmation(std::nullopt);
    return true;
  }
  auto ip = index_path_for_row_at_point(p);
  if (!ip) return false;
  tap_select(*ip);
  return true;
}

void TableView::touches_began(const std::vector<TouchPoint>& touches) {
  // Clears a highlight left from an earlier touch before another row can light up.
  release_pressed_row();
  // A touch beside an open confirmation only closes it: no row lights up.
  if (touches.empty() || m_confirming || !selects_on_tap()) return;
  const auto ip =
      index_path_for_row_at_point(convert_point_from(touches.front().location, nullptr));
  if (!ip) return;
  if (auto cell = cell_for_row(*ip)) {
    cell->set_highlighted(true);
    // The cell itself is remembered rather than its index path, so the right one is released even
    // if rows move during the touch.
    m_pressed = cell;
  }
}

void TableView::touches_ended(const std::vector<TouchPoint>&) { release_pressed_row(); }

void TableView::touches_cancelled(const std::vector<TouchPoint>&) { release_pressed_row(); }

void TableView::release_pressed_row() {
  if (auto cell = m_pressed.lock()) cell->set_highlighted(false);
  m_pressed.reset();
}

// Closes any open confirmation. Cells that come into view later take the mode from m_editing
// during layout.
void TableView::set_editing(bool editing, bool animated) {
  if (m_editing == editing) return;
  m_editing = editing;
  m_confirming.reset();
  for (auto& [ip, cell] : m_visible)
    cell->set_editing(editing, animated);
}

// The data source can refuse editing outright; after that the delegate picks the style, with
// delete as the default when there is none.
TableViewCellEditingStyle TableView::editing_style_for(const IndexPath& ip) {
  auto ds = data_source();
  if (!ds || ip.row < 0 || ip.row >= number_of_rows(ip.section) || !ds->can_edit_row(*this, ip)) {
    return TableViewCellEditingStyle::kNone;
  }
  auto d = table_delegate();
  return d ? d->editing_style(*this, ip) : TableViewCellEditingStyle::kDelete;
}

// Sets up a cell newly given a row, replacing the callbacks and confirmation state it may have
// from an earlier use.
void TableView::prepare_editing(TableViewCell& cell, const IndexPath& ip) {
  cell.set_editing_style(editing_style_for(ip));
  if (cell.editing_style() == TableViewCellEditingStyle::kDelete) {
    auto d = table_delegate();
    cell.set_delete_confirmation_title(d ? d->title_for_delete_confirmation(*this, ip) : "删除");
  }
  // The row is looked up at the touch, as rows move under a reused cell.
  const std::weak_ptr<TableView> weak =
      std::static_pointer_cast<TableView>(weak_from_this().lock());
  // The table owns its cells, so a strong pointer to it in their callbacks would form a cycle.
  cell.on_editing_control = [weak](TableViewCell& c) {
    auto table = weak.lock();
    if (!table) return;
    auto at = table->index_path_for_cell(c);
    // Touching the control of the row already being confirmed closes its confirmation; touching
    // another row's control moves it there.
    table->show_delete_confirmation(at && at != table->m_confirming ? at : std::nullopt);
  };
  cell.on_delete_confirmed = [weak](TableViewCell& c) {
    auto table = weak.lock();
    if (!table) return;
    if (auto at = table->index_path_for_cell(c)) {
      // The confirmation is closed before the commit, as the data source may delete the row and
      // reload the table during that call.
      table->m_confirming.reset();
      c.set_showing_delete_confirmation(false);
      table->commit_editing(*at);
    }
  };
  cell.set_showing_delete_confirmation(m_confirming == ip);
}

void TableView::show_delete_confirmation(std::optional<IndexPath> ip) {
  // At most one row is confirming. An empty value equals no index path, so passing it closes them
  // all.
  m_confirming = ip;
  for (auto& [at, cell] : m_visible)
    cell->set_showing_delete_confirmation(at == ip);
}

bool TableView::commit_editing(const IndexPath& ip) {
  const auto style = editing_style_for(ip);
  if (style == TableViewCellEditingStyle::kNone) return false;
  // The data source is known to exist here: without one the style above would have been kNone.
  data_source()->commit_editing(*this, style, ip);
  return true;
}

void TableView::dump_attributes(std::vector<std::string>& out) const {
  ScrollView::dump_attributes(out);
  if (m_style == TableViewStyle::kGrouped) out.push_back("grouped");
  if (m_editing) out.push_back("editing");
  if (!m_selected.empty()) {
    // The set is ordered, so the same selection gives the same text however it was made.
    std::string sel = "selected=";
    for (const auto& ip : m_selected)
      sel += to_string(ip);
    out.push_back(sel);
  }
}

} // namespace platform::ui
