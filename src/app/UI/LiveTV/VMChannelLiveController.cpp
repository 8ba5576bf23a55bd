/*
 * Builds a page of two tabs and switches between them by hiding one view and showing the other.
 * The constructor prepares the segment list; view_did_load then builds the segmented control, the
 * title view that holds it and the two tab controllers. That order matters: the title view reads
 * the control's frame, and the final show needs both tabs. The first display and later touches
 * share showControllerWithSegmentIndex, which also asks the shown tab to load its data.
 */
#include "app/UI/LiveTV/VMChannelLiveController.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"

namespace pui = platform::ui;

// The base takes a plain string, so an absent id reaches it as "", while m_liveChannelId keeps
// absent and empty apart. The base is initialised first, so channelId is still whole when it is
// read there and is moved from only afterwards.
VMChannelLiveController::VMChannelLiveController(std::string templateType, std::string channelType,
                                                 std::optional<std::string> channelId,
                                                 std::string title)
    : VMChannelBaseDetailController(templateType, std::move(channelType), channelId.value_or(""),
                                    std::move(title)),
      m_liveChannelId(std::move(channelId)) {
  initBaseData();
}

void VMChannelLiveController::initBaseData() {
  m_segmentData.clear();
  // The order here is the order of the tabs: showControllerWithSegmentIndex takes index 0 as the
  // recommend tab, so swapping the names would put them over the wrong pages.
  for (const char* name : {kRecommend, kOrder}) {
    auto item = std::make_shared<VmpFilteItemEntity>();
    item->optionId = "pi";
    item->name = name;
    m_segmentData.push_back(item);
  }
  m_defaultSelectedSortIndex = 0;
}

void VMChannelLiveController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  view->set_background_color(pui::Color::white());
  set_view(view);
}

void VMChannelLiveController::view_did_load() {
  VMChannelBaseDetailController::view_did_load();
  view()->set_identifier("VMChannelLiveController");
  createSegmentedControl();
  createTitleView();
  createSubControllers();
  showControllerWithSegmentIndex(m_defaultSelectedSortIndex);
}

void VMChannelLiveController::createSegmentedControl() {
  // shared_from_this needs a shared_ptr that already owns the object, so this cannot run from the
  // constructor.
  auto self = std::static_pointer_cast<VMChannelLiveController>(shared_from_this());
  auto divider = VmpImageNamed("devide_line.png");
  const double d = divider ? divider->size().width : 0;
  const auto count = m_segmentData.size();
  m_segments = VMCustomSegmentedControl::create(
      count, pui::Size{kSortSegmentWidth, kSortSegmentHeight}, divider, kSortSegmentTag, self);
  m_segments->setSelectedIndex(static_cast<std::int64_t>(m_defaultSelectedSortIndex));
  // Dividers stand only between segments: two segments take two widths and one divider. The test
  // on count keeps the unsigned 0 - 1 from wrapping to a huge number.
  const double w = static_cast<double>(count) * kSortSegmentWidth +
                   static_cast<double>(count > 0 ? count - 1 : 0) * d;
  m_segments->set_frame(pui::Rect{0, 0, w, kSortSegmentHeight});
}

void VMChannelLiveController::createTitleView() {
  // The tabs sit in the middle of the navigation bar, centred in a
  // 387-point title view.
  m_titleView = std::make_shared<pui::View>(pui::Rect{0, 0, kTitleViewWidth, kSortSegmentHeight});
  m_titleView->set_identifier("liveTitleView");
  const pui::Rect f = m_segments->frame();
  // Half of the spare width goes to the left: a control 200 wide would start at (387 - 200) / 2 =
  // 93.5.
  m_segments->set_frame(
      pui::Rect{(kTitleViewWidth - f.size.width) / 2, 0, f.size.width, f.size.height});
  m_titleView->add_subview(m_segments);
  navigation_item().set_title_view(m_titleView);
}

void VMChannelLiveController::createSubControllers() {
  m_recommend = std::make_shared<VmpLiveRecommendViewController>(m_liveChannelId);
  m_order = std::make_shared<VmpLiveOrderViewController>();
  for (const std::shared_ptr<pui::ViewController>& tab :
       {std::static_pointer_cast<pui::ViewController>(m_recommend),
        std::static_pointer_cast<pui::ViewController>(m_order)}) {
    // Both tabs start hidden, and the first showControllerWithSegmentIndex uncovers one. Only
    // their views are attached here.
    tab->view()->set_hidden(true);
    view()->add_subview(tab->view());
  }
}

void VMChannelLiveController::touchUpInsideSegment(VMCustomSegmentedControl&, std::size_t index) {
  showControllerWithSegmentIndex(index);
}

// Index 0 shows the recommend tab and other values the bookings. Both tabs must exist, so
// createSubControllers has to run first. Choosing the tab that is already showing loads it again.
void VMChannelLiveController::showControllerWithSegmentIndex(std::size_t index) {
  const bool recommend = index == 0;
  m_recommend->view()->set_hidden(!recommend);
  m_order->view()->set_hidden(recommend);
  if (recommend) {
    m_recommend->requestDataWithLoadingIndicator();
  } else {
    m_order->refreshData();
  }
}

void VMChannelLiveController::view_did_appear(bool animated) {
  // Passed on even while the bookings tab is in front. The test covers a call that comes before
  // view_did_load has made the tabs.
  if (m_recommend) m_recommend->view_did_appear(animated);
}

void VMChannelLiveController::view_did_disappear(bool animated) {
  if (m_recommend) m_recommend->view_did_disappear(animated);
}
