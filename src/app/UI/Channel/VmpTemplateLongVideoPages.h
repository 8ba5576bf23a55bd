/*
 * Declares pages that plug into shared paged-table bases by overriding hooks: requestKey and
 * addRequestParameters shape what is asked for, requestedData and the reload methods take the
 * reply, and rowHeight with makeCell draw it. Each family keeps its request side in one middle
 * class, so a change to a key or a parameter there reaches the media and the still leaf together.
 * Nothing ties a leaf's rowHeight to the cell its makeCell returns, so the two have to be changed
 * as a pair. The album family works by section, and the chart family holds the one data member
 * declared here, the current period.
 */
#pragma once
// The four template pages of the long-video (media and still) channels:
// all items with the filter panel (key 13), recommended (key 15), albums
// (key 4, one section per block) and the chart (key 14, by period). Each
// family has a media page and a still page that differ in page type, rows,
// cells and the album type they open. Main thread; std::make_shared.

#include "app/UI/Channel/VMTemplatePageBaseController.h"
#include "app/UI/Channel/VmpTemplateFiltePageBaseController.h"

// --- all items ---------------------------------------------------------------
class VmpTemplatePageAllController : public VmpTemplateFiltePageBaseController {
public:
  using VmpTemplateFiltePageBaseController::VmpTemplateFiltePageBaseController;
  std::string class_name() const override { return "VmpTemplatePageAllController"; }

  void showPageAllList();
  // The channel page's filter button: YES closes the panel, NO opens it.
  void filteBtnEvent(bool isShow);

  // Page 1 with the panel's defaults (this page has no sort segments).
  void initSortDataAndDefaultFilteOptions() override;
  // Both scroll callbacks are handled at this level for the media and the still page. A leaf that
  // overrides one replaces this handling and has to call this version to keep it.
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& scrollView) override;
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;
  // The touch is settled here for both leaves, unlike the recommended and album families, where
  // each leaf overrides it.
  void channelDetailListItemTouched(VMChannelItemBase& item) override;

protected:
  void view_did_load() override;
  void view_will_disappear(bool animated) override;
  // Both leaves inherit this key, so the key alone does not tell a media request or reply from a
  // still one.
  std::uint64_t requestKey() const override { return 13; }
  void scrollToFilteStateTop() override;
};

// Request, filter panel and touch all come from the parent; this leaf adds its construction, its
// row height and its cell.
class VMTemplateMediaPageAllController : public VmpTemplatePageAllController {
public:
  VMTemplateMediaPageAllController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VMTemplateMediaPageAllController"; }

protected:
  // The path is ignored, so row 0 is as high as the others. Change it together with the cell from
  // makeCell.
  double rowHeight(const platform::ui::IndexPath&) const override { return 276; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};

class VmpTemplateStillPageAllController : public VmpTemplatePageAllController {
public:
  VmpTemplateStillPageAllController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateStillPageAllController"; }

protected:
  // Still rows are 98 points lower than media rows: ten of them take 1780 points where the media
  // page needs 2760.
  double rowHeight(const platform::ui::IndexPath&) const override { return 178; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};

// --- recommended -------------------------------------------------------------
class VmpTemplatePageRecommendController : public VMTemplatePageBaseController {
public:
  using VMTemplatePageBaseController::VMTemplatePageBaseController;
  std::string class_name() const override { return "VmpTemplatePageRecommendController"; }
  void showPageRecommendList();
  void requestDataWithLoadingIndicator() override;
  void retryButtonDown() override;

protected:
  void view_did_load() override;
  std::uint64_t requestKey() const override { return 15; }
  // Being const, this can write to the query but not to the page, so whatever it sends must
  // already be stored when a request starts.
  void addRequestParameters(pf::Dictionary& query, std::uint64_t page) const override;
  // "mplay" for the media page, for the tiles this page shows.
  void openMedia(VMChannelItemBase& item);
};

class VMTemplateMediaPageRecomendController : public VmpTemplatePageRecommendController {
public:
  VMTemplateMediaPageRecomendController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VMTemplateMediaPageRecomendController"; }
  void channelDetailListItemTouched(VMChannelItemBase& item) override;

protected:
  // Row 0 holds a taller cell, so three rows take 359 + 277 + 277 = 913 points. The section is not
  // looked at: if the table ever had a second section, its row 0 would be tall as well.
  double rowHeight(const platform::ui::IndexPath& path) const override { return path.row == 0 ? 359 : 277; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};

class VmpTemplateStillPageRecommendController : public VmpTemplatePageRecommendController {
public:
  VmpTemplateStillPageRecommendController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateStillPageRecommendController"; }
  void channelDetailListItemTouched(VMChannelItemBase& item) override;

protected:
  // The first row is as high as on the media page, but the rows below are lower: three rows take
  // 359 + 201 + 201 = 761 points.
  double rowHeight(const platform::ui::IndexPath& path) const override { return path.row == 0 ? 359 : 201; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};

// --- albums ------------------------------------------------------------------
class VmpTemplatePageSpecialController : public VMTemplatePageBaseController {
public:
  // The two album leaves inherit this constructor, so whatever it sets up holds for both of them.
  VmpTemplatePageSpecialController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplatePageSpecialController"; }
  void showPageSpecialList();
  void requestDataWithLoadingIndicator() override;
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) override;
  // Tiles of a row cut from the section's block: layout 5 four, 3 six.
  Items getCellItemsData(const platform::ui::IndexPath& path, std::int32_t layout) const;
  std::shared_ptr<platform::ui::View> tableSectionHeader(int section) const;

  int number_of_sections(platform::ui::TableView& table) override;
  // Each leaf overrides this count, and it has to agree with the layout the leaf's makeCell hands
  // to getCellItemsData. A block of 12 tiles fills three rows at four per row but two rows at six;
  // a count made for the wrong layout would leave empty rows or hide tiles.
  int number_of_rows(platform::ui::TableView& table, int section) override;
  double height_for_header(platform::ui::TableView& table, int section) override;
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView& table, int section) override;

protected:
  void view_did_load() override;
  std::uint64_t requestKey() const override { return 4; }
  void addRequestParameters(pf::Dictionary& query, std::uint64_t page) const override;
  Entries requestedData(const VMDisToUIDelegateEntity& result) const override;
  std::size_t blockSize(int section) const;
  // Touch: "mplay" opens the media page, "mtopic" the album of `albumType`.
  void openByTemplate(VMChannelItemBase& item, const std::string& albumType);
};

class VMTemplateMediaPageSpecialController : public VmpTemplatePageSpecialController {
public:
  using VmpTemplatePageSpecialController::VmpTemplatePageSpecialController;
  std::string class_name() const override { return "VMTemplateMediaPageSpecialController"; }
  int number_of_rows(platform::ui::TableView& table, int section) override;
  // The word passed here is the leaf's whole share in the touch: it names the album type, while
  // the choice between media page and album stays in openByTemplate.
  void channelDetailListItemTouched(VMChannelItemBase& item) override { openByTemplate(item, "mspec"); }

protected:
  double rowHeight(const platform::ui::IndexPath&) const override { return 276; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};

class VmpTemplateStillPageSpecialController : public VmpTemplatePageSpecialController {
public:
  using VmpTemplatePageSpecialController::VmpTemplatePageSpecialController;
  std::string class_name() const override { return "VmpTemplateStillPageSpecialController"; }
  int number_of_rows(platform::ui::TableView& table, int section) override;
  void channelDetailListItemTouched(VMChannelItemBase& item) override { openByTemplate(item, "still"); }

protected:
  // This equals the height of the still tiles below the first row of the recommended page, and is
  // 75 points less than a media album row.
  double rowHeight(const platform::ui::IndexPath&) const override { return 201; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};

// --- chart -------------------------------------------------------------------
class VmpTemplatePageRankController : public VMTemplatePageBaseController {
public:
  VmpTemplatePageRankController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplatePageRankController"; }
  // Nothing or "今日" → "daily", "本周" → "weekly", any other title → "total".
  static std::string rankTypeOf(const std::optional<std::string>& title);
  // The title is optional, and an empty one is a valid argument: it stands for the daily chart, as
  // "今日" does.
  void showPageRankList(const std::optional<std::string>& title);
  void requestDataWithLoadingIndicator() override;
  // Retry goes through the same entry as a first load and does not itself touch m_rankType, so the
  // period the user had chosen is asked for again.
  void retryButtonDown() override { requestDataWithLoadingIndicator(); }
  void channelDetailListItemTouched(VMChannelItemBase& item) override;
  // Returns a reference to the member, so it follows later changes of period and is valid only
  // while the page lives. Copy it to compare an old period with a new one.
  const std::string& rankType() const { return m_rankType; }

protected:
  void view_did_load() override;
  void handleDataOnMainThread(const VMDisToUIDelegateEntity& result) override;
  double rowHeight(const platform::ui::IndexPath&) const override { return 305; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;

private:
  // Starts with the word rankTypeOf gives for no title, so a page that has not been given a period
  // yet agrees with one shown without a title.
  std::string m_rankType = "daily";
};

// Only the class name differs from the parent: row height, cell, touch and period are shared with
// the still chart, so a change to them in the parent shows on both.
class VMTemplateMediaPageRankController : public VmpTemplatePageRankController {
public:
  using VmpTemplatePageRankController::VmpTemplatePageRankController;
  std::string class_name() const override { return "VMTemplateMediaPageRankController"; }
};

class VmpTemplateStillPageRankController : public VmpTemplatePageRankController {
public:
  using VmpTemplatePageRankController::VmpTemplatePageRankController;
  std::string class_name() const override { return "VmpTemplateStillPageRankController"; }
};
