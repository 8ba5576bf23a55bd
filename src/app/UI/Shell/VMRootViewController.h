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
// it stands for. Shared instance (creation locked); main thread.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/UI/Shell/VMLaunchControllers.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A page whose screen is not built yet: its class name and a caption.
class VMPlaceholderPage : public platform::ui::ViewController {
public:
  explicit VMPlaceholderPage(std::string name, std::string caption = {});
  std::string class_name() const override { return m_name; }

protected:
  void load_view() override;

private:
  const std::string m_name;
  const std::string m_caption;
};

class VMUISwitchTabBar;

class VMRootViewController : public platform::ui::ViewController {
public:
  static constexpr const char* kHomeCode = "homePage";
  static constexpr const char* kUserCenterCode = "PersonCenter";
  static constexpr const char* kChannelListLoadSuccess = "ChannelListLoadSuccessNotification";
  static constexpr const char* kMenuTapped = "menuTapped";

  // (entity, user-centre row) -> the page controller of a tab.
  using PageFactory = std::function<std::shared_ptr<platform::ui::ViewController>(const VMChannelListItemEntity&, int)>;
  using ChannelList = std::function<std::vector<VMChannelListItemEntity>()>;

  static std::shared_ptr<VMRootViewController> sharedInstance();
  static void releaseInstance();
  std::string class_name() const override { return "VMRootViewController"; }

  void setPageFactory(PageFactory factory) { m_factory = std::move(factory); }
  void setChannelListSource(ChannelList source) { m_channels = std::move(source); }

  void switchTabBarDidSelectEntity(const VMChannelListItemEntity& entity);
  void displayChannelViewWithEntity(const VMChannelListItemEntity& entity);
  std::shared_ptr<platform::ui::NavigationController> getUserCenterControllerWithEntity(
      const VMChannelListItemEntity& entity, int row);
  void showView(const std::shared_ptr<platform::ui::ViewController>& controller, const std::string& code);
  void navigateToUserCenter(int row);
  void OpenViewWithType(int type);
  void OpenDownLoadView() { navigateToUserCenter(3); }
  void CloseViewWithType(int type);
  void popAnyOneToRootView();
  void pushModlePage(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated);
  void refreashTabBar();
  void removeOtherController();
  void removeAllController();
  const std::string& getCurrentChannelTitle() const { return m_currentChannelTitle; }
  int currentShowUIViewType() const { return m_currentShowUIViewType; }
  const std::string& selectedKey() const { return m_selectedKey; }
  const std::map<std::string, std::shared_ptr<platform::ui::NavigationController>>& controllerDic() const {
    return m_controllerDic;
  }
  const std::shared_ptr<platform::ui::View>& transitionView() const { return m_transitionView; }
  bool shouldAutorotateToInterfaceOrientation(int orientation) const; // 3, 4: landscape

protected:
  void load_view() override;
  void view_did_load() override;

private:
  std::shared_ptr<platform::ui::ViewController> makePage(const VMChannelListItemEntity& entity, int row) const;

  std::string m_currentChannelTitle;
  std::shared_ptr<platform::ui::View> m_transitionView;
  std::string m_selectedKey = kHomeCode;
  std::shared_ptr<VMUISwitchTabBar> m_tabBar;
  std::vector<VMChannelListItemEntity> m_tabbarDataArray;
  int m_currentShowUIViewType = 0;
  std::shared_ptr<platform::ui::ViewController> m_searchNav;
  bool m_isUserCenterOpened = false;
  std::map<std::string, std::shared_ptr<platform::ui::NavigationController>> m_controllerDic;
  PageFactory m_factory;
  ChannelList m_channels;
};

// The tab bar as the root controller needs it until its own screen is built:
// home, the channels of the list, the user centre; a tap selects a tab and
// tells the root controller.
class VMUISwitchTabBar : public platform::ui::View {
public:
  static constexpr double kHeight = 49;
  explicit VMUISwitchTabBar(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMUISwitchTabBar"; }

  void setDelegate(std::weak_ptr<VMRootViewController> d) { m_delegate = std::move(d); }
  // Rebuilds the tabs and selects the current one again.
  void refreshTabBarWithArray(const std::vector<VMChannelListItemEntity>& channels);
  void setSelectedWithEntity(const VMChannelListItemEntity& entity);
  void hadNavigateToUserCenter();
  const std::vector<VMChannelListItemEntity>& tabs() const { return m_tabs; }
  const std::string& selectedCode() const { return m_selected; }

private:
  void highlight();

  std::weak_ptr<VMRootViewController> m_delegate;
  std::vector<VMChannelListItemEntity> m_tabs;
  std::vector<std::shared_ptr<platform::ui::Button>> m_buttons;
  std::string m_selected = VMRootViewController::kHomeCode;
};
