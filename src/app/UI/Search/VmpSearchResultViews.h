#pragma once
// The search screen's result lists and what they are made of: the
// long-video list (three items a row, rows 190 high, tag 1000) and the
// short-video list (five a row, rows 195 high, tag 1001), each its own data
// source over the screen's item list (held weakly); their rows and item
// views; the "no result" view. A touched item view reports its tag, the
// item's index in the list, through the list's selection block. Main thread.

#include "app/CommonService/VMSeachResultMediaEntity.h"
#include "app/CommonService/VMSeachResultVideoEntity.h"
#include "app/UI/Widgets/VmpIVOImageButton.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using VmpMediaResults = std::vector<std::shared_ptr<VMSearchResultMediaItemEntity>>;
using VmpVideoResults = std::vector<std::shared_ptr<VMSeachResultVideoItemEntity>>;

// The play-count wording of the catalogue: up to 10000 the number itself,
// below 100000001 "%.1f万" of n / 10000, else "%.1f亿" of n / 100000000.
std::string VmpFormatPlayCountText(const std::string& count);

class VmpSearchResultLongVideoCellView : public platform::ui::Button {
public:
  static constexpr double kWidth = 310;
  static constexpr double kHeight = 160;
  VmpSearchResultLongVideoCellView();
  void build();
  std::string class_name() const override { return "VmpSearchResultLongVideoCellView"; }
  void setContentBySearchResultItem(const VMSearchResultMediaItemEntity& item);

  std::shared_ptr<VmpIVOImageView> poster;
  std::shared_ptr<platform::ui::Label> nameLabel, scoreLabel, onameLabel, directorLabel, actorLabel, catesLabel,
      releaseLabel;
};

class VmpSearchResultShortVideoCellView : public platform::ui::Button {
public:
  static constexpr double kWidth = 182;
  static constexpr double kHeight = 176;
  VmpSearchResultShortVideoCellView();
  void build();
  std::string class_name() const override { return "VmpSearchResultShortVideoCellView"; }
  void setContentBySearchResultItem(const VMSeachResultVideoItemEntity& item);

  std::shared_ptr<VmpIVOImageButton> postersImageView;
  std::shared_ptr<platform::ui::Label> timeLabel, descLabel, playCountLabel;
};

// A row of `N` item views over a rule; slot i of row r shows item N·r + i.
template <class ItemView, class Item, int N>
class VmpSearchResultRow : public platform::ui::TableViewCell {
public:
  VmpSearchResultRow(const std::string& reuse, double firstX, double gap, double ruleY);
  void build();
  void setData(const std::vector<std::shared_ptr<Item>>& list, int row);
  void setupCellView(ItemView& view, const std::vector<std::shared_ptr<Item>>& list, int index);
  // Replaces the touch action of the item views.
  void setPressAction(std::function<void(int index)> action);
  std::vector<std::shared_ptr<ItemView>> views;

private:
  std::vector<platform::ui::Control::Token> m_tokens;
  double m_firstX, m_gap, m_ruleY;
};

class VmpSearchResultLongVideoCell
    : public VmpSearchResultRow<VmpSearchResultLongVideoCellView, VMSearchResultMediaItemEntity, 3> {
public:
  static constexpr const char* kReuseIdentifier = "SearchResultMediaCell";
  VmpSearchResultLongVideoCell();
  std::string class_name() const override { return "VmpSearchResultLongVideoCell"; }
};

class VmpSearchResultShortVideoCell
    : public VmpSearchResultRow<VmpSearchResultShortVideoCellView, VMSeachResultVideoItemEntity, 5> {
public:
  static constexpr const char* kReuseIdentifier = "SearchResultVideoCell";
  VmpSearchResultShortVideoCell();
  std::string class_name() const override { return "VmpSearchResultShortVideoCell"; }
};

class VmpSearchResultLongVideoView : public platform::ui::TableView, public platform::ui::TableViewDataSource {
public:
  static constexpr int kTag = 1000;
  static constexpr double kRowHeight = 190;
  static std::shared_ptr<VmpSearchResultLongVideoView> create(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpSearchResultLongVideoView"; }

  void setMediaDataSource(const std::shared_ptr<VmpMediaResults>& list) { m_list = list; }
  std::function<void(int index)> selectedLongVideoBlock;

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;

private:
  using TableView::TableView;
  std::weak_ptr<VmpMediaResults> m_list;
};

class VmpSearchResultShortVideoView : public platform::ui::TableView, public platform::ui::TableViewDataSource {
public:
  static constexpr int kTag = 1001;
  static constexpr double kRowHeight = 195;
  static std::shared_ptr<VmpSearchResultShortVideoView> create(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpSearchResultShortVideoView"; }

  void setVideoDataSource(const std::shared_ptr<VmpVideoResults>& list) { m_list = list; }
  std::function<void(int index)> selectedVideoBlock;

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;

private:
  using TableView::TableView;
  std::weak_ptr<VmpVideoResults> m_list;
};

// "暂无相关影片" under the no-result picture.
class VmpNoSearchVideoView : public platform::ui::View {
public:
  static constexpr const char* kText = "暂无相关影片";
  explicit VmpNoSearchVideoView(const platform::ui::Rect& frame);
  void build();
  std::string class_name() const override { return "VmpNoSearchVideoView"; }
};
