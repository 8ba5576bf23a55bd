#pragma once
// One row of the home table: four or six tiles from x = 25 to 999, under the
// block's header strip for the first row of a block (types 2 and 4), and a
// one-point line at the bottom. Types: 2 / 3 four columns of 227 (with /
// without header), 4 / 5 six columns of 144; the height passed in is used by
// the four-column types only (six-column rows are 310 and 275). Main thread.

#include "app/UI/Home/VmpHomePageCellItemView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VmpHomePageCell : public platform::ui::TableViewCell {
public:
  using Tiles = std::vector<std::shared_ptr<VmpHomePageContentEntity>>;

  static std::shared_ptr<VmpHomePageCell> create(platform::ui::TableViewCellStyle style,
                                                 const std::string& reuseIdentifier, std::int32_t cellType,
                                                 double cellHeight);
  VmpHomePageCell(platform::ui::TableViewCellStyle style, const std::string& reuseIdentifier, std::int32_t cellType,
                  double cellHeight);
  std::string class_name() const override { return "VmpHomePageCell"; }

  // The header strip: title, section and delegate ("more" data type shows the link).
  void setTitle(const std::string& title, const platform::ui::IndexPath& path,
                const std::shared_ptr<PageViewItemDelegate>& delegate, const std::string& dataType);
  // Tile k shows tiles[row * colCount + k], or nothing past the end.
  void setData(const platform::ui::IndexPath& path, const Tiles& tiles,
               const std::shared_ptr<PageViewItemDelegate>& delegate, const std::string& dataType);

  std::int32_t cellType() const { return m_cellType; }
  std::int64_t colCount() const { return m_colCount; }
  double cellHeight() const { return m_cellHeight; }
  const std::vector<std::shared_ptr<VmpHomePageCellItemView>>& itemViewArray() const { return m_items; }
  const std::shared_ptr<VmpHomePageCellItemView>& headerViewItem() const { return m_header; }
  const std::shared_ptr<platform::ui::View>& footerViewItem() const { return m_footer; }

private:
  void build(double cellHeight);
  void initCell(bool header, std::int64_t colCount, std::int32_t cellType, double cellHeight, double itemWidth,
                double itemSpace, double headerHeight);

  std::int32_t m_cellType;
  std::int64_t m_colCount = 0;
  double m_cellHeight = 0;
  std::vector<std::shared_ptr<VmpHomePageCellItemView>> m_items;
  std::shared_ptr<VmpHomePageCellItemView> m_header;
  std::shared_ptr<platform::ui::View> m_footer;
};
