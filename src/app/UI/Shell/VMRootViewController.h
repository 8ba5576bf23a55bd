#pragma once
// The one root page of the application, root of the page navigation whose
// bar it hides. Its view holds a full-screen transition view, in which the
// page of the selected tab is shown, and the tab bar along the bottom. It
// maps a tab's code to the page controller that shows it (each wrapped in
// its own VMNavigationViewController), keeps only the shown tab's page
// (another tab's page is made again when chosen), pops the shown tab to its
// root when it is chosen again, opens the user centre on a menu row and the
// search page over everything.
//
// Pages come from a page factory; until the channel and user-centre screens
// exist, the default factory makes a VMPlaceholderPage named after the page
// it stands for. The tab bar is VMUISwitchTabBar. Shared instance (creation
// locked); main thread.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/UI/Shell/VMLaunchControllers.h"
#include "app/UI/Shell/VMUISwitchTabBar.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A page whose screen is not built yet: drawn as such, with its class name
// and a caption (what it was opened for).
class VMPlaceholderPage : public platform::ui::ViewController {
public:
  static constexpr const char* kNotBuiltText = "not built yet";
  explicit VMPlaceholderPage(std::string name, std::string caption = {});
  std::string class_name() const override { return m_name; }
  const std::string& caption() const { return m_caption; }

protected:
  void load_view() override;
  // A page pushed over another gets a back button (the page navigation's
  // bar is hidden), so a person can leave it.
  void did_move_to_parent(platform::ui::ViewController* parent) override;

private:
  const std::string m_name;
  const std::string m_caption;
  void updateBackButton();

  std::shared_ptr<platform::ui::Button> m_back;
};

class VMRootViewController : public platform::ui::ViewController, public SwitchTabBarDelegate {
public:
  static constexpr const char* kHomeCode = "homePage";
  static constexpr const char* kUserCenterCode = "PersonCenter";
  static constexpr const char* kChannelListLoadSuccess = "ChannelListLoadSuccessNotification";
  static constexpr const char* kMenuTapped = "menuTapped";

  // (entity, user-centre row) -> the page controller of a tab.
  using PageFactory = std::function<std::shared_ptr<platform::ui::ViewController>(
      const VMChannelListItemEntity&, int)>;
  using ChannelList = std::function<std::vector<VMChannelListItemEntity>()>;

  static std::shared_ptr<VMRootViewController> sharedInstance();
  static void releaseInstance();
  std::string class_name() const override { return "VMRootViewController"; }

  void setPageFactory(PageFactory factory) { m_factory = std::move(factory); }
  void setChannelListSource(ChannelList source) { m_channels = std::move(source); }

  void switchTabBarDidSelectEntity(const VMChannelListItemEntity& entity) override;
  // Selects the tab of an entity as if the user had chosen it.
  void changeTabbarWithEntity(const VMChannelListItemEntity& entity);
  const std::shared_ptr<VMUISwitchTabBar>& tabBar() const { return m_tabBar; }
  void displayChannelViewWithEntity(const VMChannelListItemEntity& entity);
  std::shared_ptr<platform::ui::NavigationController>
  getUserCenterControllerWithEntity(const VMChannelListItemEntity& entity, int row);
  void showView(const std::shared_ptr<platform::ui::ViewController>& controller,
                const std::string& code);
  void navigateToUserCenter(int row);
  void OpenViewWithType(int type);
  void OpenDownLoadView() { navigateToUserCenter(3); }
  void CloseViewWithType(int type);
  void popAnyOneToRootView();
  void pushModlePage(const std::shared_ptr<platform::ui::ViewController>& controller,
                     bool animated);
  void refreashTabBar();
  void removeOtherController();
  void removeAllController();
  const std::string& getCurrentChannelTitle() const { return m_currentChannelTitle; }
  int currentShowUIViewType() const { return m_currentShowUIViewType; }
  // Type 0 with a right-side page shown takes that page off screen (and
  // drops it) first.
  void setCurrentShownUIViewType(int type);
  // The right-side page; the one it replaces is told callDestroy() first.
  const std::shared_ptr<VMBaseViewController>& currentShowController() const {
    return m_currentShowController;
  }
  void setCurrentShowController(std::shared_ptr<VMBaseViewController> controller);
  void resetCurrentShowController() { setCurrentShowController(nullptr); }
  // How long the search page takes to fade in.
  static constexpr double kSearchFadeSeconds = 0.25;
  void setIsloadingOrMovingRightView(bool flag) { m_isloadingOrMovingRightView = flag; }
  bool isloadingOrMovingRightView() const { return m_isloadingOrMovingRightView; }
  const std::string& selectedKey() const { return m_selectedKey; }
  const std::map<std::string, std::shared_ptr<platform::ui::NavigationController>>&
  controllerDic() const {
    return m_controllerDic;
  }
  const std::shared_ptr<platform::ui::View>& transitionView() const { return m_transitionView; }
  bool shouldAutorotateToInterfaceOrientation(int orientation) const; // 3, 4: landscape

protected:
  void load_view() override;
  void view_did_load() override;
  // The shown tab's page appears and disappears with the root page, as a
  // container's child does; switching tabs moves the appearance from the old
  // page to the new one.
  void view_will_appear(bool animated) override;
  void view_did_appear(bool animated) override;
  void view_will_disappear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  std::shared_ptr<platform::ui::ViewController> makePage(const VMChannelListItemEntity& entity,
                                                         int row) const;
  // Moves the appearance from the shown page to `page` (either may be null)
  // while the root page is on screen.
  void moveAppearanceTo(const std::shared_ptr<platform::ui::ViewController>& page);
  bool onScreen() const;

  std::string m_currentChannelTitle;
  std::shared_ptr<platform::ui::View> m_transitionView;
  std::string m_selectedKey = kHomeCode;
  std::shared_ptr<VMUISwitchTabBar> m_tabBar;
  std::vector<VMChannelListItemEntity> m_tabbarDataArray;
  int m_currentShowUIViewType = 0;
  std::shared_ptr<VMBaseViewController> m_currentShowController;
  std::shared_ptr<platform::ui::ViewController> m_searchNav;
  // The page in the transition view that is shown (has the appearance).
  std::shared_ptr<platform::ui::ViewController> m_shownPage;
  bool m_isUserCenterOpened = false;
  bool m_isloadingOrMovingRightView = false;
  std::map<std::string, std::shared_ptr<platform::ui::NavigationController>> m_controllerDic;
  PageFactory m_factory;
  ChannelList m_channels;
};
