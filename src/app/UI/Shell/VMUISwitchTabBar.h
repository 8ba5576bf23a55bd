#pragma once
// The application's tab bar along the bottom of the screen: home first, the
// service's channels in order, the user centre and the optional hot-apps
// channel ("agc"); with nine or more channels the bar keeps home, six
// channels, "更多", the user centre and hot apps, and the surplus goes to the
// "more" tab's pop-up (VmpMoreSubItemsView). Tab button i carries the tag
// 1100 + i; the row of 82 x 56 buttons is centred on 1024 points. The bar
// keeps the selected tab (and pop-up item) across rebuilds and tells its
// delegate, the root controller, which tab to show. The hot-apps tab carries
// a badge until it is opened, and again 5 days after the last visit
// (defaults "HotAppRemindTime", "HotAppClicked").
//
// Main thread. Owned by the root controller's view.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/UI/AdvtScreens/VmpIconManagerImpl.h"
#include "app/UI/Shell/VmpMoreSubItemsView.h"
#include "app/UI/Widgets/VMRemindBudge.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class SwitchTabBarDelegate {
public:
  virtual ~SwitchTabBarDelegate() = default;
  virtual void switchTabBarDidSelectEntity(const VMChannelListItemEntity& entity) = 0;
};

class VMUISwitchTabBar : public platform::ui::View, public VmpMoreSubItemDelegate {
public:
  static constexpr double kHeight = 55;
  static constexpr double kButtonWidth = 82;
  static constexpr double kButtonHeight = 56;
  static constexpr int kTabTagBase = 1100;
  static constexpr const char* kHomeCode = "homePage";
  static constexpr const char* kUserCenterCode = "PersonCenter";
  static constexpr const char* kMoreCode = "more";
  static constexpr const char* kHotAppCode = "agc";
  static constexpr const char* kHotAppRemindTime = "HotAppRemindTime";
  static constexpr const char* kHotAppClicked = "HotAppClicked";
  static constexpr double kHotAppRemindAfter = 432000; // 5 days

  // Placed at the bottom of the screen; home and user centre only. The bar
  // receives the shared upgrade checker's results (until another receiver
  // takes its place).
  static std::shared_ptr<VMUISwitchTabBar> make();
  std::string class_name() const override { return "VMUISwitchTabBar"; }

  void refreshTabBarWithArray(const std::vector<VMChannelListItemEntity>& channels);
  void setSelectedWithEntity(const VMChannelListItemEntity& entity);
  void hadNavigateToUserCenter();
  void tabBarButtonClicked(platform::ui::Control& button);
  void tabBarButtonDown(platform::ui::Control& button);
  void onSelectedSubItemWithIndex(std::int64_t index) override;
  // The upgrade checker's result: changes nothing on the bar.
  void responseUpgradeResult(bool /*haveNewVersion*/) {}
  void showSubItemWithSelectItem(std::int64_t index, platform::ui::Point arrowCenter);
  void closeSubView();
  bool checkIfNeedShowHotappBudge();
  void updateHotappBudge();

  void setDelegate(std::weak_ptr<SwitchTabBarDelegate> d) { m_barDelegate = std::move(d); }
  const std::vector<VMChannelListItemEntity>& dataArray() const { return m_dataArray; }
  const std::vector<VMChannelListItemEntity>& dataSubArray() const { return m_dataSubArray; }
  std::int64_t currentSelectButton() const { return m_currentSelectButton; }
  std::int64_t currentSubSelectButton() const { return m_currentSubSelectButton; }
  std::int64_t moreButtonIndex() const { return m_moreButtonIndex; }
  std::shared_ptr<platform::ui::Button> tabButton(std::int64_t index) const;
  const std::shared_ptr<VmpMoreSubItemsView>& moreSubItemsView() const { return m_moreSubItemsView; }
  // The hot-apps badge's count (0: hidden); -1 without a hot-apps tab.
  std::int64_t hotappBudgeCount() const;
  const std::shared_ptr<VmpIconManagerImpl>& iconManager() const { return m_iconManager; }

private:
  // The tab's title highlight (and the control's highlighted state).
  static void highlightTitle(platform::ui::Control& button, bool on);
  explicit VMUISwitchTabBar(const platform::ui::Rect& frame) : View(frame) {}
  void selectTabWithEntity(const VMChannelListItemEntity& entity);
  void resetButtonState();
  void loadView();

  std::int64_t m_currentSelectButton = -1;
  std::int64_t m_currentSubSelectButton = -1;
  std::shared_ptr<VmpMoreSubItemsView> m_moreSubItemsView;
  std::int64_t m_moreButtonIndex = -1;
  platform::ui::Point m_moreButtonCenter;
  std::shared_ptr<platform::ui::Button> m_userCenterBtn;
  std::weak_ptr<SwitchTabBarDelegate> m_barDelegate;
  std::vector<VMChannelListItemEntity> m_dataArray;
  std::vector<VMChannelListItemEntity> m_dataSubArray;
  std::vector<std::shared_ptr<platform::ui::Button>> m_buttons;
  std::shared_ptr<VMRemindBudge> m_hotappBudge;
  std::shared_ptr<VmpIconManagerImpl> m_iconManager; // the icon ad over the bar
};
