#pragma once
// The watch history page: every play-history record as poster tiles, three
// to a row, in two sections, records saved today ("今天（yyyy年MM月dd日）")
// and earlier ("更早"). A tap opens the record's media page; edit mode
// ("删除" / "完成") shows a delete button on every tile and "全部删除",
// which clears the history after a confirmation. The records are the play
// history manager's; it tells the page to reload after every saved play.
// Main thread; std::make_shared.

#include "app/UI/Player/VmpPlayHistoryManager.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <vector>

class VmpHistoryViewController : public VMBaseViewController,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate,
                                 public VmpPlayHistoryUIdelegate {
public:
  using History = VmpPlayHistoryManager::History;
  static constexpr const char* kCellIdentifier = "HistoryCellIdentifier";
  static constexpr const char* kClearMessage = "您确定要清空观看记录吗？";

  std::string class_name() const override { return "VmpHistoryViewController"; }

  void loadALlHistory();
  void editButtonPressed();
  void deleteAllButtonPressed();
  void historyItemTouched(const History& history);
  // From a tile's delete button in edit mode; the tile showed the record
  // in row `rowNumber` of section `sectionNumber`.
  void historyItemDeleteButtonTouched(const History& history, std::int64_t sectionNumber, std::int64_t rowNumber);
  // One batch: the row left without records goes and the rows from the
  // touched one on are shown again, each fading; then a whole reload.
  void updateHistoryTable(std::int64_t sectionNumber, std::int64_t rowNumber);
  void updateUI() override { loadALlHistory(); }

  bool isEditState() const { return m_isEditState; }
  const std::vector<History>& todayDataArray() const { return m_today; }
  const std::vector<History>& otherDataArray() const { return m_other; }
  const std::shared_ptr<platform::ui::TableView>& historyTableView() const { return m_table; }

  int number_of_sections(platform::ui::TableView&) override { return 2; }
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return 203; }
  double height_for_header(platform::ui::TableView&, int section) override;
  double height_for_footer(platform::ui::TableView&, int) override { return 0.0001; }
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView&, int section) override;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;

private:
  const std::vector<History>& section(int s) const { return s == 0 ? m_today : m_other; }
  void leaveEditMode();
  void showEmptyCover();
  void clearAll();

  bool m_isEditState = false;
  std::vector<History> m_dataArray;
  std::vector<History> m_today;
  std::vector<History> m_other;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<platform::ui::Button> m_editButton;
  std::shared_ptr<platform::ui::Button> m_deleteAllButton;
};
