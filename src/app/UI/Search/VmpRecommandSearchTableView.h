#pragma once
// The recommended hot items of the search screen's no-result state: a
// table of up to two rows of four items (rows 198 high, tag 1001, hidden,
// not scrolling) over a list held weakly. A touched item reports its index
// in the list through selectedVideoBlock. The screen makes it hidden and
// gives it no list: the catalogue's answers carry no such items. Main thread.

#include "app/CommonService/VMSearchHotItemEntity.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using VmpHotItems = std::vector<std::shared_ptr<VMSearchHotItemEntity>>;

// One item: cover with a shade strip carrying the station and the torrent
// text, then the name, the score ("9.0" when there is none) and the ad words.
class VmpNoSearchResultCellView : public platform::ui::Button {
public:
  static constexpr double kWidth = 182;
  static constexpr double kHeight = 187;
  VmpNoSearchResultCellView();
  void build();
  std::string class_name() const override { return "VmpNoSearchResultCellView"; }
  void setContent(const VMSearchHotItemEntity& item);

  std::shared_ptr<VmpIVOImageView> cover;
  std::shared_ptr<platform::ui::Label> tvLabel, torrentLabel, nameLabel, scoreLabel, adwordLabel;
};

// A row of four items (cellV01 to cellV04) from x 124, 16 apart.
class VmpNoSearchResultCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "NoSearchResultCell";
  VmpNoSearchResultCell();
  void build();
  std::string class_name() const override { return "VmpNoSearchResultCell"; }
  // Slot i shows item 4·row + i, or is hidden past the list's end.
  void setData(const VmpHotItems& list, int row, const std::function<void(int index)>& pressed);
  std::vector<std::shared_ptr<VmpNoSearchResultCellView>> views;

private:
  std::vector<platform::ui::Control::Token> m_tokens;
};

class VmpRecommandSearchTableView : public platform::ui::TableView, public platform::ui::TableViewDataSource {
public:
  static constexpr int kTag = 1001;
  static constexpr double kRowHeight = 198;
  static constexpr int kMaxRows = 2;
  static std::shared_ptr<VmpRecommandSearchTableView> create(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpRecommandSearchTableView"; }

  void setHotTipsArray(const std::shared_ptr<VmpHotItems>& list) { m_list = list; }
  std::function<void(int index)> selectedVideoBlock;
  void searchNoResultCellPressed(const VmpNoSearchResultCellView& item);

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;

private:
  using TableView::TableView;
  std::weak_ptr<VmpHotItems> m_list;
};
