#pragma once
// Guess-you-like: a batch of up to 40 recommendations (request key 72,
// pages 1..500 in turn, "sz" 40) as poster tiles, three to a row; pulling
// the list down ("下拉换一换") asks for the next page. Items whose template
// is not one of "mplay", "vplay", "mtopic", "vtopic", "web", "lplay" are
// dropped; a batch replaces the one shown only when at least 3 items are
// left. A failed first load shows the no-data cover; a later failure keeps
// the batch and shows "网络不可用，请检查后重试". A tap opens the media page,
// or the web page of a "web" item. Main thread; std::make_shared.

#include "app/CommonService/VmpPersonalEntity.h"
#include "app/UI/PersonCenter/VmpGuessULikeTableCell.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <vector>

class VmpGuessULikeViewController : public VMUITableBaseViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public VmpGuessULikeCellProtocol {
public:
  using Item = std::shared_ptr<VmpPersonalContentEntity>;
  static constexpr std::uint64_t kRequestKey = 72;
  static constexpr std::int64_t kLastPage = 500;
  static constexpr const char* kCellIdentifier = VmpGuessULikeTableCell::kReuseIdentifier;

  std::string class_name() const override { return "VmpGuessULikeViewController"; }

  void requestData();
  // Keeps the items of the six templates, in order.
  static std::vector<Item> checkPersonCenterDataTemplate(const std::vector<Item>& items);
  void handleDataOnMainThread(const VmpApiResult& result, std::vector<Item> items);
  void guessULikeItemTouched(const Item& item);
  void guessULikeItemTouched(VmpGuessULikeTableCellItem& item) override {
    guessULikeItemTouched(item.contentEntity());
  }

  std::int64_t pageNumber() const { return m_pageNumber; }
  const std::vector<Item>& dataArray() const { return m_dataArray; }

  int number_of_rows(platform::ui::TableView&, int) override {
    return static_cast<int>(m_dataArray.size() / 3);
  }
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return 203;
  }
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& scrollView) override;
  void scroll_view_did_end_dragging(platform::ui::ScrollView& scrollView, bool decelerate) override;
  void reloadTableViewDataSourcePullDown(platform::ui::ScrollView& table) override;

protected:
  void view_did_load() override;

private:
  std::vector<Item> m_dataArray;
  std::int64_t m_pageNumber = 0;
  bool m_isLoading = false;
  std::shared_ptr<platform::ui::TableView> m_table;
};
