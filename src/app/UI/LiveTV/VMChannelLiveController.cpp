#include "app/UI/LiveTV/VMChannelLiveController.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace pui = platform::ui;

VMChannelLiveController::VMChannelLiveController(std::string templateType, std::string channelType,
                                                 std::optional<std::string> channelId, std::string title)
    : m_templateType(std::move(templateType)), m_channelType(std::move(channelType)),
      m_channelId(std::move(channelId)), m_title(std::move(title)) {}

void VMChannelLiveController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  view->set_identifier("VMChannelLiveController");
  view->set_background_color(pui::Color::white());
  set_view(view);
}

void VMChannelLiveController::view_did_load() {
  VMBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VMChannelLiveController>(shared_from_this());
  m_recommend = std::make_shared<VmpLiveRecommendViewController>(m_channelId);
  m_order = std::make_shared<VmpLiveOrderViewController>();
  for (const std::shared_ptr<pui::ViewController>& tab :
       {std::static_pointer_cast<pui::ViewController>(m_recommend), std::static_pointer_cast<pui::ViewController>(m_order)}) {
    tab->view()->set_hidden(true);
    view()->add_subview(tab->view());
  }
  // The bar over the tabs: the title and the two segments centred in a 387-point title view.
  auto bar = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 64});
  bar->set_identifier("liveChannelNavigationBar");
  bar->set_background_color(pui::Color::white(0.97));
  auto divider = VmpImageNamed("devide_line.png");
  const double d = divider ? divider->size().width : 0;
  m_segments = VMCustomSegmentedControl::create(2, pui::Size{80, 29}, divider, kSegmentTag, self);
  const double w = 2 * 80 + d;
  auto titleView = std::make_shared<pui::View>(pui::Rect{(1024 - 387) / 2, 27, 387, 29});
  m_segments->set_frame(pui::Rect{(387 - w) / 2, 0, w, 29});
  m_segments->setSelectedIndex(0);
  titleView->add_subview(m_segments);
  bar->add_subview(titleView);
  view()->add_subview(bar);
  showControllerWithSegmentIndex(0);
}

std::shared_ptr<pui::Button> VMChannelLiveController::buttonFor(VMCustomSegmentedControl&, std::size_t index) {
  auto button = std::make_shared<pui::Button>(pui::Rect{0, 0, 80, 29}, index == 0 ? kRecommend : kOrder,
                                              pui::ButtonType::kCustom);
  button->set_identifier(index == 0 ? "liveSegment:recommend" : "liveSegment:order");
  button->set_title_color(pui::Color::white(0.4));
  button->set_title_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0), pui::ControlState::kSelected);
  if (index == 0) button->set_selected(true);
  return button;
}

void VMChannelLiveController::touchUpInsideSegment(VMCustomSegmentedControl&, std::size_t index) {
  showControllerWithSegmentIndex(index);
}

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
  if (m_recommend) m_recommend->view_did_appear(animated);
}

void VMChannelLiveController::view_did_disappear(bool animated) {
  if (m_recommend) m_recommend->view_did_disappear(animated);
}
