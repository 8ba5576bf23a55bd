#pragma once
// The home table's data source: one section per block, in answer order.
// A "still" block has ceil(n / 4) rows of four tiles, a "poster" block
// ceil(n / 6) rows of six, any other block none. Row kinds (also the row
// cell's type): "still" 2 for the first row, 3 later; "poster" 4 and 5;
// otherwise 0. The weak delegate receives the tiles' and headers' taps
// through the cells. Main thread.

#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/UI/Home/VmpHomePageCell.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VmpHomePageDataSource : public platform::ui::TableViewDataSource {
public:
  using Blocks = std::vector<std::shared_ptr<VMHomePageBlockEntity>>;

  static constexpr const char* kFourColsWithHeader = "fourColsCellInHomePageWithHeader";
  static constexpr const char* kFourCols = "fourColsCellInHomePage";
  static constexpr const char* kSixColsWithHeader = "sixColsCellInHomePageWithHeader";
  static constexpr const char* kSixCols = "sixColsCellInHomePage";

  // Row kind of row `row` of a block of `templ`; row -1 asks for a later row.
  static std::int32_t getChannelType(const std::string& templ, std::int64_t row);
  // Height of a row of that kind (0 for kind 0).
  static double rowHeight(std::int32_t kind);
  static std::int64_t rowsOfBlock(const VMHomePageBlockEntity& block);

  int number_of_sections(platform::ui::TableView&) override { return int(m_dataArray.size()); }
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView& table,
                                                            const platform::ui::IndexPath& path) override;

  // The row kind of an index path (0 outside the blocks).
  std::int32_t kindAt(const platform::ui::IndexPath& path) const;

  const Blocks& dataArray() const { return m_dataArray; }
  void setDataArray(Blocks blocks) { m_dataArray = std::move(blocks); }
  std::shared_ptr<PageViewItemDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<PageViewItemDelegate>& d) { m_delegate = d; }

private:
  std::shared_ptr<VmpHomePageCell> getTableCell(platform::ui::TableView& table, const std::string& identifier,
                                                double height, std::int32_t kind);

  Blocks m_dataArray;
  std::weak_ptr<PageViewItemDelegate> m_delegate;
};
