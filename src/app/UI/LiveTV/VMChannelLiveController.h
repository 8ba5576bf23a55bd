#pragma once
// The live channel page (channel template "clive"): a two-segment control in
// its bar, "推荐" (the live recommend tab) and "预约" (the bookings list);
// the tab coming into view reloads. Appearance is passed on to the recommend
// tab. Main thread; make_shared.

#include "app/UI/LiveTV/VmpLiveOrderViewController.h"
#include "app/UI/LiveTV/VmpLiveRecommendViewController.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "app/UI/Widgets/VMCustomSegmentedControl.h"

#include <memory>
#include <optional>
#include <string>

class VMChannelLiveController : public VMBaseViewController, public CustomSegmentedControlDelegate {
public:
  static constexpr int kSegmentTag = 1002;
  static constexpr const char* kRecommend = "推荐";
  static constexpr const char* kOrder = "预约";

  VMChannelLiveController(std::string templateType, std::string channelType, std::optional<std::string> channelId,
                          std::string title);
  std::string class_name() const override { return "VMChannelLiveController"; }

  void showControllerWithSegmentIndex(std::size_t index);
  std::shared_ptr<platform::ui::Button> buttonFor(VMCustomSegmentedControl& control, std::size_t index) override;
  void touchUpInsideSegment(VMCustomSegmentedControl& control, std::size_t index) override;

  const std::shared_ptr<VmpLiveRecommendViewController>& recommendContrller() const { return m_recommend; }
  const std::shared_ptr<VmpLiveOrderViewController>& orderController() const { return m_order; }
  const std::shared_ptr<VMCustomSegmentedControl>& sortSegmentedControl() const { return m_segments; }

  void load_view() override;
  void view_did_load() override;
  void view_did_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  const std::string m_templateType;
  const std::string m_channelType;
  const std::optional<std::string> m_channelId;
  const std::string m_title;
  std::shared_ptr<VMCustomSegmentedControl> m_segments;
  std::shared_ptr<VmpLiveRecommendViewController> m_recommend;
  std::shared_ptr<VmpLiveOrderViewController> m_order;
};
