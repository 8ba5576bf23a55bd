/*
 * Fills the long-video channel pages: the filterable list of all items, the recommended list, the
 * albums in sections and the chart. The first three ask for page 1 through requestData and keep
 * its result in m_isLoading; the recommended and album pages also hold back a repeat while
 * m_requestingPageNum is set. The chart sends its own request and replaces its whole list with the
 * answer. Rows are built in makeCell from reusable cells, and a touched item is handed to the
 * channel page's delegate. The media and still variants share their page's logic and differ mainly
 * in cell class and items per row.
 */
#include "app/UI/Channel/VmpTemplateLongVideoPages.h"

#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/CommonService/VMHomePageEntity.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VMChannelPageHelpers.h"
#include "app/UI/Channel/VMVideoTemplateCells.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;
using vmchannel::askMediaPage;

namespace {

// Below the navigation bar and the page's 51-point bar.
double longVideoRefreshDistance() {
  // The pages adjust this shared distance by a few points: the recommended page takes 2 off and
  // the album page adds 2, so a change here moves all four kinds of page.
  return VMTemplatePageBaseController::tableViewTopDistance() + 2 +
         VMTemplatePageBaseController::kBarHeight;
}
// How far, in points, page 1 must be scrolled before page 2 is asked for.
constexpr double kPreloadOffset = 220;

// Works for any cell class whose refreshData takes the item count and the items. The chart's cell
// also needs its row number, so that page does not use this.
template <class Cell>
std::shared_ptr<ui::TableViewCell> fill(const std::shared_ptr<Cell>& cell,
                                        const VMTemplatePageBaseController::Items& items) {
  cell->refreshData(items.size(), items);
  return cell;
}

} // namespace

// --- all items ---------------------------------------------------------------

void VmpTemplatePageAllController::view_did_load() {
  // Its own order: the spinner until the panel's data, then the panel (of
  // the long-video template) and the refresh views.
  VMTemplatePageBaseController::view_did_load();
  // The spinner goes up before the panel is created, since initSortDataAndDefaultFilteOptions
  // takes it down when the panel's data arrives. The direct parent's view_did_load is passed over
  // because it would create a panel too, with the template type from the hooks.
  showWaiting();
  createFilteViewOn("cmedia");
  addTopRefreshView(m_tableView, longVideoRefreshDistance());
  addBottomRefreshView(m_tableView, longVideoRefreshDistance());
}

void VmpTemplatePageAllController::view_will_disappear(bool animated) {
  VMTemplatePageBaseController::view_will_disappear(animated);
  // Closes an open panel on leaving, so that the page does not come back with the list still
  // pushed down under it.
  changeToNoFilteState();
}

void VmpTemplatePageAllController::showPageAllList() {
  // The loading state is the request's: the panel's arrival sends page 1.
  // A panel still folding shut (the page was left a moment ago) counts as
  // closed: the toggle that follows opens it and moves the list under it,
  // so scrolling to the open panel's top now would leave the first row a
  // panel's height further down.
  if (m_isFilteShow && !m_isAnimating) {
    scrollToFilteStateTop();
  } else {
    VMTemplatePageBaseController::scrollToTop(false);
  }
}

// isShow is the state before the press: true means the panel is open and has to close. The caller
// supplies it, whereas filteBtnAction reads m_isFilteShow.
void VmpTemplatePageAllController::filteBtnEvent(bool isShow) {
  if (isShow) {
    hideFilteView();
  } else {
    showFilteViewWhenReady();
  }
}

// Differs from the parent's version in three ways: the selected sort is taken without looking it
// up among the options, the default filters are added even when there is no sort data, and the
// channel page is not asked to create sort segments.
void VmpTemplatePageAllController::initSortDataAndDefaultFilteOptions() {
  hideWaiting();
  if (auto sort = m_filteController->sortFilteData()) {
    if (sort->selected) m_userFiltedDic["order"] = *sort->selected;
  }
  addFilteChoices(m_filteController->defaultFilteOptions());
  // The parameters must be in m_userFiltedDic by now, because addRequestParameters reads them for
  // the query. Keeping the result means the page counts as loading only if a request went out.
  m_isLoading = requestData(1);
}

void VmpTemplatePageAllController::scrollToFilteStateTop() {
  if (!m_filteController || getTableViewRowCount() == 0) return;
  const ui::Rect f = filtePanelFrame();
  // The negative offset leaves room above the first row for the panel, its top edge and a gap of
  // 2. A panel at y 100 that is 200 high gives -302.
  m_tableView->set_content_offset(ui::Point{0, -(f.size.height + f.origin.y + 2)});
}

void VmpTemplatePageAllController::scroll_view_will_begin_dragging(ui::ScrollView& scrollView) {
  // Remembers where the drag began, for scroll_view_did_scroll to tell the direction. It is read
  // before the parent's handler, which may close the panel.
  m_contentOffsetY = scrollView.content_offset().y;
  VmpTemplateFiltePageBaseController::scroll_view_will_begin_dragging(scrollView);
}

void VmpTemplatePageAllController::scroll_view_did_scroll(ui::ScrollView& scrollView) {
  scrollViewDidScroll(scrollView, m_isLoading);
  // Later pages use the base class's preloading; the rules below serve page 1 alone.
  if (m_curPageNum != 1) {
    preLoadNextPageData(scrollView);
    return;
  }
  // Page 2 as soon as the first page has been scrolled a little.
  const double y = scrollView.content_offset().y;
  const double h = scrollView.content_size().height;
  // Stops when the list is more than 5 points back towards its top from where the drag began. From
  // a start of 300, y 290 gives 10 and returns, while y 297 gives 3 and goes on.
  if (m_contentOffsetY - y > 5) return;
  // A new content height means the rows have changed, so one more preload is allowed. That event
  // only records the height. If the height is still the same at the next one, y 230 passes 220 and
  // asks for page 2, and m_preLoad then keeps y 240 from asking again.
  if (h != m_contentHeight) {
    m_preLoad = false;
    m_contentHeight = h;
  } else if (y > kPreloadOffset && !m_preLoad) {
    m_preLoad = true;
    requestNextPageData();
  }
}

void VmpTemplatePageAllController::channelDetailListItemTouched(VMChannelItemBase& item) {
  askMediaPage(channelDetailControllerDelegate(), "mplay", item.itemData());
}

VMTemplateMediaPageAllController::VMTemplateMediaPageAllController(std::string channel,
                                                                   std::string channelId)
    : VmpTemplatePageAllController(std::move(channel), std::move(channelId)) {
  m_curPageType = 1;
}

std::shared_ptr<ui::TableViewCell>
VMTemplateMediaPageAllController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // The identifier differs from the class name. The lookup and the creation must be given the same
  // string, or a finished cell would not be found for reuse.
  auto cell = reuseCell<VMTemplateMediaPageAllCell>(table, "VMTemplateSelectPageAllCell", [] {
    return VMChannelTableCellBase::create<VMTemplateMediaPageAllCell>(
        "VMTemplateSelectPageAllCell");
  });
  return fill(cell, getCurCellItemsData(path));
}

VmpTemplateStillPageAllController::VmpTemplateStillPageAllController(std::string channel,
                                                                     std::string channelId)
    : VmpTemplatePageAllController(std::move(channel), std::move(channelId)) {
  m_curPageType = 5;
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateStillPageAllController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  auto cell = reuseCell<VMTemplateVarietyCell>(table, "VMTemplateVarietyCell", [] {
    return VMChannelTableCellBase::create<VMTemplateVarietyCell>("VMTemplateVarietyCell");
  });
  return fill(cell, getCurCellItemsData(path));
}

// --- recommended -------------------------------------------------------------

void VmpTemplatePageRecommendController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  // Taking 2 off cancels the extra 2 points in longVideoRefreshDistance, leaving the top distance
  // plus the bar height.
  addTopRefreshView(m_tableView, longVideoRefreshDistance() - 2);
  addBottomRefreshView(m_tableView, longVideoRefreshDistance() - 2);
}

void VmpTemplatePageRecommendController::addRequestParameters(pf::Dictionary& query,
                                                              std::uint64_t) const {
  query["fudid"] = VMChannelHooks::shared().udid();
  query["channel"] = m_channelId;
}

void VmpTemplatePageRecommendController::showPageRecommendList() {
  // Goes back to the top even when the gate in requestDataWithLoadingIndicator then holds the
  // request, so choosing the tab again still has a visible effect.
  if (getTableViewRowCount() > 0) VMTemplatePageBaseController::scrollToTop(false);
  requestDataWithLoadingIndicator();
}

void VmpTemplatePageRecommendController::requestDataWithLoadingIndicator() {
  // The gate comes before showWaiting: a spinner put up without a request would have no answer to
  // take it down.
  if (m_requestingPageNum != 0) return;
  showWaiting();
  m_isLoading = requestData(1);
}

void VmpTemplatePageRecommendController::retryButtonDown() {
  // The paging is restarted first, since a page number still held in m_requestingPageNum would
  // make the next call return without asking.
  restartRequests();
  requestDataWithLoadingIndicator();
}

void VmpTemplatePageRecommendController::openMedia(VMChannelItemBase& item) {
  askMediaPage(channelDetailControllerDelegate(), "mplay", item.itemData());
}

VMTemplateMediaPageRecomendController::VMTemplateMediaPageRecomendController(std::string channel,
                                                                             std::string channelId)
    : VmpTemplatePageRecommendController(std::move(channel), std::move(channelId)) {
  m_curPageType = 2;
}

std::shared_ptr<ui::TableViewCell>
VMTemplateMediaPageRecomendController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // The first row has a layout of its own. It also has its own reuse identifier, so a special cell
  // is never handed out for a normal row, where it would have the wrong type.
  if (path.row == 0) {
    auto cell = reuseCell<VmpTemplateMediaPageRecommendSpecialCell>(
        table, "VmpTemplateMediaPageRecommendSpecialCell", [] {
          return VMChannelTableCellBase::create<VmpTemplateMediaPageRecommendSpecialCell>(
              "VmpTemplateMediaPageRecommendSpecialCell");
        });
    return fill(cell, getCurCellItemsData(path));
  }
  auto cell = reuseCell<VmpTemplateMediaPageRecommendNormalCell>(
      table, "VmpTemplateMediaPageRecommendNormalCell", [] {
        return VMChannelTableCellBase::create<VmpTemplateMediaPageRecommendNormalCell>(
            "VmpTemplateMediaPageRecommendNormalCell");
      });
  return fill(cell, getCurCellItemsData(path));
}

void VMTemplateMediaPageRecomendController::channelDetailListItemTouched(VMChannelItemBase& item) {
  // The cells can report other kinds of item as well; only these two open a media page, and a
  // touch on another kind is ignored.
  if (dynamic_cast<VmpTemplateMediaPageRecommendHoriItem*>(&item) ||
      dynamic_cast<VmpTemplateMediaPageRecommendVertiItem*>(&item)) {
    openMedia(item);
  }
}

VmpTemplateStillPageRecommendController::VmpTemplateStillPageRecommendController(
    std::string channel, std::string channelId)
    : VmpTemplatePageRecommendController(std::move(channel), std::move(channelId)) {
  m_curPageType = 6;
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateStillPageRecommendController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // Row 0 uses the same special cell as the media variant; only the rows after it switch to the
  // still cell.
  if (path.row == 0) {
    auto cell = reuseCell<VmpTemplateMediaPageRecommendSpecialCell>(
        table, "VmpTemplateMediaPageRecommendSpecialCell", [] {
          return VMChannelTableCellBase::create<VmpTemplateMediaPageRecommendSpecialCell>(
              "VmpTemplateMediaPageRecommendSpecialCell");
        });
    return fill(cell, getCurCellItemsData(path));
  }
  auto cell = reuseCell<VmpTemplateStillCell>(table, "VmpTemplateStillCell", [] {
    return VMChannelTableCellBase::create<VmpTemplateStillCell>("VmpTemplateStillCell");
  });
  return fill(cell, getCurCellItemsData(path));
}

void VmpTemplateStillPageRecommendController::channelDetailListItemTouched(
    VMChannelItemBase& item) {
  // Pairs with makeCell: the still item stands here in place of the media variant's vertical one.
  // A new kind of item in these cells has to be added here before its touches do anything.
  if (dynamic_cast<VmpTemplateMediaPageRecommendHoriItem*>(&item) ||
      dynamic_cast<VmpTemplateStillItem*>(&item)) {
    openMedia(item);
  }
}

// --- albums ------------------------------------------------------------------

VmpTemplatePageSpecialController::VmpTemplatePageSpecialController(std::string channel,
                                                                   std::string channelId)
    : VMTemplatePageBaseController(std::move(channel), std::move(channelId)) {
  m_curPageType = 3;
  // The grouped table is set in the constructor so that it is in place when view_did_load passes
  // m_tableView to the refresh view.
  m_tableView =
      std::make_shared<ui::TableView>(ui::Rect(0, 0, 1024, 713), ui::TableViewStyle::kGrouped);
  m_tableView->set_separator_style(ui::TableViewSeparatorStyle::kNone);
  m_tableView->set_background_color(ui::Color::white());
  m_tableView->set_bounces(true);
  m_tableView->set_shows_vertical_scroll_indicator(false);
  m_tableView->set_section_footer_height(0);
}

void VmpTemplatePageSpecialController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  // Only a pull-down view is added here; unlike the all-items and recommended pages, this one gets
  // no bottom refresh view.
  addTopRefreshView(m_tableView, longVideoRefreshDistance() + 2);
}

void VmpTemplatePageSpecialController::showPageSpecialList() { requestDataWithLoadingIndicator(); }

void VmpTemplatePageSpecialController::requestDataWithLoadingIndicator() {
  // The loading state is set only by a request that goes out. Set before the
  // gate, choosing the albums tab again once its page had come (the gate
  // holds page 1, so nothing is sent and no answer clears it) left the page
  // loading for good: its pull-down did nothing until the app was restarted.
  if (m_requestingPageNum != 0) return;
  showWaiting();
  m_isLoading = requestData(1);
}

void VmpTemplatePageSpecialController::addRequestParameters(pf::Dictionary& query,
                                                            std::uint64_t) const {
  query["channel"] = m_channelId;
}

VMTemplatePageBaseController::Entries
VmpTemplatePageSpecialController::requestedData(const VMDisToUIDelegateEntity& result) const {
  Entries out;
  // An answer of another type, or one without blocks, gives an empty list instead of failing. Each
  // block becomes one entry of m_dataArray and so one section of the table.
  if (auto e = std::dynamic_pointer_cast<VMHomePageEntity>(result.returnObj); e && e->blocks) {
    out.assign(e->blocks->begin(), e->blocks->end());
  }
  return out;
}

void VmpTemplatePageSpecialController::reloadData_RequestFinish(
    const VMDisToUIDelegateEntity& result) {
  hideDefaultImage(*m_tableView);
  m_tableView->set_scroll_enabled(true);
  // The entries are merged before reload_data, because the section and row counts are read from
  // m_dataArray. A negative page number becomes 0, as the unsigned cast would make it huge.
  mergePage(std::uint64_t(std::max<std::int64_t>(0, result.assistantObj.to_int(0))),
            requestedData(result));
  m_tableView->reload_data();
  handleRequestSuccess(result, false);
}

// Gives 0 for a section out of range, an entry that is not a block and a block without contents,
// so the row counts built on it need no checks of their own. The sign is tested before the cast,
// which would wrap a negative section.
std::size_t VmpTemplatePageSpecialController::blockSize(int section) const {
  if (section < 0 || std::size_t(section) >= m_dataArray.size()) return 0;
  auto block = std::dynamic_pointer_cast<VMHomePageBlockEntity>(m_dataArray[std::size_t(section)]);
  return block && block->contents ? block->contents->size() : 0;
}

VMTemplatePageBaseController::Items
VmpTemplatePageSpecialController::getCellItemsData(const ui::IndexPath& path,
                                                   std::int32_t layout) const {
  if (path.section < 0 || std::size_t(path.section) >= m_dataArray.size()) return {};
  auto block =
      std::dynamic_pointer_cast<VMHomePageBlockEntity>(m_dataArray[std::size_t(path.section)]);
  if (!block || !block->contents) return {};
  // Layout 5 puts 4 items in a row and layout 3 puts 6; any other value gives 0 and therefore an
  // empty row. With layout 3, row 1 starts at item 6 and takes items 6 to 11, or fewer if the
  // block ends sooner.
  const std::size_t k = layout == 5 ? 4 : layout == 3 ? 6 : 0;
  const std::size_t start = k * std::size_t(std::max(0, path.row));
  Items out;
  for (std::size_t i = start; i < block->contents->size() && i < start + k; ++i)
    out.push_back(asItem((*block->contents)[i]));
  return out;
}

std::shared_ptr<ui::View> VmpTemplatePageSpecialController::tableSectionHeader(int section) const {
  std::string name;
  if (section >= 0 && std::size_t(section) < m_dataArray.size()) {
    if (auto block =
            std::dynamic_pointer_cast<VMHomePageBlockEntity>(m_dataArray[std::size_t(section)])) {
      // A block without a name still gets a header, with an empty title.
      name = block->block_name.value_or("");
    }
  }
  return vmchannel::sectionHeader(name);
}

int VmpTemplatePageSpecialController::number_of_sections(ui::TableView&) {
  return int(m_dataArray.size());
}
// Sections have no rows at this level; the media and still variants override this together with
// makeCell.
int VmpTemplatePageSpecialController::number_of_rows(ui::TableView&, int) { return 0; }
double VmpTemplatePageSpecialController::height_for_header(ui::TableView&, int) { return 34; }
std::shared_ptr<ui::View> VmpTemplatePageSpecialController::view_for_header(ui::TableView&,
                                                                            int section) {
  return tableSectionHeader(section);
}

void VmpTemplatePageSpecialController::openByTemplate(VMChannelItemBase& item,
                                                      const std::string& albumType) {
  const auto& e = item.itemData();
  auto d = channelDetailControllerDelegate();
  // Without item data or a delegate there is nothing to open. Past this point both branches can
  // use the two pointers unchecked.
  if (!e || !d) return;
  // The item's own template picks the target: "mplay" opens the media page and "mtopic" the album
  // detail, where a missing name or mid is passed as an empty string. Any other template, or none,
  // does nothing.
  const std::string templ = e->itemTemplate.value_or("");
  if (templ == "mplay") {
    askMediaPage(d, "mplay", e);
  } else if (templ == "mtopic") {
    d->navigationToAlbumDetailWithType(albumType, e->name.value_or(""), e->mid.value_or(""));
  }
}

int VMTemplateMediaPageSpecialController::number_of_rows(ui::TableView&, int section) {
  const std::size_t c = blockSize(section);
  // Up to five items share one short row; from six on only full rows count, so 6 items give one
  // row and 13 give two. The divisor has to match the 6 items that getCellItemsData takes for
  // layout 3.
  return c == 0 ? 0 : c <= 5 ? 1 : int(c / 6);
}

std::shared_ptr<ui::TableViewCell>
VMTemplateMediaPageSpecialController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // The still variant uses the same identifier for another cell class. The two do not mix, because
  // each controller creates its own table.
  auto cell = reuseCell<VMTemplateMediaPageAllCell>(table, "VmpChannelPersonSpecialCell", [] {
    return clearBackgroundBelow7(
        VMChannelTableCellBase::create<VMTemplateMediaPageAllCell>("VmpChannelPersonSpecialCell"));
  });
  return fill(cell, getCellItemsData(path, 3));
}

int VmpTemplateStillPageSpecialController::number_of_rows(ui::TableView&, int section) {
  const std::size_t c = blockSize(section);
  // Same rule with four to a row: 3 items give one row, 4 give one and 9 give two. The divisor
  // belongs to layout 5, which makeCell passes below.
  return c == 0 ? 0 : c <= 3 ? 1 : int(c / 4);
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateStillPageSpecialController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  auto cell = reuseCell<VmpTemplateStillCell>(table, "VmpChannelPersonSpecialCell", [] {
    return clearBackgroundBelow7(
        VMChannelTableCellBase::create<VmpTemplateStillCell>("VmpChannelPersonSpecialCell"));
  });
  return fill(cell, getCellItemsData(path, 5));
}

// --- chart -------------------------------------------------------------------

VmpTemplatePageRankController::VmpTemplatePageRankController(std::string channel,
                                                             std::string channelId)
    : VMTemplatePageBaseController(std::move(channel), std::move(channelId)) {
  m_curPageType = 4;
}

void VmpTemplatePageRankController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  // This page adds no refresh views, so the room for the bars above the first row is set directly
  // as an inset.
  m_tableView->set_content_inset({longVideoRefreshDistance(), 0, 0, 0});
}

// No title counts as "今日" and gives "daily". Any title other than the first two, "总排行" among them,
// gives "total".
std::string VmpTemplatePageRankController::rankTypeOf(const std::optional<std::string>& title) {
  if (!title || *title == "今日") return "daily";
  if (*title == "本周") return "weekly";
  return "total";
}

void VmpTemplatePageRankController::showPageRankList(const std::optional<std::string>& title) {
  m_rankType = rankTypeOf(title);
  // The old rows go at once, so they are not shown under the newly chosen period. The empty list
  // also lets handleDataOnMainThread put up the retry cover if the network request fails.
  m_dataArray.clear();
  m_tableView->reload_data();
  // The chart of the period asked before is of no use any more.
  restartRequests();
  requestDataWithLoadingIndicator();
}

// Has no gate like the recommended and album pages: each call sends a request, so choosing the
// same period again loads it afresh. The query is built here from m_rankType, which
// showPageRankList must have set first.
void VmpTemplatePageRankController::requestDataWithLoadingIndicator() {
  showWaiting();
  pf::Dictionary query;
  query["channel"] = m_channelId;
  query["rank"] = m_rankType;
  m_isLoading = true;
  sendRequest(14, std::move(query), {});
}

void VmpTemplatePageRankController::handleDataOnMainThread(const VMDisToUIDelegateEntity& result) {
  hideWaiting();
  // Cleared for every answer, failures included, so that a failed request does not leave the page
  // marked as loading.
  m_isLoading = false;
  if (result.returnType == 0) {
    hideDefaultImage(*m_tableView);
    m_tableView->set_scroll_enabled(true);
    // The answer is the complete chart, so it replaces the list instead of being merged as a page.
    m_dataArray = itemsOf(result);
    m_tableView->reload_data();
    VMTemplatePageBaseController::scrollToTop(false);
    if (result.dataSourceType == 1 && !VMChannelHooks::shared().isNetAvailable()) showNoNetTip();
    // A successful answer can still be empty; the page then says so instead of showing a blank
    // table.
    if (m_dataArray.empty()) showNoResult();
  } else if (result.returnType == 1) {
    // A failed cache read is followed by the network's answer: only the
    // network's failure leaves the retry cover.
    if (result.requestSourceType == 3 && m_dataArray.empty()) showNoNetAndRetry();
  } else {
    showTips();
  }
}

std::shared_ptr<ui::TableViewCell>
VmpTemplatePageRankController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  auto cell = reuseCell<VMTemplateMediaPageRankCell>(table, "VMTemplateMediaPageRankCell", [] {
    return VMChannelTableCellBase::create<VMTemplateMediaPageRankCell>(
        "VMTemplateMediaPageRankCell");
  });
  const auto items = getCurCellItemsData(path);
  // The row number goes along with the items, which fill() cannot pass, so the cell is refreshed
  // directly.
  cell->refreshData(items.size(), items, path.row);
  return cell;
}

void VmpTemplatePageRankController::channelDetailListItemTouched(VMChannelItemBase& item) {
  askMediaPage(channelDetailControllerDelegate(), "mplay", item.itemData());
}
