#pragma once
// The two-word rows of the hot-word and history panels and their table data
// sources. A row shows words 2r and 2r + 1 in its left and right halves
// (buttons 203 by 40, each with a 16-point grey label, orange while
// highlighted); a half's tag is its word's index; a half past the end of the
// list is hidden and cannot be touched. Main thread.

#include "app/CommonService/VMSearchData.h"
#include "app/UI/Search/VmpSearchDelegates.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <string>
#include <vector>

class VmpSearchTipLabel : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "CellIdentifier";
  static constexpr double kHalfWidth = 203;
  static constexpr double kRowHeight = 40;

  VmpSearchTipLabel();
  void build();
  std::string class_name() const override { return "VmpSearchTipLabel"; }

  // Sets the touch-up-inside action of both halves (replacing an earlier one).
  void setPressAction(std::function<void(platform::ui::Button&)> action);
  static int tagAddBaseValue(int index) { return index; }

  const std::shared_ptr<platform::ui::Button>& leftButton() const { return m_leftButton; }
  const std::shared_ptr<platform::ui::Button>& rightButton() const { return m_rightButton; }
  const std::shared_ptr<platform::ui::Label>& leftLabel() const { return m_leftLabel; }
  const std::shared_ptr<platform::ui::Label>& rightLabel() const { return m_rightLabel; }

protected:
  // One half: shown with the word at `index`, or hidden past the list's end.
  void setupHalf(const std::vector<std::string>& words, int index, platform::ui::Button& button,
                 platform::ui::Label& label);

private:
  std::shared_ptr<platform::ui::Button> m_leftButton, m_rightButton;
  std::shared_ptr<platform::ui::Label> m_leftLabel, m_rightLabel;
  platform::ui::Control::Token m_tokens[2] = {0, 0};
};

class VmpSearchTipHotLabel : public VmpSearchTipLabel {
public:
  std::string class_name() const override { return "VmpSearchTipHotLabel"; }
  void setContentWithTipsArr(const std::vector<std::string>& words, int row);
};

class VmpSearchTipHistoryLabel : public VmpSearchTipLabel {
public:
  std::string class_name() const override { return "VmpSearchTipHistoryLabel"; }
  void setContentWithHistoryArr(const std::vector<std::shared_ptr<VMSearchData>>& records, int row);
};

// Rows = words / 2 rounded up.
int VmpSearchTwoToARow(std::size_t count);

class VmpCloudTagsDataSource : public platform::ui::TableViewDataSource,
                               public std::enable_shared_from_this<VmpCloudTagsDataSource> {
public:
  std::vector<std::string> tagsArray;
  void setDelegate(const std::shared_ptr<VmpSearchDataSourceDelegate>& d) { m_delegate = d; }
  int number_of_rows(platform::ui::TableView&, int) override { return VmpSearchTwoToARow(tagsArray.size()); }
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;
  void searchHotTipsCellPressed(platform::ui::Button& button);

private:
  std::weak_ptr<VmpSearchDataSourceDelegate> m_delegate;
};

class VmpSearchHistoryDataSource : public platform::ui::TableViewDataSource,
                                   public std::enable_shared_from_this<VmpSearchHistoryDataSource> {
public:
  std::vector<std::shared_ptr<VMSearchData>> tapArray;
  void setDelegate(const std::shared_ptr<VmpSearchHistoryDelegate>& d) { m_delegate = d; }
  int number_of_rows(platform::ui::TableView&, int) override { return VmpSearchTwoToARow(tapArray.size()); }
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;
  void searchHotTipsCellPressed(platform::ui::Button& button);

private:
  std::weak_ptr<VmpSearchHistoryDelegate> m_delegate;
};
