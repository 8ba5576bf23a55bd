/*
 * Turns a list of blocks into table rows: a block's template and the row number pick a row kind,
 * and the kind picks the height, the reuse identifier and the cell. Rows are counted from the
 * tiles a block holds, and cell_for_row fills a new or reused cell from the same block. Counts and
 * kinds are worked out from the blocks at each call and nothing is cached, so the table has to be
 * reloaded after the array or a block's tiles change.
 */
#include "app/UI/Home/VmpHomePageDataSource.h"

namespace ui = platform::ui;

std::int32_t VmpHomePageDataSource::getChannelType(const std::string& templ, std::int64_t row) {
  if (templ == "still") return row == 0 ? 2 : 3;
  if (templ == "poster") return row == 0 ? 4 : 5;
  return 0;
}

double VmpHomePageDataSource::rowHeight(std::int32_t kind) {
  switch (kind) {
  case 2: return 236;
  case 3: return 201;
  case 4: return 310;
  case 5: return 275;
  default: return 0;
  }
}

std::int64_t VmpHomePageDataSource::rowsOfBlock(const VMHomePageBlockEntity& block) {
  const std::int64_t n = block.contents ? std::int64_t(block.contents->size()) : 0;
  // Row -1 is not the first row, so the answer is 3 or 5, enough to tell four columns from six.
  // Both divisions round up: 9 poster tiles give (9 + 5) / 6 = 2 rows.
  switch (getChannelType(block.block_template.value_or(""), -1)) {
  case 5: return (n + 5) / 6;
  case 3: return (n + 3) / 4;
  default: return 0;
  }
}

int VmpHomePageDataSource::number_of_rows(ui::TableView&, int section) {
  if (section < 0 || size_t(section) >= m_dataArray.size() || !m_dataArray[size_t(section)]) return 0;
  return int(rowsOfBlock(*m_dataArray[size_t(section)]));
}

std::int32_t VmpHomePageDataSource::kindAt(const ui::IndexPath& path) const {
  if (path.section < 0 || size_t(path.section) >= m_dataArray.size() || !m_dataArray[size_t(path.section)]) return 0;
  return getChannelType(m_dataArray[size_t(path.section)]->block_template.value_or(""), path.row);
}

std::shared_ptr<VmpHomePageCell> VmpHomePageDataSource::getTableCell(ui::TableView& table,
                                                                     const std::string& identifier, double height,
                                                                     std::int32_t kind) {
  // A reused cell is not told its kind again; this holds because each kind dequeues under an
  // identifier of its own.
  if (auto reused = std::dynamic_pointer_cast<VmpHomePageCell>(table.dequeue_reusable_cell(identifier))) {
    return reused;
  }
  return VmpHomePageCell::create(ui::TableViewCellStyle::kDefault, identifier, kind, height);
}

std::shared_ptr<ui::TableViewCell> VmpHomePageDataSource::cell_for_row(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  const std::int32_t kind = kindAt(path);
  // Kind 0 also covers a section outside the array and a null block, so the indexing and
  // dereferences below rely on this return.
  if (kind == 0) return std::make_shared<ui::TableViewCell>();
  const auto& block = m_dataArray[size_t(path.section)];
  std::shared_ptr<VmpHomePageCell> cell;
  switch (kind) {
  case 2: cell = getTableCell(table, kFourColsWithHeader, 236, kind); break;
  case 3: cell = getTableCell(table, kFourCols, 201, kind); break;
  case 4: cell = getTableCell(table, kSixColsWithHeader, 0, kind); break;
  default: cell = getTableCell(table, kSixCols, 0, kind); break;
  }
  auto delegate = m_delegate.lock();
  if (kind == 2 || kind == 4) {
    const bool more = block->channel && block->channel->code && !block->channel->code->empty();
    cell->setTitle(block->block_name.value_or(""), path, delegate, more ? VmpHomePageCellItemView::kMoreDataType : "");
  }
  static const VmpHomePageCell::Tiles kNoTiles;
  cell->setData(path, block->contents ? *block->contents : kNoTiles, delegate, block->block_template.value_or(""));
  return cell;
}
