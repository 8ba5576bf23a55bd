/*
 * Loads a page of blocks and shows it as a table with pull-down refresh; page type 0 adds a banner
 * into which ads are merged. An answer is filtered on the delivering queue and then moves to the
 * main queue, where reloadHomePageData trims the blocks and updates table and banner. Page data
 * and the two ad sources may answer in any order: flags record which have answered, and ads wait
 * until the page data is there. The table and its data source are made while the view loads, so
 * requests start only after that.
 */
#include "app/UI/Home/VmpHomePageViewController.h"

#include "app/CommonService/VMChannelMainController.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/UI/Widgets/VMNetDisabledPrompt.h"
#include "app/UI/Widgets/VmpAutoLayout.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpCurlHandles.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;

namespace {

constexpr int kReturnSuccess = 0;
constexpr int kReturnFailure = 1;
constexpr int kSourceCache = 1;
constexpr int kSourceNetwork = 3;
// Raised by requestAllData and taken down first thing in reloadHomePageData, on success and
// failure alike.
constexpr std::int32_t kPromptWaiting = 0;
constexpr std::int32_t kPromptNoNetwork = 2;
constexpr std::int32_t kPromptNoData = 3;
constexpr float kCoverDistance = 36;
constexpr double kRefreshButtonSize = 77;

// An item without a template is rejected just like one whose template is not listed.
bool isAllowed(const std::optional<std::string>& templ) {
  const auto& allowed = VmpHomePageViewController::allowedTemplates();
  return templ && std::find(allowed.begin(), allowed.end(), *templ) != allowed.end();
}

} // namespace

// The page calls these at each use, so a hook replaced later also affects existing pages. The
// prompt defaults do nothing and the default top distance is 0.
VmpHomePageViewController::Hooks& VmpHomePageViewController::hooks() {
  static Hooks h = [] {
    Hooks d;
    d.request = [](std::uint64_t key, std::optional<pf::Dictionary> query, Completion done) {
      VmpNetworkInterface::sharedInstance()->asynRequestData(key, std::move(query), std::nullopt,
                                                             std::move(done));
    };
    d.showPrompt = [](std::int32_t) {};
    d.hidePrompt = [](std::int32_t) {};
    d.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
    d.tableViewTopDistance = [] { return 0.0; };
    d.requestChannelList = [] {
      VMChannelMainController::shareInstance()->requestChannelListData();
    };
    d.udid = [] { return VMUtility_UDID::udid(); };
    return d;
  }();
  return h;
}

const std::vector<std::string>& VmpHomePageViewController::allowedTemplates() {
  static const std::vector<std::string> kAllowed = {"mplay",  "vplay", "mtopic",
                                                    "vtopic", "web",   "lplay"};
  return kAllowed;
}

// Type 0 has the banner, the ad requests and the application observers. Type 1 has the refresh
// button and its own pull-down tips. For data, every type other than 0 asks for the personal
// channel.
VmpHomePageViewController::VmpHomePageViewController(std::uint32_t pageType)
    : m_pageType(pageType) {}

// The banner exists only for page type 0 and only once the view has loaded, hence the check.
VmpHomePageViewController::~VmpHomePageViewController() {
  if (m_tableHeaderView) m_tableHeaderView->stopScroll();
}

void VmpHomePageViewController::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  set_title("");
  if (auto nav = navigation_controller())
    m_homeNavigationBar->addNavigationBar(*nav->navigation_bar());
  // Must precede requestAllData, since handling an answer uses the table and the data source made
  // here.
  initViewController();
  requestAllData();
  VMNetDisabledPrompt::sharedInstance()->beginNetDisablePrompt();
  if (m_pageType == 0) {
    auto& center = platform::foundation::NotificationCenter::default_center();
    // The page keeps these observations itself, so the callbacks hold it weakly; a strong capture
    // would keep the page alive through its own member.
    std::weak_ptr<Responder> weak = weak_from_this();
    auto self = [weak] {
      return std::dynamic_pointer_cast<VmpHomePageViewController>(weak.lock());
    };
    m_appObservers.push_back(
        center.observe(platform::foundation::Application::kWillEnterForegroundNotification,
                       [self](const pf::Notification&) {
                         if (auto page = self()) page->onAppWillEnterForeground();
                       }));
    m_appObservers.push_back(
        center.observe(platform::foundation::Application::kDidEnterBackgroundNotification,
                       [self](const pf::Notification&) {
                         if (auto page = self()) page->onAppDidEnterBackground();
                       }));
  }
}

void VmpHomePageViewController::initViewController() {
  auto root = view();
  root->set_frame(ui::Rect(0, 0, 1024, 768));
  root->set_background_color(ui::Color::white());
  // shared_from_this needs a page that a shared_ptr already owns, so this cannot run from the
  // constructor.
  auto self = std::static_pointer_cast<VmpHomePageViewController>(shared_from_this());

  m_dataSource = std::make_shared<VmpHomePageDataSource>();
  m_dataSource->setDelegate(std::shared_ptr<PageViewItemDelegate>(self));
  // From system 7.0 the table runs from the screen's top under the
  // navigation bar and ends 4 points into the tab bar (from 713); before,
  // the page starts below the bar.
  const bool below7 = VMUtility_SystemInfo::compareNumerically(
                          platform::foundation::Device::current().system_version(), "7.0") < 0;
  m_tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, 1024, below7 ? 651 : 717));
  m_tableView->set_separator_style(ui::TableViewSeparatorStyle::kNone);
  m_tableView->set_data_source(m_dataSource);
  m_tableView->set_table_delegate(std::shared_ptr<ui::TableViewDelegate>(self));
  // For other page types m_tableHeaderView stays null, and every later use of it checks for that.
  if (m_pageType == 0) {
    m_tableHeaderView =
        VMUILandscapeTableView::create(0, VmpImageNamed("home_focus_default.png"), true);
    m_tableHeaderView->setDelegate(std::shared_ptr<VMHomePageCellDelegate>(self));
    m_tableView->set_table_header_view(m_tableHeaderView);
  }
  root->add_subview(m_tableView);
  const double distance = hooks().tableViewTopDistance();
  if (m_pageType == 1) {
    addTopRefreshView(m_tableView, distance, kPullDownTip, kReleaseTip);
    loadRefreshButton();
  } else {
    addTopRefreshView(m_tableView, distance);
  }
  // The refresh header's inset leaves room for the navigation bar over the
  // table; the content starts at that room's foot (the scroll view does not
  // move its content when only the inset changes), so the banner's top is
  // not under the bar.
  m_tableView->set_content_offset(ui::Point{0, -distance});
}

void VmpHomePageViewController::loadRefreshButton() {
  // Places the button 127 - 77 = 50 points from the table's right and bottom edges: a table 1024
  // by 651 puts it at (897, 524). The frame is read once, so the table must already have its final
  // size.
  const ui::Rect t = m_tableView->frame();
  m_refreshButton = std::make_shared<ui::Button>();
  m_refreshButton->set_frame(ui::Rect(t.size.width - 127, t.origin.y + t.size.height - 127,
                                      kRefreshButtonSize, kRefreshButtonSize));
  m_refreshButton->set_background_image(VmpImageNamed("personalRefreshBk"));
  auto icon = VmpImageNamed("personalRefreshIcon");
  m_refreshButton->set_image(icon);
  m_refreshButton->set_title(kRefreshTitle);
  m_refreshButton->set_title_color(ui::Color::white());
  const ui::Font font("HelveticaNeue", 13);
  m_refreshButton->set_font(font);
  // The icon on top and the title under it, both centred across the button:
  // the content sits at the left and top, so each inset is where its part
  // starts (the title's left inset counts from the icon's right edge).
  m_refreshButton->set_content_horizontal_alignment(ui::ContentHorizontalAlignment::kLeft);
  m_refreshButton->set_content_vertical_alignment(ui::ContentVerticalAlignment::kTop);
  const double iconW = icon ? icon->size().width : 0;
  const double iconH = icon ? icon->size().height : 0;
  // The very large width keeps the title on one line, so the measured width is that of the whole
  // text.
  const ui::Size title = VmpAutoLayout::sizeWithRenderText(kRefreshTitle, font, ui::Size{1e9, 15});
  const double size = kRefreshButtonSize;
  m_refreshButton->set_image_edge_insets(ui::EdgeInsets{12, std::ceil((size - iconW) / 2), 0, 0});
  // The left inset may be negative, because the title would otherwise start at the icon's right
  // edge. With an icon 30 wide and a title 52 wide it is ceil(12.5 - 30) = -17, so the title
  // starts at 30 - 17 = 13, about centred in 77 points.
  m_refreshButton->set_title_edge_insets(
      ui::EdgeInsets{iconH + 12, std::ceil((size - title.width) / 2 - iconW), 0, 0});
  std::weak_ptr<Responder> weak = weak_from_this();
  m_refreshButton->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control&) {
    if (auto page = std::dynamic_pointer_cast<VmpHomePageViewController>(weak.lock()))
      page->refreshPersonalData();
  });
  view()->add_subview(m_refreshButton);
}

// Replays a pull by hand, making the same calls in the same order as the drag callbacks below. The
// table is first moved 65 points past its resting offset: with a top distance of 64 it goes from
// -64 to -129. The page does not request data here directly.
void VmpHomePageViewController::refreshPersonalData() {
  const double distance = hooks().tableViewTopDistance();
  m_tableView->set_content_offset(ui::Point{0, -(distance + 65)});
  refreshHeaderViewTimeText(*m_tableView);
  scrollViewDidEndDragging(*m_tableView, true);
}

void VmpHomePageViewController::requestAllData() {
  hooks().showPrompt(kPromptWaiting);
  if (m_pageType == 0) {
    // The page request goes first because it clears m_homeDataResponsed. An ad answer that comes
    // before the new page data then only sets its flag, instead of being merged into the old
    // catalogue.
    requestHomePageData();
    requestFocusAdData();
  } else {
    requestPersonalChannelPageData();
  }
}

void VmpHomePageViewController::requestHomePageData() {
  m_homeDataResponsed = false;
  hooks().request(kHomeRequestKey, std::nullopt, responseHomePageData());
}

void VmpHomePageViewController::requestPersonalChannelPageData() {
  pf::Dictionary query;
  query["fudid"] = hooks().udid();
  hooks().request(kPersonalRequestKey, std::move(query), responseHomePageData());
}

void VmpHomePageViewController::requestFocusAdData() {
  // Both flags are cleared before either request, so an answer delivered during requestDeliver
  // would not be wiped out afterwards. A source that declines a new request leaves its flag false.
  m_focusAdDataResponsed = false;
  m_focusVideoAdDataResponsed = false;
  if (m_focusAdController && m_focusAdController->shouldRequestDeliver())
    m_focusAdController->requestDeliver();
  if (m_focusVideoAdController && m_focusVideoAdController->shouldRequestDeliver()) {
    m_focusVideoAdController->requestDeliver();
  }
}

VmpHomePageViewController::Completion VmpHomePageViewController::responseHomePageData() {
  std::weak_ptr<Responder> weak = weak_from_this();
  // Copied out here so that the filter need not touch the page, which may be gone or in use on the
  // main queue when the answer comes.
  const bool filterFocus = m_pageType == 0;
  // The filter runs on the delivering queue and touches only the answer.
  return [weak, filterFocus](const VMDisToUIDelegateEntity& result) {
    checkDataTemplate(result, filterFocus);
    // The answer is captured by value, as the reference is only good during the callback. The page
    // is looked up again on the main queue; if it has gone, the answer is dropped.
    platform::dispatch::main_queue()->async([weak, result] {
      if (auto page = std::dynamic_pointer_cast<VmpHomePageViewController>(weak.lock())) {
        page->reloadHomePageData(result);
      }
    });
  };
}

// Edits the answer's entity in place and ignores an answer of another kind. Tiles are filtered for
// all page types, the banner items only where a banner exists. Filtering has to come before
// trimToWholeRows, which counts the tiles that remain.
void VmpHomePageViewController::checkDataTemplate(const VMDisToUIDelegateEntity& result,
                                                  bool filterFocus) {
  auto entity = std::dynamic_pointer_cast<VMHomePageEntity>(result.returnObj);
  if (!entity) return;
  if (filterFocus && entity->focus) {
    FocusList kept;
    for (const auto& item : *entity->focus) {
      if (item && isAllowed(item->focusTemplate)) kept.push_back(item);
    }
    entity->focus = std::move(kept);
  }
  if (entity->blocks) {
    for (const auto& block : *entity->blocks) {
      if (!block || !block->contents) continue;
      auto& contents = *block->contents;
      std::erase_if(contents,
                    [](const auto& tile) { return !tile || !isAllowed(tile->itemTemplate); });
    }
  }
}

// Cuts the incomplete last row off each block, four tiles to a row for "still" and six otherwise.
// Ten still tiles become 10 - 10 % 4 = 8, two full rows; three become none, and the block then has
// no rows. The blocks are shared by pointer, so the cut shows wherever they are held.
void VmpHomePageViewController::trimToWholeRows(const Blocks& blocks) {
  for (const auto& block : blocks) {
    if (!block || !block->contents) continue;
    const size_t columns = block->block_template.value_or("") == "still" ? 4 : 6;
    block->contents->resize(block->contents->size() - block->contents->size() % columns);
  }
}

void VmpHomePageViewController::reloadHomePageData(const VMDisToUIDelegateEntity& result) {
  hooks().hidePrompt(kPromptWaiting);
  // Set on failure too, so that an ad answer arriving later is still merged, into the catalogue
  // items kept from the last good answer.
  m_homeDataResponsed = true;
  if (result.returnType == kReturnSuccess) {
    auto entity = std::dynamic_pointer_cast<VMHomePageEntity>(result.returnObj);
    if (!entity) return;
    m_homeAllDataArray = entity->blocks ? *entity->blocks : Blocks{};
    loadTableDataSource();
    if (m_pageType == 0) {
      m_catalogueFocus = entity->focus ? *entity->focus : FocusList{};
      m_focusArray = m_catalogueFocus;
      // Covers ads that answered before the page data: their own callbacks returned early, so the
      // merge is done here.
      if (m_focusAdDataResponsed || m_focusVideoAdDataResponsed) mergeFocusAds();
    }
    // Goes false before the refresh header is told that loading is over, so the header finds no
    // load running if it asks through ivoRefreshTableHeaderDataSourceIsLoading.
    m_isLoading = false;
    hideDefaultImage(*view());
    doneLoadingTableViewData(*m_tableView);
    m_tableView->reload_data();
    // Needed even after a merge, since mergeFocusAds reloads the banner only when at least one ad
    // went in.
    if (m_pageType == 0) reloadFocusView();
  } else if (result.returnType == kReturnFailure) {
    m_isLoading = false;
    const bool netUp = hooks().isNetAvailable();
    // A cache failure shows the default view only when the network is down; with the network up it
    // shows nothing. A network failure ends the refresh header, then either keeps the old rows and
    // shows a prompt, or shows the default view if there are no rows.
    if (result.requestSourceType == kSourceCache && !netUp) {
      showDefaultViewWithView(*view(), 0);
    } else if (result.requestSourceType == kSourceNetwork) {
      doneLoadingTableViewData(*m_tableView);
      if (!m_homeAllDataArray.empty()) {
        hooks().showPrompt(netUp ? kPromptNoData : kPromptNoNetwork);
      } else {
        showDefaultViewWithView(*view(), 0, kCoverDistance);
      }
    }
  }
}

void VmpHomePageViewController::loadTableDataSource() {
  trimToWholeRows(m_homeAllDataArray);
  // The data source gets its own list but the same block objects, so the trimming above applies to
  // both.
  m_dataSource->setDataArray(m_homeAllDataArray);
}

void VmpHomePageViewController::requestFoucesAdDeliverFinished() {
  m_focusAdDataResponsed = true;
  // Too early to merge: the catalogue still belongs to the previous answer. The flag just set
  // makes reloadHomePageData do it.
  if (!m_homeDataResponsed) return;
  mergeFocusAds();
}

void VmpHomePageViewController::requestFouceVideoAdDeliverFinished() {
  m_focusVideoAdDataResponsed = true;
  if (!m_homeDataResponsed) return;
  mergeFocusAds();
}

void VmpHomePageViewController::mergeFocusAds() {
  // Each merge starts from the catalogue's items, so a second ad answer after
  // a failed reload does not show the same ad twice; an answer still awaited
  // adds nothing (its source's list is empty until it comes).
  m_focusArray = m_catalogueFocus;
  m_advtReportManagers.clear();
  bool merged = false;
  if (m_focusAdController) merged = mergeFocusAds(m_focusAdController->adInfos());
  // The call stands left of the || so that it runs even when the first source has merged
  // something. Video ads come second, so on an equal location the video ad takes the place and the
  // earlier ad moves one on.
  if (m_focusVideoAdController)
    merged = mergeFocusAds(m_focusVideoAdController->adInfos()) || merged;
  if (merged) reloadFocusView();
}

// Locations count from 1, and those of 0 or less are skipped. Going upwards, an insertion does not
// shift places still to be filled from this list. With items A, B, C, ads X at 2 and Y at 5 give
// A, X, B, C, Y under keys "2" and "5". Two ads with the same location end up in reverse order, as
// the second is inserted before the first.
bool VmpHomePageViewController::mergeFocusAds(std::vector<VmpHomeFocusAd> ads) {
  std::stable_sort(ads.begin(), ads.end(),
                   [](const auto& a, const auto& b) { return a.location < b.location; });
  bool merged = false;
  for (const auto& ad : ads) {
    auto location = static_cast<std::int32_t>(ad.location);
    if (location <= 0) continue;
    auto banner = std::make_shared<VMHomePageFocusEntity>();
    banner->url = ad.click_link;
    banner->isAd = true;
    banner->banner = vmpAbsoluteUrl(ad.material);
    banner->name = ad.title;
    banner->aword = ad.desc;
    if (!ad.video.empty()) banner->video = ad.video;
    // A location beyond the end is replaced by the real one: an ad for place 9 in a list of three
    // becomes item 4 and is keyed "4". A location equal to the size inserts before the last item.
    if (m_focusArray.size() < size_t(location)) {
      m_focusArray.push_back(banner);
      location = static_cast<std::int32_t>(m_focusArray.size());
    } else {
      m_focusArray.insert(m_focusArray.begin() + (location - 1), banner);
      // The ads merged before behind this one moved one place on, and so do
      // their report managers: a banner tap finds its ad by the item's
      // position, so under their first keys a tap on an ad that moved would
      // open and report the ad now standing where it was (or nothing), and
      // its advertiser would never hear of its views and clicks.
      std::map<std::string, VmpHomeFocusAd> moved;
      // The keys are rebuilt in a second map, because renaming in place could overwrite a
      // neighbour: with "2" and "3" present, moving "2" on would hit "3". They are compared as
      // numbers, since as text "10" sorts before "2".
      for (auto& [key, earlier] : m_advtReportManagers) {
        const auto at = std::stoll(key);
        moved[std::to_string(at >= location ? at + 1 : at)] = std::move(earlier);
      }
      m_advtReportManagers = std::move(moved);
    }
    m_advtReportManagers[std::to_string(location)] = ad;
    merged = true;
  }
  return merged;
}

void VmpHomePageViewController::reloadFocusView() {
  if (m_tableHeaderView) m_tableHeaderView->reloadTableWithArray(m_focusArray);
}

void VmpHomePageViewController::reloadTableViewDataSourcePullDown(ui::ScrollView& /*table*/) {
  // One pull at a time: the flag stays up until reloadHomePageData lowers it, and further pulls
  // are ignored meanwhile.
  if (m_isLoading) return;
  m_isLoading = true;
  requestAllData();
}

bool VmpHomePageViewController::ivoRefreshTableHeaderDataSourceIsLoading(
    VMIVORefreshTableHeaderView& /*view*/) {
  return m_isLoading;
}

void VmpHomePageViewController::retryButtonDown() {
  requestAllData();
  // Only page type 0 also fetches the channel list again on a retry.
  if (m_pageType == 0) hooks().requestChannelList();
}

double VmpHomePageViewController::height_for_row(ui::TableView& /*table*/,
                                                 const ui::IndexPath& path) {
  // The same kind that picks the cell picks the height, so the two agree; an index path outside
  // the blocks gets 0.
  return VmpHomePageDataSource::rowHeight(m_dataSource->kindAt(path));
}

void VmpHomePageViewController::scroll_view_will_begin_dragging(ui::ScrollView& scrollView) {
  refreshHeaderViewTimeText(scrollView);
}

void VmpHomePageViewController::scroll_view_did_end_dragging(ui::ScrollView& scrollView,
                                                             bool decelerate) {
  scrollViewDidEndDragging(scrollView, decelerate);
}

void VmpHomePageViewController::scroll_view_did_scroll(ui::ScrollView& scrollView) {
  scrollViewDidScroll(scrollView, m_isLoading);
  if (m_pageType != 0 || !m_tableHeaderView) return;
  // Runs on every scroll step, so startScroll and stopScroll are called repeatedly in the same
  // state. The banner moves only while the offset is under the limit.
  if (scrollView.content_offset().y < kBannerScrollLimit) {
    m_tableHeaderView->startScroll();
  } else {
    m_tableHeaderView->stopScroll();
  }
}

void VmpHomePageViewController::clickPageViewItem(std::int64_t section, std::int64_t index) {
  if (onItemTapped) onItemTapped(section, index);
}

void VmpHomePageViewController::clickPageViewItemHeader(std::int64_t section) {
  // Index -1 marks the header's "more" button, as tiles and headers share one callback.
  if (onItemTapped) onItemTapped(section, -1);
}

void VmpHomePageViewController::didselectIndex(std::int64_t position) {
  if (onBannerTapped) onBannerTapped(position);
}

void VmpHomePageViewController::reportAdInfo(std::int64_t index) {
  if (onBannerAdShown) onBannerAdShown(index);
}

void VmpHomePageViewController::view_did_appear(bool animated) {
  VMUITableBaseViewController::view_did_appear(animated);
  m_isShow = true;
  m_selectedId.reset();
  // Pairs with the stop in view_did_disappear, so the banner does not keep moving on a hidden
  // page.
  if (m_tableHeaderView) m_tableHeaderView->startScroll();
}

void VmpHomePageViewController::view_did_disappear(bool animated) {
  VMUITableBaseViewController::view_did_disappear(animated);
  m_isShow = false;
  if (m_tableHeaderView) m_tableHeaderView->stopScroll();
}

void VmpHomePageViewController::onAppWillEnterForeground() {
  // A page that is not showing neither reloads nor starts its banner when the application returns.
  if (!m_isShow) return;
  requestAllData();
  if (m_tableHeaderView) m_tableHeaderView->startScroll();
}

void VmpHomePageViewController::onAppDidEnterBackground() {
  // A hidden page has already stopped its banner in view_did_disappear.
  if (!m_isShow) return;
  if (m_tableHeaderView) m_tableHeaderView->stopScroll();
}
