/*
 * Drives a paged recommendation list from request to tap. Loading the view starts the first
 * request; each request moves the page counter, is parsed and filtered on the queue that delivers
 * it, and ends in handleDataOnMainThread, where the shown batch changes. Rows are built from
 * m_dataArray, which is replaced whole and not appended to. The scroll callbacks go on to the base
 * class's pull-to-refresh, and m_isLoading keeps a second pull from starting another request
 * before the answer is in.
 */
#include "app/UI/PersonCenter/VmpGuessULikeViewController.h"

#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/Utility/VMUtility_UDID.h"
#include "platform/Dispatch.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

constexpr std::int32_t kNoDataCover = 5;
constexpr const char* kTemplates[] = {"mplay", "vplay", "mtopic", "vtopic", "web", "lplay"};

std::string guess_u_like_view_controller_text(const std::optional<std::string>& s) {
  return s.value_or("");
}

} // namespace

void VmpGuessULikeViewController::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  view()->set_frame({0, 0, vmuc::kPaneWidth, 713});
  view()->set_background_color(pui::Color::white());
  view()->set_identifier("VmpGuessULikeViewController");
  view()->add_subview(vmuc::titleBar(vmuc::kPaneWidth, "猜你喜欢"));
  m_table = std::make_shared<pui::TableView>(
      pui::Rect{0, vmuc::titleBarHeight(), vmuc::kPaneWidth, 713 - vmuc::titleBarHeight()});
  m_table->set_background_color(pui::Color::white());
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_multiple_touch_enabled(false);
  m_table->set_allows_selection(false);
  m_table->set_identifier("guessUlikeTableView");
  m_table->set_tag(1);
  // The pull-down header above the rows shows only when pulled into view,
  // not over the title bar.
  m_table->set_clips_to_bounds(true);
  auto me = self<VmpGuessULikeViewController>();
  // The aliasing constructor gives the table a pointer to one base of this object that shares the
  // controller's own reference count, so no second, independent owner is created.
  m_table->set_data_source(std::shared_ptr<pui::TableViewDataSource>(me, me.get()));
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(me, me.get()));
  view()->add_subview(m_table);
  addTopRefreshView(m_table, 10, "下拉换一换", "释放刷新");
  VMUserCenterHooks::promptOn(0, m_table, 200);
  requestData();
}

std::vector<VmpGuessULikeViewController::Item>
VmpGuessULikeViewController::checkPersonCenterDataTemplate(const std::vector<Item>& items) {
  std::vector<Item> kept;
  for (const auto& item : items) {
    // Null entries go here, so the kept list can be dereferenced; an item without a template
    // matches none of the six and goes too.
    if (!item) continue;
    const std::string t = guess_u_like_view_controller_text(item->itemTemplate);
    if (std::find(std::begin(kTemplates), std::end(kTemplates), t) != std::end(kTemplates))
      kept.push_back(item);
  }
  return kept;
}

void VmpGuessULikeViewController::requestData() {
  // The counter moves before the answer is known: 0 becomes 1 on the first call, 499 becomes 500,
  // and 500 wraps to 1. A failure steps it back, so a failed wrap leaves 0 and the next call asks
  // for 1 again.
  m_pageNumber = m_pageNumber >= kLastPage ? 1 : m_pageNumber + 1;
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  request.requestParaments = {
      {"fudid", VMUtility_UDID::udid()}, {"pg", std::to_string(m_pageNumber)}, {"sz", "40"}};
  std::weak_ptr<VmpGuessULikeViewController> weak = self<VmpGuessULikeViewController>();
  // Only a weak pointer goes into the callback, so a request under way does not keep a closed page
  // alive. The filter is static and can run here without the controller.
  VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
    // Parsed and filtered on the delivering queue, shown on the main queue.
    std::vector<Item> items;
    if (result.returnType == 0 && result.returnObj.if_dictionary()) {
      auto entity = std::make_shared<VmpPersonalEntity>();
      entity->loadFromDic(result.returnObj);
      if (entity->contents) items = checkPersonCenterDataTemplate(*entity->contents);
    }
    // Both values are captured by copy, since the callback's reference and local list may be gone
    // when the main queue gets to this.
    platform::dispatch::main_queue()->async([weak, result, items] {
      if (auto self = weak.lock()) self->handleDataOnMainThread(result, items);
    });
  });
}

void VmpGuessULikeViewController::handleDataOnMainThread(const VmpApiResult& result,
                                                         std::vector<Item> items) {
  // Every outcome passes through these resets before the first return; an early return above them
  // would leave m_isLoading set and block further pulls.
  VMUserCenterHooks::hide(0);
  VMAboutDefaultView::hideCoverView(*view());
  doneLoadingTableViewData(*m_table);
  m_isLoading = false;
  if (result.returnType == 2) return;
  if (result.returnType != 0) --m_pageNumber; // the same page is asked again
  // A successful batch of fewer than three items cannot fill a row and is shown like a failure,
  // but its page number stays advanced, so the next pull moves on.
  if (result.returnType != 0 || items.size() < 3) {
    if (m_dataArray.empty()) {
      VMAboutDefaultView::showDefautViewOnView(*m_table, kNoDataCover);
    } else {
      VMUserCenterHooks::prompt(2);
    }
    return;
  }
  m_dataArray = std::move(items);
  m_table->reload_data();
}

std::shared_ptr<pui::TableViewCell>
VmpGuessULikeViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpGuessULikeTableCell>(
      table.dequeue_reusable_cell(kCellIdentifier));
  if (!cell) cell = VmpGuessULikeTableCell::make();
  cell->guessULikeCellDelegate =
      std::static_pointer_cast<VmpGuessULikeCellProtocol>(self<VmpGuessULikeViewController>());
  std::vector<Item> records;
  // Row r starts at item 3r. With 40 items number_of_rows gives 13, the last row takes items 36 to
  // 38, and item 39 is not shown.
  for (std::size_t k = static_cast<std::size_t>(ip.row) * 3;
       k < m_dataArray.size() && records.size() < 3; ++k) {
    records.push_back(m_dataArray[k]);
  }
  cell->refreshData(records);
  return cell;
}

void VmpGuessULikeViewController::guessULikeItemTouched(const Item& item) {
  if (!item) return;
  const std::string t = guess_u_like_view_controller_text(item->itemTemplate);
  const std::string mid = guess_u_like_view_controller_text(item->mid);
  // Handled before the mid check, because a web item needs only its url.
  if (t == "web") {
    const std::string url = guess_u_like_view_controller_text(item->url);
    if (!url.empty() && VMUserCenterHooks::shared().showWebPage)
      VMUserCenterHooks::shared().showWebPage(url);
    return;
  }
  if (mid.empty()) return;
  const auto& hooks = VMUserCenterHooks::shared();
  const std::string name = guess_u_like_view_controller_text(item->name);
  // Stays null when the hook for the template is not set, and then nothing is pushed.
  VMUserCenterHooks::PagePtr page;
  if (t == "mtopic") {
    if (hooks.makeAlbumPage) page = hooks.makeAlbumPage(mid, name);
  } else if (t == "lplay") {
    if (hooks.makeLivePage) page = hooks.makeLivePage(mid, name);
  } else if (t == "vplay" || t == "vtopic" || t == "mplay") {
    if (hooks.makeMediaPage) page = hooks.makeMediaPage(mid, t, "", name);
  }
  if (page) pushModlePage(page, true);
}

void VmpGuessULikeViewController::scroll_view_did_scroll(pui::ScrollView& scrollView) {
  scrollViewDidScroll(scrollView, m_isLoading);
}

void VmpGuessULikeViewController::scroll_view_will_begin_dragging(pui::ScrollView& scrollView) {
  refreshHeaderViewTimeText(scrollView);
}

void VmpGuessULikeViewController::scroll_view_did_end_dragging(pui::ScrollView& scrollView,
                                                               bool decelerate) {
  scrollViewDidEndDragging(scrollView, decelerate);
}

void VmpGuessULikeViewController::reloadTableViewDataSourcePullDown(pui::ScrollView&) {
  if (m_isLoading) return;
  m_isLoading = true;
  requestData();
}
