/*
 * Runs a paged table of media tiles: it asks for pages, joins the answers into one flat list, cuts
 * that list into rows by page type, and opens or folds an optional filter panel. A retry, a pull
 * or a scroll ends in requestData, which sends through sendRequest; the answer returns on the main
 * queue to handleDataOnMainThread, and a success goes on through mergePage to a table reload.
 * m_requestingPageNum is the gate against asking twice, m_curPageNum the furthest page merged, and
 * m_generation marks which answers still count. To start a list over, call restartRequests before
 * requestData(1), or the gate refuses page 1. The page must already be held by a shared_ptr when
 * its view loads, because its callbacks are built from shared_from_this.
 */
#include "app/UI/Channel/VMTemplatePageBaseController.h"

#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/CommonService/VMMediaAlbumDetailListEntity.h"
#include "app/CommonService/VMTemplateMediaPageAllListEntity.h"
#include "app/CommonService/VMTemplateMediaPageRankListEntity.h"
#include "app/CommonService/VMTemplateMediaPageRecomendListEntity.h"
#include "app/CommonService/VMTemplateMediaPageSpecialListEntity.h"
#include "app/CommonService/VMTemplateVarietyListEntity.h"
#include "app/CommonService/VMTemplateVideoListEntity.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VmpFilteViewController.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace ui = platform::ui;

namespace {

// The first two are compared with an answer's returnType. An answer with some other value matches
// neither branch of handleDataOnMainThread: it ends the loading state and resets the gate, but
// brings no cover or tip.
constexpr int kReturnSuccess = 0;
constexpr int kReturnFailure = 1;
constexpr int kSourceNetwork = 3;
constexpr int kFromCache = 1;

struct Layout {
  std::size_t first; // tiles in row 0
  std::size_t k;     // tiles in later rows
};

// A layout outside 1 to 6 gives k = 0. Callers must test for that before dividing by k; both row
// methods below return early on it.
Layout layoutOf(std::int32_t layout) {
  switch (layout) {
  case 1:
    return {5, 6};
  case 2:
    return {5, 4};
  case 3:
    return {6, 6};
  case 4:
    return {3, 3};
  case 5:
    return {4, 4};
  case 6:
    return {5, 5};
  default:
    return {0, 0};
  }
}

// A null list gives an empty result, the same as a list with no items. The references are copied
// into a new vector, so merging pages later does not change the answer's own list.
template <class T> VMTemplatePageBaseController::Entries entriesOf(const VMEntityList<T>& list) {
  VMTemplatePageBaseController::Entries out;
  if (list) out.assign(list->begin(), list->end());
  return out;
}

} // namespace

VMTemplatePageBaseController::VMTemplatePageBaseController(std::string channel,
                                                           std::string channelId)
    : m_channel(std::move(channel)), m_channelId(std::move(channelId)) {
  // The table is made here and not in view_did_load, so tableView() is usable before the view
  // loads. The height is provisional: view_did_load sets the frame again once it has looked at the
  // system version.
  m_tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, 1024, 713));
  m_tableView->set_separator_style(ui::TableViewSeparatorStyle::kNone);
  m_tableView->set_background_color(ui::Color::white());
  m_tableView->set_bounces(true);
  m_tableView->set_shows_vertical_scroll_indicator(false);
}

VMTemplatePageBaseController::~VMTemplatePageBaseController() {
  platform::ui::ImageDownloader::shared().cancelAll();
}

// The result doubles as the version test: giveClearBackgroundBelow7 and view_did_load read 0 as
// "below 7.0". A change of the value for older systems would break both.
double VMTemplatePageBaseController::tableViewTopDistance() {
  return VMUtility_SystemInfo::compareNumerically(
             platform::foundation::Device::current().system_version(), "7.0") >= 0
             ? 64
             : 0;
}

void VMTemplatePageBaseController::giveClearBackgroundBelow7(ui::TableViewCell& cell) {
  if (tableViewTopDistance() != 0) return;
  auto clear = std::make_shared<ui::View>();
  clear->set_background_color(ui::Color::clear());
  clear->set_identifier("cellClearBackground");
  cell.set_background_view(std::move(clear));
}

// The index is the page type, and slot 0 is a filler for types outside 1 to 19. Type 2 gives
// layout 1 and type 6 gives layout 2, the two with a special first row. Types 11, 14 and 18 give
// 0, which means no tile rows from this engine.
std::int32_t VMTemplatePageBaseController::rowLayoutOfPageType(std::int32_t t) {
  static const std::int32_t kLayouts[] = {0, 3, 1, 4, 6, 6, 2, 4, 6, 6,
                                          6, 0, 5, 4, 0, 6, 6, 5, 0, 6};
  return t >= 1 && t <= 19 ? kLayouts[t] : 0;
}

std::size_t VMTemplatePageBaseController::getTableViewRowCount() const {
  const std::size_t n = m_dataArray.size();
  const std::int32_t layout = getCurrentCellLayoutType();
  const Layout l = layoutOf(layout);
  if (l.k == 0 || n == 0) return 0;
  // Row 0 takes 5 tiles and the rest is divided by k, rounded up. Layout 1 with 12 entries: 1 + (7
  // + 5) / 6 = 3 rows, holding 5, 6 and 1. The n <= 5 case comes first because n - 5 is unsigned
  // and would wrap for shorter lists.
  if (layout == 1 || layout == 2) return n <= 5 ? 1 : 1 + (n - 5 + l.k - 1) / l.k;
  return (n + l.k - 1) / l.k;
}

VMTemplatePageBaseController::Items
VMTemplatePageBaseController::getCurCellItemsData(const ui::IndexPath& path) const {
  // The slices must agree with getTableViewRowCount, so a change to one layout's arithmetic has to
  // be made in both methods.
  const std::int32_t layout = getCurrentCellLayoutType();
  const Layout l = layoutOf(layout);
  // A negative row is treated as row 0, which keeps the cast to an unsigned type from giving a
  // huge index.
  const auto r = static_cast<std::size_t>(std::max(0, path.row));
  if (l.k == 0) return {};
  std::size_t start = 0, k = l.k;
  if (layout == 1 || layout == 2) {
    k = r == 0 ? 5 : l.k;
    // Both formulas are 5 + k * (r - 1) written out. Layout 1 starts rows 1 and 2 at entries 5 and
    // 11, layout 2 at 5 and 9.
    start = r == 0 ? 0 : (layout == 1 ? 6 * r - 1 : 4 * r + 1);
  } else if ((m_curPageType == 16 || m_curPageType == 17)) {
    // For these two page types row 0 carries no list entries, so the tiles begin one row lower:
    // with k = 6, row 1 starts at entry 0 and row 2 at entry 6.
    if (r == 0) return {};
    start = l.k * (r - 1);
  } else {
    start = l.k * r;
  }
  Items out;
  // The loop stops at the end of the list, so a last row may be short and a row past the end is
  // empty. An entry that asItem cannot convert stays in the result as a null pointer and keeps its
  // tile position, so users of the row must check for null.
  for (std::size_t i = start; i < m_dataArray.size() && i < start + k; ++i)
    out.push_back(asItem(m_dataArray[i]));
  return out;
}

std::shared_ptr<VmpMediaItemEntity> VMTemplatePageBaseController::asItem(const VMEntityRef& entry) {
  // A media item is passed through as the same object, while a home-page content is copied into a
  // new item on each call. Changes made to a returned item therefore reach the list only in the
  // first case.
  if (auto item = std::dynamic_pointer_cast<VmpMediaItemEntity>(entry)) return item;
  // The album tab's blocks hold home-page contents: shown by the same tiles.
  if (auto c = std::dynamic_pointer_cast<VmpHomePageContentEntity>(entry)) {
    auto item = std::make_shared<VmpMediaItemEntity>();
    item->itemTemplate = c->itemTemplate;
    item->mid = c->mid;
    item->name = c->name;
    item->aword = c->aword;
    item->update = c->update;
    item->duration = c->duration;
    item->poster = c->poster;
    item->still = c->still;
    item->url = c->url;
    item->score = c->score;
    item->area = c->area;
    item->category = c->category;
    item->releaseDate = c->releaseDate;
    item->vv = c->vv;
    return item;
  }
  return nullptr;
}

VMTemplatePageBaseController::Entries
VMTemplatePageBaseController::itemsOf(const VMDisToUIDelegateEntity& result) {
  // The answer's entity type decides which field holds the entries. A null returnObj fails every
  // cast, as does an unlisted type, and the result is then empty, which mergePage treats as a page
  // without entries.
  const auto& obj = result.returnObj;
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageAllListEntity>(obj))
    return entriesOf(e->medias);
  if (auto e = std::dynamic_pointer_cast<VMTemplateVarietyListEntity>(obj))
    return entriesOf(e->medias);
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageRecomendListEntity>(obj))
    return entriesOf(e->medias);
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageRankListEntity>(obj))
    return entriesOf(e->medias);
  if (auto e = std::dynamic_pointer_cast<VMTemplateVideoListEntity>(obj))
    return entriesOf(e->videos);
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageSpecialListEntity>(obj))
    return entriesOf(e->topics);
  if (auto e = std::dynamic_pointer_cast<VMMediaAlbumDetailListEntity>(obj))
    return entriesOf(e->medias);
  return {};
}

std::optional<std::string>
VMTemplatePageBaseController::totalOf(const VMDisToUIDelegateEntity& result) {
  // A rank list has no branch here, so like an unknown type it gives nullopt.
  // reloadData_RequestFinish then leaves m_totalNum as it was instead of setting it to 0.
  const auto& obj = result.returnObj;
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageAllListEntity>(obj)) return e->total;
  if (auto e = std::dynamic_pointer_cast<VMTemplateVarietyListEntity>(obj)) return e->total;
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageRecomendListEntity>(obj))
    return e->total;
  if (auto e = std::dynamic_pointer_cast<VMTemplateVideoListEntity>(obj)) return e->total;
  if (auto e = std::dynamic_pointer_cast<VMTemplateMediaPageSpecialListEntity>(obj))
    return e->total;
  if (auto e = std::dynamic_pointer_cast<VMMediaAlbumDetailListEntity>(obj)) return e->total;
  return std::nullopt;
}

void VMTemplatePageBaseController::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  auto root = view();
  root->set_background_color(ui::Color::white());
  root->set_frame(ui::Rect(0, 0, 1024, 768));
  // The table ends where the tab bar starts (under it, 4 points, from 7.0).
  const bool below7 = tableViewTopDistance() == 0;
  // The two heights differ by 64, the same distance tableViewTopDistance reports: below 7.0 the
  // view starts that much lower, so the table must be that much shorter to end at the same place.
  m_tableView->set_frame(ui::Rect(0, 0, 1024, below7 ? 649 : 713));
  root->add_subview(m_tableView);
  auto self = std::static_pointer_cast<VMTemplatePageBaseController>(shared_from_this());
  m_tableView->set_data_source(std::shared_ptr<ui::TableViewDataSource>(self, self.get()));
  m_tableView->set_table_delegate(std::shared_ptr<ui::TableViewDelegate>(self, self.get()));
  if (VMUtility_SystemInfo::compareNumerically(
          platform::foundation::Device::current().system_version(), "6.0") >= 0) {
    // The observer holds the page weakly, so the notification center does not keep a closed page
    // alive. A tap that arrives after the page is gone finds lock() empty and does nothing.
    std::weak_ptr<VMTemplatePageBaseController> weak = self;
    pf::NotificationCenter::default_center().add_observer(weak, kStatusBarTapped,
                                                          [weak](const pf::Notification&) {
                                                            if (auto page = weak.lock())
                                                              page->statusBarTaped();
                                                          });
  }
}

void VMTemplatePageBaseController::view_did_appear(bool animated) {
  VMUITableBaseViewController::view_did_appear(animated);
  // Only the first appearance reloads. Coming back to the page later leaves the table as it
  // stands.
  if (m_isFirstComeIn) {
    m_isFirstComeIn = false;
    m_tableView->reload_data();
  }
}

std::shared_ptr<VMChannelDetailItemProtocol> VMTemplatePageBaseController::selfAsItemDelegate() {
  // The returned pointer shares ownership with the page itself, so this works only while a
  // shared_ptr owns the page and must not be called from the constructor.
  auto self = std::static_pointer_cast<VMTemplatePageBaseController>(shared_from_this());
  return std::shared_ptr<VMChannelDetailItemProtocol>(self, self.get());
}

// --- request cycle ---------------------------------------------------------

void VMTemplatePageBaseController::sendRequest(std::uint64_t key, pf::Dictionary query,
                                               pf::Dictionary other) {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  // The count is copied at the time of sending. A request sent at generation 3 and answered after
  // one restart compares 3 with 4 and is dropped.
  const std::uint64_t generation = m_generation;
  VMChannelHooks::shared().request(
      key, std::move(query), std::move(other),
      [weak, generation](const VMDisToUIDelegateEntity& result) {
        // The hop to the main queue also means that an answer is never handled inside the call
        // that sent it. Callers rely on this when they set state, such as m_isLoading, after
        // requestData returns.
        platform::dispatch::main_queue()->async([weak, generation, result] {
          auto page = std::dynamic_pointer_cast<VMTemplatePageBaseController>(weak.lock());
          // Answers of requests sent before a restart are dropped: a late
          // answer for the filter chosen before (or the list before a
          // pull-down) filled the list under the new choice with the old
          // one's items.
          if (page && page->m_generation == generation) page->handleDataOnMainThread(result);
        });
      });
}

bool VMTemplatePageBaseController::requestData(std::uint64_t page) {
  // The gate compares with the highest page asked for: after page 2 has been sent, 1 and 2 are
  // refused and 3 passes. Page 0 is always refused, since the gate is unsigned and never below 0.
  if (m_requestingPageNum >= page) return false;
  m_isPreLoadData = page != 1;
  pf::Dictionary query;
  query["pg"] = std::to_string(page);
  addRequestParameters(query, page);
  pf::Dictionary other;
  // The page number travels with the request and is read back from the answer's assistantObj. That
  // is how the handlers know which page arrived when two are under way.
  other["assistantObj"] = pf::Value(static_cast<std::int64_t>(page));
  m_requestingPageNum = page;
  sendRequest(requestKey(), std::move(query), std::move(other));
  return true;
}

void VMTemplatePageBaseController::restartRequests() {
  // A dropped answer never reaches handleDataOnMainThread, so it neither hides the waiting prompt
  // nor clears m_isLoading. Follow a restart with a new request whose answer will do both. The
  // items on show stay until that answer is merged.
  ++m_generation;
  m_requestingPageNum = 0;
}

void VMTemplatePageBaseController::requestDataWithLoadingIndicator() {
  showWaiting();
  // A refused request brings no answer of its own, so the prompt has to be taken down here.
  if (!requestData(1)) hideWaiting();
}

void VMTemplatePageBaseController::requestNextPageData() {
  // With m_totalNum at 0 the size test is true even for an empty list, so preloading waits until a
  // total is known. Pull-up is less strict: shouldReloadMore allows it without a total once there
  // are items.
  if (m_listEnded || m_dataArray.size() >= m_totalNum || !VMChannelHooks::shared().isNetAvailable()) return;
  requestData(m_curPageNum + 1);
}

void VMTemplatePageBaseController::handleDataOnMainThread(const VMDisToUIDelegateEntity& given) {
  const VMDisToUIDelegateEntity& result = given;
  hideWaiting();
  // The loading state is cleared before the branches below, so a failure frees the pull-down and
  // pull-up just as a success does.
  m_isLoading = false;
  doneLoadingTableViewData(*m_tableView);
  reloadData_ExtraOperation();
  if (result.returnType != kReturnSuccess) {
    // The gate goes back to the last page shown, so the page can be asked again.
    m_requestingPageNum = m_curPageNum;
  }
  if (result.returnType == kReturnSuccess) {
    reloadData_RequestFinish(result);
  } else if (result.returnType == kReturnFailure) {
    reloadData_RequestFail(result);
  }
  restAtTopInsetWhenUnplaced();
}

void VMTemplatePageBaseController::restAtTopInsetWhenUnplaced() {
  // The scroll view does not move its content when the refresh views set the
  // top inset (the room under the channel page's bar): a table nobody has
  // placed yet would keep its first rows under the bar until dragged.
  auto& table = *m_tableView;
  const double top = table.content_inset().top;
  // An inset of 51 moves the offset from 0 to -51. After that the offset is no longer 0, so later
  // answers do not move the table again, and a drag in progress is left alone.
  if (top > 0 && table.content_offset().y == 0 && !table.dragging()) {
    table.set_content_offset(ui::Point{table.content_offset().x, -top});
  }
}

void VMTemplatePageBaseController::mergePage(std::uint64_t page, const Entries& entries) {
  if (page <= 1) {
    // The list starts again: the next page after it is page 2, whatever was
    // shown or asked for before (a later page that answered before this one
    // is asked again; its answer then replaces, not repeats, the items).
    m_dataArray.clear();
    // The starts are indexes into m_dataArray, so the two are emptied together.
    m_pageStarts.clear();
    m_curPageNum = 0;
    m_requestingPageNum = std::min<std::uint64_t>(m_requestingPageNum, 1);
    m_listEnded = false;
  }
  // An empty later page ends the list but removes nothing, even if that page was shown before. An
  // empty page 1, or page 0 from an answer without a usable number, leaves the list cleared.
  if (entries.empty() && page > 1) m_listEnded = true;
  if (entries.empty() || page == 0) return;
  if (page <= m_pageStarts.size()) {
    // Shown already (a cached answer, then the network's): replace it.
    const std::size_t start = m_pageStarts[page - 1];
    // Take starts 0, 20, 40 and 60 items, with page 2 answered again by 15 entries. Items 20 to 39
    // are replaced, delta is 15 - 20 = -5, and page 3 now starts at 35.
    const std::size_t end = page < m_pageStarts.size() ? m_pageStarts[page] : m_dataArray.size();
    m_dataArray.erase(m_dataArray.begin() + std::ptrdiff_t(start),
                      m_dataArray.begin() + std::ptrdiff_t(end));
    m_dataArray.insert(m_dataArray.begin() + std::ptrdiff_t(start), entries.begin(), entries.end());
    const auto delta = std::ptrdiff_t(entries.size()) - std::ptrdiff_t(end - start);
    for (std::size_t i = page; i < m_pageStarts.size(); ++i)
      m_pageStarts[i] = std::size_t(std::ptrdiff_t(m_pageStarts[i]) + delta);
  } else {
    // Skipped pages get empty places. If page 3 arrives when only page 1 with 20 items is shown,
    // the starts become 0, 20, 20. When page 2 comes later it counts as shown with zero items, so
    // its entries go in before page 3's.
    m_pageStarts.resize(page - 1, m_dataArray.size());
    m_pageStarts.push_back(m_dataArray.size());
    m_dataArray.insert(m_dataArray.end(), entries.begin(), entries.end());
  }
  // The maximum keeps a late or repeated answer for an earlier page from moving the next page to
  // ask for backwards.
  m_curPageNum = std::max(m_curPageNum, page);
}

void VMTemplatePageBaseController::reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) {
  // The covers for no result and no network switch scrolling off, so each success first takes the
  // cover away and switches it on again. handleRequestSuccess may put a cover back at the end.
  hideDefaultImage(*m_tableView);
  m_tableView->set_scroll_enabled(true);
  const Entries entries = requestedData(result);
  // A total that is not a number becomes 0, and a negative one is raised to 0 before the unsigned
  // cast, where it would turn into a huge count that the list could never reach.
  if (auto total = totalMedias(result))
    m_totalNum = std::uint64_t(std::max<std::int64_t>(0, pf::Value(*total).to_int(0)));
  const auto page = std::uint64_t(std::max<std::int64_t>(0, result.assistantObj.to_int(0)));
  mergePage(page, entries);
  m_tableView->reload_data();
  // This comes after the merge because it decides on a "no result" cover by whether m_dataArray is
  // empty.
  handleRequestSuccess(result, false);
}

void VMTemplatePageBaseController::reloadData_RequestFail(const VMDisToUIDelegateEntity& result) {
  handleRequestFailed(result);
}

void VMTemplatePageBaseController::handleRequestSuccess(const VMDisToUIDelegateEntity& result,
                                                        bool isFiltePage) {
  // Only page 1 can mean that there is nothing to show. An empty later page is just the end of the
  // list and gets no cover.
  if (result.assistantObj.to_int(0) != 1) return;
  if (result.dataSourceType == kFromCache && !VMChannelHooks::shared().isNetAvailable())
    showNoNetTip();
  if (m_dataArray.empty()) {
    if (isFiltePage) {
      showNoFilteResult();
    } else {
      showNoResult();
    }
  }
}

void VMTemplatePageBaseController::handleRequestFailed(const VMDisToUIDelegateEntity& result) {
  // A failed later page leaves the list in place and shows a short tip. A failed first page gets
  // the full cover only if it came from the network and no items are on show, so cached items are
  // not hidden by it.
  if (result.assistantObj.to_int(0) > 1) {
    showTips();
  } else if (result.requestSourceType == kSourceNetwork && m_dataArray.empty()) {
    showNoNetAndRetry();
  }
}

// --- covers and prompts ----------------------------------------------------

void VMTemplatePageBaseController::showWaiting() {
  if (m_waitingShown) return;
  m_waitingShown = true;
  VMChannelHooks::shared().showPrompt(kPromptWaiting, view());
}

void VMTemplatePageBaseController::hideWaiting() {
  // hidePrompt is given no view, so the flag makes sure that this page takes down only a waiting
  // prompt it put up itself.
  if (!m_waitingShown) return;
  m_waitingShown = false;
  VMChannelHooks::shared().hidePrompt(kPromptWaiting);
}

void VMTemplatePageBaseController::showNoNetAndRetry() {
  m_tableView->set_scroll_enabled(false);
  showDefaultViewWithView(*m_tableView, 0);
}

void VMTemplatePageBaseController::showNoResult() {
  m_tableView->set_scroll_enabled(false);
  showDefaultViewWithView(*m_tableView, 8);
}

void VMTemplatePageBaseController::showNoFilteResult() {
  showRefreshLabel(*m_tableView, false);
  m_tableView->set_scroll_enabled(false);
  // This cover goes on the page's view and not on the table, so it would lie over the filter
  // panel. The panel is brought to the front to let the user change the choice that found nothing.
  showDefaultViewWithView(*view(), 7, 50);
  if (m_filteController) view()->bring_subview_to_front(*m_filteController->view());
}

void VMTemplatePageBaseController::showTips() {
  if (VMChannelHooks::shared().isNetAvailable()) {
    showTimeOutTip();
  } else {
    showNoNetTip();
  }
}

void VMTemplatePageBaseController::showNoNetTip() {
  VMChannelHooks::shared().showPrompt(kPromptNoNetwork, nullptr);
}
void VMTemplatePageBaseController::showTimeOutTip() {
  VMChannelHooks::shared().showPrompt(kPromptTimeOut, nullptr);
}

// While no page has been merged, the failed answer has put the gate back to 0, so page 1 can be
// sent again from here.
void VMTemplatePageBaseController::retryButtonDown() { requestDataWithLoadingIndicator(); }

// --- scrolling -------------------------------------------------------------

void VMTemplatePageBaseController::scrollToTop(bool animated) {
  // Row 0 must exist before the table is told to scroll to it; an empty table is left where it is.
  if (m_tableView->number_of_sections() > 0 && m_tableView->number_of_rows(0) > 0) {
    m_tableView->scroll_to_row(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::kTop, animated);
  }
}

void VMTemplatePageBaseController::statusBarTaped() {
  // Only while the tabs are on top: a page pushed above them keeps the lists where they are.
  if (VMChannelHooks::shared().pagesAboveTabs() == 0) scrollToTop(true);
}

void VMTemplatePageBaseController::preLoadNextPageData(ui::ScrollView& scrollView) {
  const double y = scrollView.content_offset().y;
  const double h = scrollView.content_size().height;
  // With m_contentOffsetY at its initial 0, this returns for offsets below -5, as when the table
  // is pulled down past its top.
  if (m_contentOffsetY - y > 5) return;
  // A changed height means that rows came or went, so preloading is armed again. The test below
  // then waits for the next scroll event with the height unchanged.
  if (h != m_contentHeight) {
    m_preLoad = false;
    m_contentHeight = h;
    return;
  }
  // The next page is asked for once the offset passes half the content: at a height of 2000, from
  // just above 1000. m_preLoad then blocks further tries until the height changes, so a failed
  // preload is not repeated on every scroll event.
  if (m_contentHeight < 2 * y && !m_preLoad) {
    m_preLoad = true;
    requestNextPageData();
  }
}

void VMTemplatePageBaseController::scroll_view_will_begin_dragging(ui::ScrollView& scrollView) {
  refreshHeaderViewTimeText(scrollView);
}

void VMTemplatePageBaseController::scroll_view_did_end_dragging(ui::ScrollView& scrollView,
                                                                bool decelerate) {
  scrollViewDidEndDragging(scrollView, decelerate);
}

void VMTemplatePageBaseController::scroll_view_did_scroll(ui::ScrollView& scrollView) {
  scrollViewDidScroll(scrollView, m_isLoading);
  preLoadNextPageData(scrollView);
}

// --- pull to refresh -------------------------------------------------------

void VMTemplatePageBaseController::reloadTableViewDataSourcePullDown(ui::ScrollView& table) {
  if (m_isLoading) return;
  // The network check comes before the restart, so when it turns the pull down, requests already
  // under way keep their generation and their answers still count.
  if (pullDownChecksNetwork() && !VMChannelHooks::shared().isNetAvailable()) {
    doneLoadingTableViewData(table);
    showNoNetTip();
    return;
  }
  restartRequests();
  m_isLoading = requestData(1);
}

void VMTemplatePageBaseController::reloadTableViewDataSourcePullup(ui::ScrollView& table) {
  if (m_isLoading) return;
  // If preloading has already asked for page 3, the gate refuses it here and m_isLoading stays
  // false. The items still arrive with the preload's answer.
  m_isLoading = requestData(m_curPageNum + 1);
  // A page asked for already must not leave the footer loading.
  if (!m_isLoading) doneLoadingTableViewData(table);
}

bool VMTemplatePageBaseController::shouldReloadMore(ui::ScrollView&) {
  // A list that holds its total (or more: pages that overlap or repeat) or whose
  // last page came back empty has ended; asking on would never end.
  if (m_listEnded) return false;
  // A total of 0 is taken as unknown: more is offered as long as something is shown. Otherwise 40
  // items of 45 offer more and 45 of 45 do not.
  if (m_totalNum == 0) return !m_dataArray.empty();
  return m_dataArray.size() < m_totalNum;
}

bool VMTemplatePageBaseController::ivoRefreshTableHeaderDataSourceIsLoading(
    VMIVORefreshTableHeaderView&) {
  return m_isLoading;
}

// --- table -----------------------------------------------------------------

int VMTemplatePageBaseController::number_of_rows(ui::TableView&, int) {
  return int(getTableViewRowCount());
}

double VMTemplatePageBaseController::height_for_row(ui::TableView&, const ui::IndexPath& path) {
  return rowHeight(path);
}

std::shared_ptr<ui::TableViewCell>
VMTemplatePageBaseController::cell_for_row(ui::TableView& table, const ui::IndexPath& path) {
  // A page whose makeCell returns null still gets a plain cell, so the table is never handed a
  // null one.
  if (auto cell = makeCell(table, path)) return cell;
  return std::make_shared<ui::TableViewCell>();
}

// --- filter panel ----------------------------------------------------------

void VMTemplatePageBaseController::createFilteViewOn(const std::string& templateType) {
  // The panel is made once. A second call would otherwise add another panel view and another tap
  // recognizer to the page.
  if (m_filteController) return;
  m_filteController = VmpFilteViewController::makeWithSort(
      m_channel, templateType, 1, ui::Point{0, tableViewTopDistance() + kBarHeight});
  auto self = std::static_pointer_cast<VMTemplatePageBaseController>(shared_from_this());
  // The cast gives null for a page that does not implement VmpFilteViewProtocol, so pages that use
  // the panel have to derive from it.
  m_filteController->setFilteViewDelegate(std::dynamic_pointer_cast<VmpFilteViewProtocol>(self));
  view()->add_subview(m_filteController->view());
  // The page sees where touches end (the table's taps and drags go on as
  // well): one outside the open panel closes it.
  auto touches = std::make_shared<ui::TapGestureRecognizer>();
  touches->set_cancels_touches_in_view(false);
  // The recognizer belongs to the page's own view, so a strong pointer in its closures would form
  // a cycle and keep the page alive.
  std::weak_ptr<ui::Responder> weakPage = weak_from_this();
  touches->should_receive_touch = [weakPage](ui::Point) {
    auto page = std::dynamic_pointer_cast<VMTemplatePageBaseController>(weakPage.lock());
    return page && page->m_isFilteShow;
  };
  touches->add_action([weakPage](ui::GestureRecognizer& g) {
    auto page = std::dynamic_pointer_cast<VMTemplatePageBaseController>(weakPage.lock());
    if (page && g.state() == ui::GestureState::kEnded)
      page->touchesEnded(g.location_in_view(page->view().get()));
  });
  view()->add_gesture_recognizer(touches);
  m_filteController->requestData();
}

void VMTemplatePageBaseController::addFilteChoices(const pf::Dictionary& choices) {
  // Choices are merged by key: a new value replaces the old one, and keys not named in this call
  // keep theirs.
  for (const auto& [k, v] : choices)
    m_userFiltedDic[k] = v;
}

ui::Rect VMTemplatePageBaseController::filtePanelFrame() const {
  if (!m_filteController) return {};
  // The panel's place without the fold's scale: the key frames are only how
  // it looks while they play, as a layer animation on the device leaves the
  // view's frame alone.
  const auto& panel = *m_filteController->view();
  const ui::Size size = panel.bounds().size;
  // A center of (512, 215) with bounds of 1024 by 200 gives the rectangle (0, 115, 1024, 200).
  return ui::Rect(panel.center().x - size.width / 2, panel.center().y - size.height / 2, size.width,
                  size.height);
}

void VMTemplatePageBaseController::scrollToFilteStateTop() {
  if (!m_filteController || getTableViewRowCount() == 0) return;
  const ui::Rect f = filtePanelFrame();
  // The negative offset puts the first row at the panel's lower edge: with the panel at y 115 and
  // 200 high, the offset is -315.
  m_tableView->set_content_offset(ui::Point{0, -(f.size.height + f.origin.y)});
}

namespace {

// From system 7.0 on the panel folds with key-frame animations and moves the
// table by half its height; below, it slides by frames and moves it by all.
bool filteFromSystem7() {
  return VMUtility_SystemInfo::compareNumerically(
             platform::foundation::Device::current().system_version(), "7.0") >= 0;
}

} // namespace

VMTemplatePageBaseController::KeyframeAnimation
VMTemplatePageBaseController::filteViewShowAnimation() {
  // Equal key times make a jump. The scale stays at 0.2 for 0.035 s, jumps to 0.4, runs to 0.6 in
  // 0.035 s, jumps to 0.8 and reaches 1.0 after another 0.105 s, so it is done at half the
  // duration.
  return {"transform", 0.35, {0.2, 0.4, 0.6, 0.8, 1.0}, {0.1, 0.1, 0.2, 0.2, 0.5}};
}

VMTemplatePageBaseController::KeyframeAnimation
VMTemplatePageBaseController::filteViewHideAnimation() {
  // The scale holds at 1.0 for 0.06 s and then falls in four steps of 0.06 s. It reaches 0 at 0.3
  // s, before the 0.35 s slide in hideFilteView ends and hides the panel.
  return {"transform", 0.3, {1.0, 0.8, 0.6, 0.3, 0.0}, {0.2, 0.4, 0.6, 0.8, 1.0}};
}

void VMTemplatePageBaseController::runKeyframeAnimation(const std::shared_ptr<ui::View>& view,
                                                        const KeyframeAnimation& animation) {
  if (!view || animation.values.empty()) return;
  const auto scale = [](double sy) { return ui::AffineTransform::scale(1, sy); };
  // The first value is applied at once, so the view does not show at its old scale while the first
  // key time is waited for.
  ui::Animator::perform_without_animation(
      [&] { view->set_transform(scale(animation.values.front())); });
  // Segment i runs from key time i-1 to key time i; each starts when the one
  // before it ends, so that a later one never overrides an earlier one.
  auto step = std::make_shared<std::function<void(std::size_t)>>();
  std::weak_ptr<ui::View> weak = view;
  *step = [weak, animation, scale, step](std::size_t i) {
    auto v = weak.lock();
    // Segments start at index 1, because each one reads the key time before it. The shorter of the
    // two arrays sets the end.
    if (!v || i >= animation.values.size() || i >= animation.keyTimes.size()) {
      *step = nullptr; // ends the cycle through the captured pointer
      return;
    }
    const double span = (animation.keyTimes[i] - animation.keyTimes[i - 1]) * animation.duration;
    if (span <= 0) {
      ui::Animator::perform_without_animation(
          [&] { v->set_transform(scale(animation.values[i])); });
      (*step)(i + 1);
      return;
    }
    ui::Animator::animate(
        span, [&] { v->set_transform(scale(animation.values[i])); },
        [step, i](bool finished) {
          // A segment that was cut short ends the chain, so the remaining scales are not applied
          // over whatever interrupted it.
          if (finished && *step)
            (*step)(i + 1);
          else
            *step = nullptr;
        });
  };
  const double hold =
      animation.keyTimes.empty() ? 0 : animation.keyTimes.front() * animation.duration;
  if (hold > 0) {
    // The animation changes nothing and serves only as a timer for the first key time.
    ui::Animator::animate(
        hold, [] {},
        [step](bool) {
          if (*step) (*step)(1);
        });
  } else {
    (*step)(1);
  }
}

void VMTemplatePageBaseController::showFilteView() {
  // Nothing happens while the panel is open, while either animation runs, or before the panel
  // reports that its first setup is complete.
  if (!m_filteController || m_isFilteShow || m_isAnimating ||
      !m_filteController->isInitialComplete())
    return;
  const bool system7 = filteFromSystem7();
  auto panel = m_filteController->view();
  panel->set_hidden(false);
  if (!system7) panel->set_frame(m_filteController->hideRect());
  m_isAnimating = true;
  m_isFilteShowAnimating = true;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  // hideFilteView moves the table back by the same rule, so the two amounts must stay equal or the
  // list would drift with each opening. A panel 200 high moves it by 100 from 7.0 on and by 200
  // below.
  const double move = filtePanelFrame().size.height / (system7 ? 2 : 1);
  // The list slides up with the panel, in the same animation.
  ui::Animator::animate(
      0.25,
      [panel, show = m_filteController->showRect(), table = m_tableView, move] {
        panel->set_frame(show);
        panel->set_alpha(0.95);
        const ui::Point o = table->content_offset();
        table->set_content_offset(ui::Point{o.x, o.y - move});
      },
      [weak](bool) {
        auto self = std::dynamic_pointer_cast<VMTemplatePageBaseController>(weak.lock());
        if (!self) return;
        // The panel counts as open only when the slide has ended, so a tap during the opening does
        // not close it.
        self->m_isFilteShow = true;
        self->m_isFilteShowAnimating = false;
        self->m_isAnimating = false;
        self->view()->bring_subview_to_front(*self->m_filteController->view());
      });
  if (system7) runKeyframeAnimation(panel, filteViewShowAnimation());
}

void VMTemplatePageBaseController::hideFilteView() {
  if (!m_filteController || !m_isFilteShow || m_isAnimating) return;
  const bool system7 = filteFromSystem7();
  auto panel = m_filteController->view();
  m_isAnimating = true;
  // The frame is put to the open place before the height is measured and the slide starts, so both
  // begin from the same rectangle.
  panel->set_frame(m_filteController->showRect());
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  const double move = filtePanelFrame().size.height / (system7 ? 2 : 1);
  ui::Animator::animate(
      0.35,
      [panel, system7, hide = m_filteController->hideRect(), table = m_tableView, move] {
        panel->set_alpha(0.95);
        if (!system7) panel->set_frame(hide);
        const ui::Point o = table->content_offset();
        table->set_content_offset(ui::Point{o.x, o.y + move});
      },
      [weak, panel](bool) {
        auto self = std::dynamic_pointer_cast<VMTemplatePageBaseController>(weak.lock());
        panel->set_hidden(true);
        // The folded scale is kept only while hidden: the next opening starts
        // from its own first key frame.
        ui::Animator::perform_without_animation(
            [&] { panel->set_transform(ui::AffineTransform::identity()); });
        if (!self) return;
        self->m_isFilteShow = false;
        self->m_isAnimating = false;
      });
  if (system7) runKeyframeAnimation(panel, filteViewHideAnimation());
}

void VMTemplatePageBaseController::touchesEnded(ui::Point point) {
  if (!m_filteController || !m_isFilteShow) return;
  // A touch inside the open panel is left to the panel's own controls. The point and showRect are
  // both in the coordinates of the page's view, so they can be compared directly.
  if (m_filteController->showRect().contains(point)) return;
  hideFilteView();
}
