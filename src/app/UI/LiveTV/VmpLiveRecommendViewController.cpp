/*
 * Shows the recommended channels two to a row, under a header of moving focus pictures, and opens
 * the one that is touched. requestData() sends the query; its answer arrives in
 * reloadData_RequestFinish(), which fills m_focus and m_lives and then rebuilds the header and the
 * table from them. A touched channel comes from its half of the row through the cell to
 * onRecommendCellClicked(), while a touched picture comes as a position in m_focus to
 * didselectIndex(). The pictures' movement is started and stopped as the page appears or
 * disappears, the application changes state or the table scrolls.
 */
#include "app/UI/LiveTV/VmpLiveRecommendViewController.h"

#include "app/CommonService/VMHomePageFocusEntity.h"
#include "app/UI/LiveTV/VmpViewControllerLiveMeida.h"
#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

std::string live_recommend_view_controller_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

// These are the templates didselectIndex() can open; a focus picture with another one, or with
// none, is left out of the header. A new template has to be added in both places.
bool opens(const std::optional<std::string>& templ) {
  return templ == std::optional<std::string>("lplay") || templ == std::optional<std::string>("web");
}

} // namespace

VmpLiveRecommendView::VmpLiveRecommendView() : Button(pui::ButtonType::kCustom) {}

void VmpLiveRecommendView::build() {
  set_frame(pui::Rect{0, 0, 487, 120});
  // The channel's picture in its one-pixel frame.
  auto bordered = std::make_shared<VmpIVOImageViewWithBorder>(pui::Rect{0, 20, 140, 80},
                                                              VmpImageNamed("live_default.png"));
  bordered->drawBorder();
  imageV = bordered;
  imageV->set_user_interaction_enabled(false);
  add_subview(imageV);
  // The band covers the foot of the picture: 61 + 19 = 80, the picture's height.
  auto band = std::make_shared<pui::View>(pui::Rect{0, 61, 140, 19});
  band->set_background_color(pui::Color::rgba(0, 0, 0, 0.5));
  // The views laid over the button take no touches, so a touch anywhere on it reaches the button
  // itself.
  band->set_user_interaction_enabled(false);
  imageV->add_subview(band);
  // The name sits on the band's foot.
  auto name = std::make_shared<VmpCustomUILabel>(pui::Rect{4, 0, 136, 19});
  name->setVerticalAlignment(2);
  tvNameLabel = name;
  tvNameLabel->set_font(pui::Font::system(14));
  tvNameLabel->set_text_color(pui::Color::white());
  band->add_subview(tvNameLabel);
  tvPlayingLabel = std::make_shared<pui::Label>(pui::Rect{154, 30, 487 - 154 - 20, 24});
  tvPlayingLabel->set_font(pui::Font::system(16));
  tvPlayingLabel->set_text_color(pui::Color::white(81 / 255.0));
  tvNextLabel = std::make_shared<pui::Label>(pui::Rect{154, 62, 487 - 154 - 20, 22});
  tvNextLabel->set_font(pui::Font::system(14));
  tvNextLabel->set_text_color(pui::Color::white(0.6));
  for (auto* l : {&tvPlayingLabel, &tvNextLabel}) {
    (*l)->set_user_interaction_enabled(false);
    add_subview(*l);
  }
}

// With a null channel the old texts stay, but cellData is cleared, and cellButtonClicked() then
// ignores a touch.
void VmpLiveRecommendView::refreshCell(const std::shared_ptr<VmpLiveEntity>& live) {
  cellData = live;
  if (!live) return;
  imageV->setImageURL(live_recommend_view_controller_text(live->still));
  tvNameLabel->set_text(live_recommend_view_controller_text(live->name));
  tvPlayingLabel->set_text(live_recommend_view_controller_text(live->playing));
  tvNextLabel->set_text(live_recommend_view_controller_text(live->next));
}

VmpLiveRecommendTableViewCell::VmpLiveRecommendTableViewCell()
    : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VmpLiveRecommendTableViewCell::build() {
  set_frame(pui::Rect{0, 0, 999, 120});
  firstView = vmpMake<VmpLiveRecommendView>();
  secondView = vmpMake<VmpLiveRecommendView>();
  // The halves are 487 wide each, so the second starts where the first ends and the pair spans
  // 974, the length of the line below.
  secondView->set_frame(pui::Rect{487, 0, 487, 120});
  content_view()->add_subview(firstView);
  content_view()->add_subview(secondView);
  const bool retina = IdentifierAddition::getIsRetina();
  auto line = std::make_shared<pui::View>(retina ? pui::Rect{0, 119.5, 974, 0.5}
                                                 : pui::Rect{0, 119, 974, 1});
  line->set_background_color(pui::Color::rgba(200 / 255.0, 199 / 255.0, 204 / 255.0));
  content_view()->add_subview(line);
}

void VmpLiveRecommendTableViewCell::refreshCellWithFirstData(
    const std::shared_ptr<VmpLiveEntity>& first, const std::shared_ptr<VmpLiveEntity>& second) {
  // The actions are added at the first refresh, not in the constructor, because shared_from_this()
  // needs a cell already held by a shared_ptr. The flag keeps it to one time: a reused row would
  // otherwise report a touch repeatedly.
  if (!m_wired) {
    m_wired = true;
    std::weak_ptr<VmpLiveRecommendTableViewCell> weak =
        std::static_pointer_cast<VmpLiveRecommendTableViewCell>(shared_from_this());
    for (auto* v : {firstView.get(), secondView.get()}) {
      v->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control& c) {
        if (auto self = weak.lock()) self->cellButtonClicked(c);
      });
    }
  }
  firstView->refreshCell(first);
  // An odd number of channels leaves the last row with one; its second half is hidden so that it
  // neither shows nor opens the channel it held before.
  secondView->set_hidden(!second);
  if (second) secondView->refreshCell(second);
}

// One handler serves both halves: the sender itself tells which was touched, and its cellData
// which channel to open.
void VmpLiveRecommendTableViewCell::cellButtonClicked(pui::Control& sender) {
  auto* view = dynamic_cast<VmpLiveRecommendView*>(&sender);
  auto d = m_delegate.lock();
  if (view && d && view->cellData) d->onRecommendCellClicked(view->cellData);
}

VmpLiveRecommendViewController::VmpLiveRecommendViewController(std::optional<std::string> channelID)
    : m_channelID(std::move(channelID)) {}

// Returns a reference to one function shared by all pages, so assigning to it changes how web
// pages open everywhere. It may be set empty; didselectIndex() checks before calling.
std::function<void(const std::string&)>& VmpLiveRecommendViewController::showWebPage() {
  static std::function<void(const std::string&)> show = [](const std::string& url) {
    pf::Application::shared().open_url(url);
  };
  return show;
}

void VmpLiveRecommendViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  view->set_identifier("VmpLiveRecommendViewController");
  view->set_background_color(pui::Color::white());
  set_view(view);
}

void VmpLiveRecommendViewController::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VmpLiveRecommendViewController>(shared_from_this());
  // Before system 7 the view starts under the navigation bar: a shorter
  // table whose pull-down header sits at its top.
  const bool below7 = VMUtility_SystemInfo::compareNumerically(
                          platform::foundation::Device::current().system_version(), "7.0") < 0;
  // From 25 to the right edge: 25 + 999 = 1024. The shorter height is 713 less the 64 also used
  // for the inset.
  m_table = std::make_shared<pui::TableView>(pui::Rect{25, 0, 999, below7 ? 649.0 : 713.0});
  m_table->set_identifier("liveRecommendTable");
  m_table->set_tag(kTableTag);
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_background_color(pui::Color::white());
  m_table->set_row_height(120);
  m_table->set_content_inset({64, 0, 0, 0});
  // Scrolled to the top of the inset: the focus pictures start under the
  // channel bar, not hidden behind it.
  m_table->set_content_offset({0, -64});
  m_table->set_data_source(self);
  m_table->set_table_delegate(self);
  view()->add_subview(m_table);
  addTopRefreshView(m_table, below7 ? 0 : 64);
  // The notification centre keeps these callbacks, so they hold the page weakly and do nothing
  // once it is gone.
  std::weak_ptr<VmpLiveRecommendViewController> weak = self;
  auto& center = pf::NotificationCenter::default_center();
  m_foregroundObservation = center.observe(pf::Application::kWillEnterForegroundNotification,
                                           [weak](const pf::Notification&) {
                                             if (auto s = weak.lock()) s->onAppWillEnterForeground();
                                           });
  m_backgroundObservation = center.observe(pf::Application::kDidEnterBackgroundNotification,
                                           [weak](const pf::Notification&) {
                                             if (auto s = weak.lock()) s->onAppDidEnterBackground();
                                           });
}

// The focus table doesn't exist until an answer has brought focus pictures, hence the check here
// and in the other start and stop calls.
void VmpLiveRecommendViewController::onAppWillEnterForeground() {
  if (m_focusTable) m_focusTable->startScroll();
}

void VmpLiveRecommendViewController::onAppDidEnterBackground() {
  if (m_focusTable) m_focusTable->stopScroll();
}

void VmpLiveRecommendViewController::scroll_view_will_begin_dragging(pui::ScrollView& s) {
  refreshHeaderViewTimeText(s);
}

void VmpLiveRecommendViewController::view_did_appear(bool) {
  if (m_focusTable) m_focusTable->startScroll();
}

void VmpLiveRecommendViewController::view_did_disappear(bool) {
  if (m_focusTable) m_focusTable->stopScroll();
}

// Prompt 0 stays until reloadData_RequestFinish() hides the same number, whether the request
// succeeded or not.
void VmpLiveRecommendViewController::requestDataWithLoadingIndicator() {
  VmpScreenServices::shared().showPrompt(0, {}, nullptr);
  requestData();
}

void VmpLiveRecommendViewController::requestData() {
  // Called for its effect: it has the view loaded, and so m_table made, before an answer can come
  // that uses the table unchecked.
  view();
  pf::Dictionary query{{"use_focus", "1"}};
  // Without a channel ID the key is left out altogether, not sent empty.
  if (m_channelID) query["channel"] = *m_channelID;
  // An answer that comes after the page is gone is dropped.
  std::weak_ptr<VmpLiveRecommendViewController> weak =
      std::static_pointer_cast<VmpLiveRecommendViewController>(shared_from_this());
  VmpScreenServices::shared().request(kRequestKey, std::move(query), std::nullopt,
                                      [weak](const VMDisToUIDelegateEntity& result) {
                                        if (auto self = weak.lock())
                                          self->reloadData_RequestFinish(result);
                                      });
}

void VmpLiveRecommendViewController::reloadData_RequestFinish(
    const VMDisToUIDelegateEntity& result) {
  auto& services = VmpScreenServices::shared();
  // These three steps come before the result is looked at, so a failure ends the loading state
  // too. If m_isLoading stayed true, reloadTableViewDataSourcePullDown() would refuse further
  // pulls.
  services.hidePrompt(0);
  doneLoadingTableViewData(*m_table);
  m_isLoading = false;
  if (result.returnType != 0) {
    // On failure, channels already on show stay and a prompt reports it: 3 with the network up, 2
    // without. The full-page default view is used when there is nothing to keep.
    if (!m_lives.empty()) {
      services.showPrompt(services.isNetAvailable() ? 3 : 2, {}, nullptr);
    } else {
      showDefaultViewWithView(*view(), 0);
    }
    return;
  }
  hideDefaultImage(*view());
  // If the answer holds no object, or one of another type, entity is null; both lists then end up
  // empty and the table shows no rows.
  auto entity = std::dynamic_pointer_cast<VmpLiveListEntity>(result.returnObj);
  m_focus.clear();
  if (entity && entity->focus) {
    // Filtered here and not at the touch, so that positions in the header and indexes in m_focus
    // stay in step.
    for (const auto& f : *entity->focus)
      if (f && opens(f->mtemplate)) m_focus.push_back(f);
  }
  m_lives = entity ? VmpLiveCheckArray(entity->lives) : VmpLiveList{};
  refreshFocusTableView();
  m_table->reload_data();
}

void VmpLiveRecommendViewController::refreshFocusTableView() {
  // Without pictures the header is removed, so it leaves no blank space above the channels. The
  // focus table itself is kept for a later answer.
  if (m_focus.empty()) {
    m_table->set_table_header_view(nullptr);
    return;
  }
  // Made once, at the first answer with pictures, and given new items after that.
  if (!m_focusTable) {
    m_focusTable = VMUILandscapeTableView::create(1, VmpImageNamed("home_focus_default.png"), true);
    m_focusTable->setDelegate(
        std::static_pointer_cast<VmpLiveRecommendViewController>(shared_from_this()));
  }
  m_table->set_table_header_view(m_focusTable);
  // One item per entry and in the same order: didselectIndex() gets back a position alone and
  // looks it up in m_focus. Skipping or sorting items here would open the wrong one.
  VMUILandscapeTableView::FocusList items;
  for (const auto& f : m_focus) {
    auto item = std::make_shared<VMHomePageFocusEntity>();
    item->mid = f->mid;
    item->name = f->aword;
    item->focus = f->focus;
    item->focusTemplate = f->mtemplate;
    item->aword = f->aword;
    item->url = f->url;
    items.push_back(item);
  }
  m_focusTable->reloadTableWithArray(items);
}

void VmpLiveRecommendViewController::reloadTableViewDataSourcePullDown(pui::ScrollView&) {
  // A pull during a running one is ignored, so a second request isn't sent; the flag falls again
  // when the answer comes.
  if (m_isLoading) return;
  m_isLoading = true;
  requestData();
}

void VmpLiveRecommendViewController::didselectIndex(std::int64_t position) {
  auto& services = VmpScreenServices::shared();
  if (!services.isNetAvailable()) {
    services.showPrompt(2, {}, nullptr);
    return;
  }
  // Positions count from 1. With three pictures, 1 to 3 are taken and 1 means m_focus[0], while 0
  // and 4 are ignored.
  if (position < 1 || static_cast<std::size_t>(position) > m_focus.size()) return;
  const auto& item = m_focus[static_cast<std::size_t>(position - 1)];
  if (item->mtemplate == std::optional<std::string>("lplay")) {
    openLiveMedia(live_recommend_view_controller_text(item->mid),
                  live_recommend_view_controller_text(item->live_name));
  } else if (item->mtemplate == std::optional<std::string>("web")) {
    if (auto& show = showWebPage()) show(live_recommend_view_controller_text(item->url));
  }
}

void VmpLiveRecommendViewController::onRecommendCellClicked(
    const std::shared_ptr<VmpLiveEntity>& live) {
  // The network is checked before the page is pushed, so without it the user stays here and sees
  // prompt 2, as with the focus pictures.
  auto& services = VmpScreenServices::shared();
  if (!services.isNetAvailable()) {
    services.showPrompt(2, {}, nullptr);
    return;
  }
  if (live)
    openLiveMedia(live_recommend_view_controller_text(live->mid),
                  live_recommend_view_controller_text(live->name));
}

// Both kinds of touch end here. The page's own channel ID, which may be absent, is passed on with
// the live ID and name.
void VmpLiveRecommendViewController::openLiveMedia(const std::string& liveId,
                                                   const std::string& liveName) {
  VmpScreenServices::shared().pushPage(
      std::make_shared<VmpViewControllerLiveMeida>(liveId, liveName, m_channelID));
}

int VmpLiveRecommendViewController::number_of_rows(pui::TableView&, int) {
  // Rounded up to whole pairs: 4 channels give 2 rows, 5 give 3, and none gives 0.
  return static_cast<int>((m_lives.size() + 1) / 2);
}

std::shared_ptr<pui::TableViewCell>
VmpLiveRecommendViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpLiveRecommendTableViewCell>(
      table.dequeue_reusable_cell(VmpLiveRecommendTableViewCell::kReuseIdentifier));
  // A reused cell already has its selection style and delegate, so these are set on new ones
  // alone.
  if (!cell) {
    cell = vmpMake<VmpLiveRecommendTableViewCell>();
    cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
    cell->setDelegate(std::static_pointer_cast<VmpLiveRecommendViewController>(shared_from_this()));
  }
  // Row 2 begins at channel 4. With 5 channels, 4 exists and 5 doesn't, so the second half gets
  // null and is hidden.
  const std::size_t first = 2 * static_cast<std::size_t>(ip.row);
  cell->refreshCellWithFirstData(first < m_lives.size() ? m_lives[first] : nullptr,
                                 first + 1 < m_lives.size() ? m_lives[first + 1] : nullptr);
  return cell;
}

void VmpLiveRecommendViewController::scroll_view_did_scroll(pui::ScrollView& s) {
  // The pull-down header gets the loading flag along with the scroll, and this comes before the
  // return below, since it is needed without focus pictures as well.
  scrollViewDidScroll(s, m_isLoading);
  if (!m_focusTable) return;
  // The offset is -64 at the top, so the pictures move from there until the table has been
  // scrolled to 326, and stop from that point on. This runs at each scroll step, so startScroll()
  // and stopScroll() must bear being called again in the same state.
  if (s.content_offset().y < 326) {
    m_focusTable->startScroll();
  } else {
    m_focusTable->stopScroll();
  }
}

void VmpLiveRecommendViewController::scroll_view_did_end_dragging(pui::ScrollView& s,
                                                                  bool decelerate) {
  scrollViewDidEndDragging(s, decelerate);
}
