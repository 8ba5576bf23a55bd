#pragma once
// The live channel page (channel template "clive"): a channel page whose
// sort segments, "推荐" (the live recommend tab) and "预约" (the bookings
// list), are the base's sort-segment buttons in the navigation item's title
// view, in the middle of the navigation bar; the tab coming into view
// reloads. Appearance is passed on to the recommend tab. Main
// thread; make_shared.

#include "app/UI/Channel/VMChannelBaseDetailController.h"
#include "app/UI/LiveTV/VmpLiveOrderViewController.h"
#include "app/UI/LiveTV/VmpLiveRecommendViewController.h"
#include "app/UI/Widgets/VMCustomSegmentedControl.h"

#include <memory>
#include <optional>
#include <string>

class VMChannelLiveController : public VMChannelBaseDetailController {
public:
  static constexpr int kSegmentTag = kSortSegmentTag;
  static constexpr const char* kRecommend = "推荐";
  static constexpr const char* kOrder = "预约";
  static constexpr double kTitleViewWidth = 387;

  VMChannelLiveController(std::string templateType, std::string channelType,
                          std::optional<std::string> channelId, std::string title);
  std::string class_name() const override { return "VMChannelLiveController"; }

  void showControllerWithSegmentIndex(std::size_t index);
  void touchUpInsideSegment(VMCustomSegmentedControl& control, std::size_t index) override;

  const std::shared_ptr<VmpLiveRecommendViewController>& recommendContrller() const {
    return m_recommend;
  }
  const std::shared_ptr<VmpLiveOrderViewController>& orderController() const { return m_order; }
  const std::shared_ptr<VMCustomSegmentedControl>& sortSegmentedControl() const {
    return m_segments;
  }
  const std::shared_ptr<platform::ui::View>& titleView() const { return m_titleView; }

  void load_view() override;
  void view_did_load() override;
  void view_did_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void initBaseData();
  void createSegmentedControl();
  void createTitleView();
  void createSubControllers();

  // The catalogue channel's id as given: none is sent as none.
  const std::optional<std::string> m_liveChannelId;
  std::shared_ptr<VMCustomSegmentedControl> m_segments;
  std::shared_ptr<platform::ui::View> m_titleView;
  std::shared_ptr<VmpLiveRecommendViewController> m_recommend;
  std::shared_ptr<VmpLiveOrderViewController> m_order;
};
