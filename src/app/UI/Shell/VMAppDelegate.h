#pragma once
// The application's delegate: brings every service up in a fixed order,
// builds the one window with the launch picture, chooses the first-run guide
// or the launch ad, hands over from the launch picture to the page
// navigation, and answers the application's lifecycle.
//
// Start-up (didFinishLaunchingWithOptions) runs the steps of VMAppServices in
// order, announcing each to the stage observer first (the host logs them,
// tests record them), builds the window, starts the guide (2 s later, on a
// run-loop timer) or the launch ad, sends the boot report and schedules the
// behaviour-log upload 10 s later. The delegate, its window, the page
// navigation and the root controller live for the process.
//
// The host creates the delegate, installs it with setDefaultAppDelegate and
// as the platform application's delegate, then calls
// didFinishLaunchingWithOptions. Main thread, except isLaunchAdvtFinished(),
// which the upgrade check may call from its queue.

#include "app/UI/Shell/VMAdvtLaunchImgController.h"
#include "app/UI/Shell/VMAppServices.h"
#include "app/UI/Shell/VMLaunchControllers.h"
#include "app/UI/Shell/VMNewerGuideController.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "platform/ApplicationDelegate.h"
#include "platform/ui/Window.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class VMAppDelegate : public platform::foundation::ApplicationDelegate,
                      public std::enable_shared_from_this<VMAppDelegate> {
public:
  static constexpr const char* kStatusBarTapped = "UIWindowLevelStatusBarTaped";
  static constexpr double kGuideDelay = 2.0;
  static constexpr double kUBLogDelay = 10.0;
  static constexpr double kCrossDissolve = 1.5;

  static std::shared_ptr<VMAppDelegate> create(VMAppServices services);
  static std::shared_ptr<VMAppDelegate> defaultAppDelegate();
  static void setDefaultAppDelegate(std::shared_ptr<VMAppDelegate> delegate);

  // Called with each start-up step's name before it runs.
  void setStageObserver(std::function<void(const std::string&)> observer) { m_observer = std::move(observer); }

  bool didFinishLaunchingWithOptions(const platform::foundation::Dictionary& options);
  void showNewerGuide(const platform::foundation::Dictionary& options);
  void showLaunchAdvtImg(const platform::foundation::Dictionary& options);
  bool isLaunchAdvtFinished() const;
  void launchFinished(const platform::foundation::Dictionary& options);
  static bool checkPush(const platform::foundation::Dictionary& options);
  void uploadUBLog();
  void pushSetting();
  // A touch on the status bar: one touch, in a status-bar-level window, on
  // a view of frame (0, 0, 1024, 20) posts kStatusBarTapped.
  void touchesBegan(size_t touches, double windowLevel, const platform::ui::Rect& viewFrame);

  void did_enter_background() override;
  void will_enter_foreground() override;
  void did_become_active() override;
  void will_terminate() override;
  void did_register_for_remote_notifications(const platform::foundation::Data& token) override;
  void did_fail_to_register_for_remote_notifications(const std::string& error) override;

  // --- notification routing ---------------------------------------------
  // A remote notification while running: boot report, push state cleared;
  // opened (the application was not active) it is routed by goHome.
  void did_receive_remote_notification(const platform::foundation::Dictionary& payload) override;
  // A local notification with an alert action is routed by goHome.
  void did_receive_local_notification(const platform::foundation::LocalNotification& notification) override;
  // The notification that launched the application ("...RemoteNotificationKey":
  // the payload; "...LocalNotificationKey": the notification's user info, or a
  // dictionary holding it under "userInfo"). A live reminder opens its page
  // directly.
  void pushlaunchFinished(const platform::foundation::Dictionary& options);
  // Live reminder: opened from the background it opens the live page, while
  // active it asks first. Otherwise the presented controller is dismissed;
  // a push message ("customdata") is fetched and opened when the network is
  // available; anything else is a download notice and opens the user
  // centre's downloads row.
  void goHome(const platform::foundation::Dictionary& userInfo);
  void doLivePushWithUserInfo(const platform::foundation::Dictionary& userInfo);
  // Clears what is on top and pushes the live page 0.1 s later.
  void openLivePlayer(const platform::foundation::Dictionary& userInfo);
  void pushLiveController(const std::shared_ptr<platform::ui::ViewController>& controller);
  // The controller below a media page on top of the page navigation, or null.
  std::shared_ptr<platform::ui::ViewController> isInMediaPage() const;
  void popMediaPage();
  void popLiveMediaPage();
  void popLivePage();
  void quitPlayer() {}
  // The push facade's pages: prompt, live, web and media pages through the
  // root controller.
  VmpPushPages pushPages();
  static constexpr const char* kMediaPageClass = "VMViewControllerMedia";
  static constexpr const char* kLivePageClass = "VmpViewControllerLiveMeida";
  static constexpr double kLivePushDelay = 0.1;

  const std::shared_ptr<platform::ui::Window>& window() const { return m_window; }
  const std::shared_ptr<VMNavigationViewController>& navigation() const { return m_navigation; }
  const std::shared_ptr<VMRootViewController>& rootViewController() const { return m_rootViewController; }
  const std::shared_ptr<VMNewerGuideController>& guideController() const { return m_guide; }
  const std::shared_ptr<VMAdvtLaunchImgController>& launchAdController() const { return m_launchAd; }
  bool isLaunchAdvtCanTouch() const { return m_launchAdvtCanTouch; }
  bool startfrombackground() const { return m_startFromBackground; }
  const std::string& msgid() const { return m_msgid; }
  void setMsgid(std::string id) { m_msgid = std::move(id); }

private:
  explicit VMAppDelegate(VMAppServices services) : m_services(std::move(services)) {}
  void stage(const char* name, const std::function<void()>& step);
  void buildWindow();

  VMAppServices m_services;
  std::function<void(const std::string&)> m_observer;
  std::shared_ptr<platform::ui::Window> m_window;
  std::shared_ptr<VMSysRootViewController> m_sysRoot;
  std::shared_ptr<VMNavigationViewController> m_navigation;
  std::shared_ptr<VMRootViewController> m_rootViewController;
  std::shared_ptr<VMNewerGuideController> m_guide;
  std::shared_ptr<VMAdvtLaunchImgController> m_launchAd;
  std::atomic<bool> m_launchAdStarted{false};
  bool m_launchAdvtCanTouch = false;
  bool m_startFromBackground = false;
  std::string m_msgid;
  std::shared_ptr<class VmpCommonAlertView> m_liveAlertView;
};
