#pragma once
// The two panels of the search screen before its first search. The hot-word
// panel asks for the hot words once (key 30) when it is made and shows them
// two to a row ("暂无热门搜索词" for none; a failure toasts and leaves only the
// title). The history panel reads the stored history once when it is made,
// shows it two to a row with "清空" (or "暂无搜索历史"); "清空" forgets it.
// A touched word starts a search on the screen. Main thread; create().

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/UI/Search/VmpSearchTipLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>

class VmpSearchPanelTable;

class VmpSearchHotTipsView : public platform::ui::View, public VmpSearchDataSourceDelegate {
public:
  static constexpr std::uint64_t kRequestKey = 30;
  static constexpr const char* kTitle = "热门搜索";
  static constexpr const char* kEmpty = "暂无热门搜索词";

  static std::shared_ptr<VmpSearchHotTipsView> create(const platform::ui::Rect& frame,
                                                      const std::shared_ptr<VmpJumpToSearchResultDelegate>& d);
  std::string class_name() const override { return "VmpSearchHotTipsView"; }

  void requestTagcloud();
  void onSearchTagCloudData(const VMDisToUIDelegateEntity& result);
  void cloudTagsClickWithKey(const std::string& word) override;

  const std::shared_ptr<VmpCloudTagsDataSource>& dataSource() const { return m_dataSource; }
  const std::shared_ptr<platform::ui::TableView>& table() const { return m_table; }
  const std::shared_ptr<platform::ui::Button>& emptyButton() const { return m_empty; }

private:
  explicit VmpSearchHotTipsView(const platform::ui::Rect& frame) : View(frame) {}
  void build();

  std::weak_ptr<VmpJumpToSearchResultDelegate> m_delegate;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<VmpCloudTagsDataSource> m_dataSource;
  std::shared_ptr<platform::ui::TableViewDelegate> m_tableDelegate;
  std::shared_ptr<platform::ui::Button> m_empty;
};

class VmpSearchHistoryView : public platform::ui::View, public VmpSearchHistoryDelegate {
public:
  static constexpr const char* kTitle = "搜索历史";
  static constexpr const char* kClean = "清空";
  static constexpr const char* kEmpty = "暂无搜索历史";

  static std::shared_ptr<VmpSearchHistoryView> create(const platform::ui::Rect& frame,
                                                      const std::shared_ptr<VmpJumpToSearchResultDelegate>& d);
  std::string class_name() const override { return "VmpSearchHistoryView"; }

  void reloadHistoryTags();
  void cleanSearchHistory();
  void updateHistoryData();
  void historyClickWithKey(const std::shared_ptr<VMSearchData>& record) override;

  const std::shared_ptr<VmpSearchHistoryDataSource>& dataSource() const { return m_dataSource; }
  const std::shared_ptr<platform::ui::Button>& cleanButton() const { return m_clean; }
  const std::shared_ptr<platform::ui::Button>& emptyButton() const { return m_empty; }

private:
  explicit VmpSearchHistoryView(const platform::ui::Rect& frame) : View(frame) {}
  void build();

  std::weak_ptr<VmpJumpToSearchResultDelegate> m_delegate;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<VmpSearchHistoryDataSource> m_dataSource;
  std::shared_ptr<platform::ui::TableViewDelegate> m_tableDelegate;
  std::shared_ptr<platform::ui::Button> m_clean;
  std::shared_ptr<platform::ui::Button> m_empty;
};
