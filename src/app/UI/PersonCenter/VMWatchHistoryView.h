#pragma once
// The panel of the pop-up watch history: a title, an edit button ("编辑" /
// "完成"), a clear button ("清空", edit mode only) and the records as a
// timeline in up to three groups by the time since each was last played
// ("今天", "昨天", "更早"), one text row a record: its name and how far it
// was watched. Rows and buttons report to the panel's delegate, which owns
// the records' store. Views are named for scripts: "watchHistoryEdit",
// "watchHistoryClear", "watchHistoryDelete:<n>" (n counts rows over all
// groups). Main thread; make().

#include "app/UI/Player/VmpPlayHistoryManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <string>
#include <vector>

class VMWatchHistoryView;

class VMWatchHistoryDelegate {
public:
  virtual ~VMWatchHistoryDelegate() = default;
  virtual void deleteOneHistory(const VmpPlayHistoryManager::History& history) = 0;
  virtual void deleteAllHistory() = 0;
  virtual void didSelectHistoryData(const VmpPlayHistoryManager::History& history) = 0;
  virtual void showNoWatchHistoryView(VMWatchHistoryView& panel) = 0;
};

class VMWatchHistoryTabCell;

class HistoryCellDelegate {
public:
  virtual ~HistoryCellDelegate() = default;
  virtual void deleteHistory(VMWatchHistoryTabCell& cell) = 0;
};

class VMWatchHistoryTabCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "WatchHistoryCell";
  VMWatchHistoryTabCell();
  void build();
  std::string class_name() const override { return "VMWatchHistoryTabCell"; }

  void setContentWithHistory(const VmpPlayHistoryManager::History& history, bool editing, int number);
  void deleteCell();
  // A finger on the row shows its title in orange, cut off at the edge
  // rather than truncated, until the touch moves, ends or is cancelled;
  // the list then handles the touch as usual (selection, scrolling).
  void touches_began(const std::vector<platform::ui::TouchPoint>& touches) override;
  void touches_moved(const std::vector<platform::ui::TouchPoint>& touches) override;
  void touches_ended(const std::vector<platform::ui::TouchPoint>& touches) override;
  void touches_cancelled(const std::vector<platform::ui::TouchPoint>& touches) override;
  void restoreTitleLabel();

  VmpPlayHistoryManager::History historyEntity;
  std::shared_ptr<platform::ui::Label> titleLabel, timeLabel;
  std::shared_ptr<platform::ui::Button> deleteBtn;
  std::weak_ptr<HistoryCellDelegate> historyCellDelegate;
};

class VMWatchHistoryView : public platform::ui::View,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public HistoryCellDelegate {
public:
  using History = VmpPlayHistoryManager::History;
  static constexpr double kListTop = 59;
  static constexpr double kEmptyListTop = 70;
  static constexpr const char* kClearTitle = "确定清空观看历史吗？";

  static std::shared_ptr<VMWatchHistoryView> make(const platform::ui::Rect& frame, const std::vector<History>& list,
                                                  std::weak_ptr<VMWatchHistoryDelegate> delegate);
  explicit VMWatchHistoryView(const platform::ui::Rect& frame) : View(frame) {}
  std::string class_name() const override { return "VMWatchHistoryView"; }

  void reloadTableView(const std::vector<History>& list);
  void BtnTouchUpInside();
  void clearBtnClicked();
  // The clear alert's answer: 1 is "确定".
  void alertClickedButtonAtIndex(int index);
  void deleteHistory(VMWatchHistoryTabCell& cell) override;
  void drawLine();

  int number_of_sections(platform::ui::TableView&) override;
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return 59; }
  double height_for_header(platform::ui::TableView&, int) override { return 13; }
  double height_for_footer(platform::ui::TableView&, int) override { return 20; }
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView&, int section) override;
  bool can_edit_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return false; }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  bool isTableEditing() const { return m_isTableEditing; }
  const std::vector<std::vector<History>>& allDataList() const { return m_allDataList; }
  const std::vector<std::string>& allTimeDataList() const { return m_allTimeDataList; }
  std::shared_ptr<platform::ui::Label> historyLabel;
  std::shared_ptr<platform::ui::Button> historyButton, clearBtn;
  std::shared_ptr<platform::ui::TableView> historyTab;

private:
  void changeNewDataList(const std::vector<History>& list);
  void initAllDataList();
  void allocAll();
  void leaveEditMode();
  void cleanData();
  void showEmpty();

  std::vector<History> m_dataList[3];
  std::vector<std::vector<History>> m_allDataList;
  std::vector<std::string> m_allTimeDataList;
  bool m_isTableEditing = false;
  std::weak_ptr<VMWatchHistoryDelegate> m_delegate;
  std::shared_ptr<platform::ui::View> m_line;
};
