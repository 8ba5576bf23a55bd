/*
 * Lays out one row of home tiles and hands each tile its entry, position and delegate. The cell
 * type fixes the columns and the header when the cell is created; afterwards setTitle and setData
 * may be called again and again as the cell is reused for other rows. Taps are handled by the item
 * views, which report the section and index given to them here.
 */
#include "app/UI/Home/VmpHomePageCell.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"

namespace ui = platform::ui;

namespace {
constexpr double kLeft = 25;
constexpr double kSpacing = 22;
constexpr double kHeaderHeight = 53;
} // namespace

// Makes no tiles; create() adds them through build(). A cell made without it has no columns, and
// setData then does nothing.
VmpHomePageCell::VmpHomePageCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier,
                                 std::int32_t cellType, double cellHeight)
    : ui::TableViewCell(style, reuseIdentifier), m_cellType(cellType), m_cellHeight(cellHeight) {
  set_background_color(ui::Color::clear());
  set_selection_style(ui::TableViewCellSelectionStyle::kNone);
}

std::shared_ptr<VmpHomePageCell> VmpHomePageCell::create(ui::TableViewCellStyle style, const std::string& reuseIdentifier,
                                                         std::int32_t cellType, double cellHeight) {
  auto cell = std::make_shared<VmpHomePageCell>(style, reuseIdentifier, cellType, cellHeight);
  cell->build(cellHeight);
  return cell;
}

void VmpHomePageCell::build(double cellHeight) {
  const std::int32_t cellType = m_cellType;
  switch (cellType) {
  // Both layouts span the same width: 4 * 227 + 3 * 22 and 6 * 144 + 5 * 22 are each 974. The
  // six-column types replace the height passed in.
  case 2: initCell(true, 4, cellType, cellHeight, 227, kSpacing, kHeaderHeight); break;
  case 3: initCell(false, 4, cellType, cellHeight, 227, kSpacing, 0); break;
  case 4: initCell(true, 6, cellType, 310, 144, kSpacing, kHeaderHeight); break;
  case 5: initCell(false, 6, cellType, 275, 144, kSpacing, 0); break;
  default: break;
  }
}

void VmpHomePageCell::initCell(bool header, std::int64_t colCount, std::int32_t cellType, double cellHeight,
                               double itemWidth, double itemSpace, double headerHeight) {
  m_colCount = colCount;
  m_cellHeight = cellHeight;
  auto content = content_view();
  if (header) {
    m_header = VmpHomePageCellItemView::create(ui::Rect(kLeft, 0, 977, kHeaderHeight),
                                                         VmpHomePageCellItemView::kHeaderType);
    content->add_subview(m_header);
  }
  // In the four-column layout the second tile starts at 25 + 249 = 274. Tiles fill what the header
  // leaves: 310 - 53 = 257 in type 4.
  for (std::int64_t k = 0; k < colCount; ++k) {
    auto item = VmpHomePageCellItemView::create(
        ui::Rect(kLeft + double(k) * (itemWidth + itemSpace), headerHeight, itemWidth, cellHeight - headerHeight),
        cellType);
    m_items.push_back(item);
    content->add_subview(item);
  }
  auto line = VmpImageNamed("home_imageline.png");
  // Without the picture the line still spans the full width of the tiles.
  const double lineWidth = line ? line->size().width : 974;
  auto footer = std::make_shared<ui::ImageView>(ui::Rect(kLeft, cellHeight - 1, lineWidth, 1), line);
  content->add_subview(footer);
  m_footer = footer;
}

void VmpHomePageCell::setTitle(const std::string& title, const ui::IndexPath& path,
                               const std::shared_ptr<PageViewItemDelegate>& delegate, const std::string& dataType) {
  // Types 3 and 5 have no header strip, so the call is ignored.
  if (!m_header) return;
  m_header->setTitle(title, dataType);
  m_header->setSection(path.section);
  m_header->setDelegate(delegate);
}

void VmpHomePageCell::setData(const ui::IndexPath& path, const Tiles& tiles,
                              const std::shared_ptr<PageViewItemDelegate>& delegate, const std::string& dataType) {
  for (std::int64_t k = 0; k < m_colCount; ++k) {
    // The position counts through the whole block: row 2 of a four-column block with k = 1 shows
    // entry 9.
    const std::int64_t i = std::int64_t(path.row) * m_colCount + k;
    auto& view = m_items[size_t(k)];
    view->setDelegate(delegate);
    view->setIndex(i);
    view->setSection(path.section);
    // Past the end the tile gets null and hides itself; otherwise a reused cell would go on
    // showing an old entry.
    view->setCellData(i < std::int64_t(tiles.size()) ? tiles[size_t(i)] : nullptr, dataType);
  }
}
