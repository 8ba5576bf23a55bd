/*
 * Carries the application from launch to its pages and routes notifications to them.
 * didFinishLaunchingWithOptions() runs the services in a fixed order, builds the window, then
 * shows the guide or the launch ad; either one ends in launchFinished(), which puts m_navigation
 * in place and hands the options to the push routing. Later notifications meet in goHome(), which
 * picks the live page, the push message's page or the download view. Services are optional
 * callbacks, tested before use. Callbacks hold the delegate weakly, so it must be owned by a
 * shared_ptr.
 */
#include "app/UI/Shell/VMAppDelegate.h"

#include <mutex>

#include "app/CommonService/Push/VmpPushServicePad.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "foundation/VmFormat.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "platform/ui/StatusBar.h"

namespace pf = platform::foundation;
namespace pui = platform::ui;
namespace prl = platform::runloop;

namespace {

std::mutex g_mutex;
std::shared_ptr<VMAppDelegate> g_default; // guarded by g_mutex

// The device platform's description of a token: "<" hex in groups of four
// bytes separated by spaces ">", e.g. "<0a1b2c3d 4e5f>". The push server
// keys devices by this text, so it must carry the bytes themselves.
std::string deviceTokenText(const pf::Data& token) {
  static const char kHex[] = "0123456789abcdef";
  std::string app_delegate_text = "<";
  for (std::size_t i = 0; i < token.size(); ++i) {
    // A space goes before bytes 4, 8 and so on, so none leads or trails; an empty token gives
    // "<>".
    if (i > 0 && i % 4 == 0) app_delegate_text += ' ';
    app_delegate_text += kHex[token[i] >> 4];
    app_delegate_text += kHex[token[i] & 0xF];
  }
  return app_delegate_text + ">";
}

bool systemBelow(const char* version) {
  return VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), version) < 0;
}

} // namespace

std::shared_ptr<VMAppDelegate> VMAppDelegate::create(VMAppServices services) {
  return std::shared_ptr<VMAppDelegate>(new VMAppDelegate(std::move(services)));
}

std::shared_ptr<VMAppDelegate> VMAppDelegate::defaultAppDelegate() {
  std::lock_guard lock(g_mutex);
  // Returns a copy made under the lock, so the caller's delegate stays alive if another one is set
  // meanwhile. The lock covers the pointer, not the delegate's own state.
  return g_default;
}

void VMAppDelegate::setDefaultAppDelegate(std::shared_ptr<VMAppDelegate> delegate) {
  std::lock_guard lock(g_mutex);
  g_default = std::move(delegate);
}

void VMAppDelegate::stage(const char* name, const std::function<void()>& step) {
  // The observer hears the name even when the step is empty, so a service left out still shows up
  // as a stage.
  if (m_observer) m_observer(name);
  if (step) step();
}

bool VMAppDelegate::didFinishLaunchingWithOptions(const pf::Dictionary& options) {
  auto& s = m_services;
  stage("VmpMarkSQLog::startApp", s.startApp);
  stage("VMUtility_SystemInfo::setAppInfoProvider", s.setAppInfoProvider);
  stage("VmpNetworkRequestMap::sharedInstance", s.buildRequestMap);
  stage("VmpAppAuditService::refreshAuditStatusIfNeed", s.refreshAuditStatus);
  stage("VmpNetWorkServiceCache::loadCacheConfig", s.loadCacheConfig);
  stage("VMUBLogManager::getUploadConfig", s.getUBLogUploadConfig);
  // A missing auditIsOpened counts as not opened; the stage is then skipped without telling the
  // observer.
  if (s.auditIsOpened && s.auditIsOpened()) {
    stage("VMLocalFilePathManager::setDocumentBackUpAttribute", s.excludeDocumentsFromBackup);
  }
  stage("VmpBootAndExitSQLogManager::launchBootBegin", [&] {
    if (s.launchBootBegin) s.launchBootBegin(options);
  });
  // The push pages are installed before the window exists; the live and media openers look at
  // m_rootViewController when called and do nothing while it is null.
  stage("pushSetting", [this] { pushSetting(); });
  stage("VmpDBManager::sharedInstance", s.openDatabase);
  stage("VmpCollectManager::loadAllCollects", s.loadAllCollects);
  stage("VmpPlayHistoryManager::loadAllHistorys", s.loadAllHistorys);
  stage("VmpDBServiceLive::loadAllLiveOrders", s.loadAllLiveOrders);
  stage("VmpDownloadTaskManager::loadAllTask", s.loadAllTask);
  stage("setUpAdvtModule", s.setUpAdvtModule);
  stage("VmpReportInterface::setReportProvider", s.setReportProvider);
  stage("VMBackgroundService::start", s.startBackgroundService);
  stage("VMNetworkMonitor::beginMonitor", s.beginNetworkMonitor);
  stage("VmpClientConfigManager::requestUserLocate", s.requestUserLocate);
  stage("VMChannelMainController::shareInstance", s.startChannelList);
  stage("VmpMarkVelmorinService::initWithPreferenceManager", s.createMarkReminder);
  stage("VMUpGrade::checkUpgrade", s.checkUpgrade);
  stage("VMCrashManager::initlizeCrashHandler", s.initCrashHandler);
  stage("VMCrashManager::reportCrashLog", s.reportCrashLog);
  stage("window", [this] { buildWindow(); });
  if (VMNewerGuideIsDue()) {
    stage("showNewerGuide", [&] { showNewerGuide(options); });
  } else {
    stage("showLaunchAdvtImg", [&] { showLaunchAdvtImg(options); });
    // A launch from a notification makes checkPush() true and this flag false.
    m_launchAdvtCanTouch = !checkPush(options);
  }
  stage("VmpBootAndExitSQLogManager::launchBootEnd", s.launchBootEnd);
  std::weak_ptr<VMAppDelegate> weak = weak_from_this();
  // The weak reference keeps the waiting timer from holding the delegate alive; if it has gone,
  // nothing is uploaded.
  prl::Timer::scheduled_seconds(kUBLogDelay, prl::Repeat::kOnce, [weak](prl::Timer&) {
    if (auto self = weak.lock()) self->uploadUBLog();
  });
  return true;
}

void VMAppDelegate::buildWindow() {
  // Older systems lay the window out in portrait co-ordinates.
  const pui::Rect frame = VMUtility_SystemInfo::currentSystemType() < 8 ? pui::Rect{0, 0, 768, 1024}
                                                                        : pui::Rect{0, 0, 1024, 768};
  m_window = pui::Window::make(frame);
  m_window->set_background_color(pui::Color::white());
  m_sysRoot = std::make_shared<VMSysRootViewController>();
  m_window->set_root_view_controller(m_sysRoot);
  m_window->make_key_and_visible();
  // The status bar's touches end at the application delegate.
  pui::StatusBar::install([weak = weak_from_this()](std::size_t touches, double level, const pui::Rect& frame) {
    if (auto self = weak.lock()) self->touchesBegan(touches, level, frame);
  });
  // The launch picture must be the first child of m_sysRoot: launchFinished() takes the front
  // child as the one to dissolve from.
  auto launch = std::make_shared<VMSysLaunchImgViewController>();
  m_sysRoot->add_child(launch);
  m_sysRoot->view()->add_subview(launch->view());
  launch->did_move_to_parent(m_sysRoot.get());

  m_rootViewController = VMRootViewController::sharedInstance();
  if (m_services.makeTabPage) m_rootViewController->setPageFactory(m_services.makeTabPage);
  if (m_services.channelList) m_rootViewController->setChannelListSource(m_services.channelList);
  // Built now but put in the window only by launchFinished(), once the guide or the ad is over.
  m_navigation = VMNavigationViewController::make(m_rootViewController);
  m_navigation->view()->set_frame(pui::Rect{0, 0, 1024, 768});
}

void VMAppDelegate::showNewerGuide(const pf::Dictionary& options) {
  m_guide = std::make_shared<VMNewerGuideController>();
  std::weak_ptr<VMAppDelegate> weak = weak_from_this();
  // options is copied into the callback, because the reference may be gone by the time the guide
  // finishes.
  m_guide->setFinishInvocation([weak, options] {
    if (auto self = weak.lock()) self->launchFinished(options);
  });
  std::weak_ptr<VMNewerGuideController> guide = m_guide;
  prl::Timer::scheduled_seconds(kGuideDelay, prl::Repeat::kOnce, [weak, guide](prl::Timer&) {
    auto self = weak.lock();
    auto g = guide.lock();
    if (self && g && self->m_window) g->showGuide(self->m_window->root_view_controller());
  });
}

void VMAppDelegate::showLaunchAdvtImg(const pf::Dictionary& options) {
  m_launchAd = std::make_shared<VMAdvtLaunchImgController>();
  std::weak_ptr<VMAppDelegate> weak = weak_from_this();
  // The driver hands these options back when the ad ends by itself. After a click it passes only
  // clickAdvt, so the notification keys do not reach pushlaunchFinished().
  m_launchAd->setFinishInvocation(
      [weak](const pf::Dictionary& finishOptions) {
        if (auto self = weak.lock()) self->launchFinished(finishOptions);
      },
      options);
  m_launchAd->setCanTouch([weak] { return weak.lock() && weak.lock()->isLaunchAdvtCanTouch(); });
  m_launchAdStarted = true;
  m_launchAd->appBeginLaunch();
  m_launchAd->appLaunchFinished();
}

bool VMAppDelegate::isLaunchAdvtFinished() const {
  // With the guide due no ad is run, so a caller waiting for the ad's end gets true straight away.
  if (VMNewerGuideIsDue()) return true;
  return m_launchAdStarted && m_launchAd && m_launchAd->isLaunchImageFinished();
}

void VMAppDelegate::launchFinished(const pf::Dictionary& options) {
  if (!m_window || !m_navigation) return;
  if (systemBelow("7.0")) {
    std::weak_ptr<VMAppDelegate> weak = weak_from_this();
    m_window->root_view_controller()->present(m_navigation, false, [weak] {
      if (auto self = weak.lock()) {
        self->m_window->root_view_controller()->dismiss(false);
        self->m_window->set_root_view_controller(self->m_navigation);
      }
    });
  } else if (options.count("clickAdvt") != 0) {
    // After an ad click the pages replace the root at once, with no dissolve.
    m_window->set_root_view_controller(m_navigation);
  } else {
    // Cross-dissolve from the launch picture (or the guide) to the pages:
    // the pages are in place at once, the old child leaves when the
    // transition's time is over.
    auto root = m_window->root_view_controller();
    // Read before add_child(), because with no other child the front would then be m_navigation
    // itself.
    auto from = root->children().empty() ? nullptr : root->children().front();
    root->add_child(m_navigation);
    m_navigation->view()->set_frame(pui::Rect{0, 0, 1024, 768});
    // The begin and end calls bracket adding the view, so the pages get their appearance callbacks
    // in order.
    m_navigation->begin_appearance_transition(true, false);
    root->view()->add_subview(m_navigation->view());
    m_navigation->end_appearance_transition();
    m_navigation->did_move_to_parent(root.get());
    if (from && from != m_navigation) {
      std::weak_ptr<pui::ViewController> weakFrom = from;
      prl::RunLoop::main().perform_after(platform::seconds(kCrossDissolve), this, [weakFrom] {
        auto old = weakFrom.lock();
        if (!old) return;
        old->will_move_to_parent(nullptr);
        old->view()->remove_from_superview();
        old->remove_from_parent();
      });
    }
  }
  // Comes after the branches, because opening a page needs the navigation handed over first.
  pushlaunchFinished(options);
  if (m_services.pushLaunchFinished) m_services.pushLaunchFinished(options);
}

bool VMAppDelegate::checkPush(const pf::Dictionary& options) {
  return options.count("UIApplicationLaunchOptionsRemoteNotificationKey") != 0 ||
         options.count("UIApplicationLaunchOptionsLocalNotificationKey") != 0;
}

void VMAppDelegate::uploadUBLog() {
  if (m_services.uploadUBLog) m_services.uploadUBLog();
}

void VMAppDelegate::pushSetting() {
  // Installed before registering, so that a message has pages to open by the time one can arrive.
  if (m_services.installPushPages) m_services.installPushPages(pushPages());
  if (m_services.clearPush) m_services.clearPush();
  if (m_services.registerForRemoteNotification) m_services.registerForRemoteNotification();
}

void VMAppDelegate::touchesBegan(size_t touches, double windowLevel, const pui::Rect& viewFrame) {
  // Lets through one finger on the status bar's own 1024 by 20 area; two touches, another window
  // level or another frame post nothing.
  if (touches != 1 || windowLevel != pui::Window::kLevelStatusBar || !(viewFrame == pui::Rect{0, 0, 1024, 20})) return;
  pf::NotificationCenter::default_center().post(kStatusBarTapped, pf::Value(true));
}

void VMAppDelegate::did_enter_background() {
  const std::int64_t tasks = m_services.downloadTaskCount ? m_services.downloadTaskCount() : 0;
  if (m_services.enterBackgroundReport) m_services.enterBackgroundReport(tasks);
  if (m_services.advtDidEnterBackground) m_services.advtDidEnterBackground();
}

void VMAppDelegate::will_enter_foreground() {
  auto& s = m_services;
  // A missing isInPlayerUI counts as not in the player, so the reminder runs.
  if (!(s.isInPlayerUI && s.isInPlayerUI()) && s.markReminderOnLaunched) s.markReminderOnLaunched();
  // Stays true until did_become_active(). While it is set, goHome() opens a live page at once, as
  // for a notification that brought the application forward; otherwise it asks with an alert
  // first.
  m_startFromBackground = true;
  if (s.enterForegroundBootBegin) s.enterForegroundBootBegin();
  if (s.clearPush) s.clearPush();
  if (s.advtWillEnterForeground) s.advtWillEnterForeground();
  if (s.enterForegroundBootEnd) s.enterForegroundBootEnd();
  if (s.getUBLogUploadConfig) s.getUBLogUploadConfig();
}

void VMAppDelegate::did_become_active() { m_startFromBackground = false; }

void VMAppDelegate::will_terminate() {
  if (m_services.appTerminated) m_services.appTerminated();
  if (m_services.advtWillTerminate) m_services.advtWillTerminate();
  // The host ends the process with status 0; the kernel gets no stop call.
}

void VMAppDelegate::did_register_for_remote_notifications(const pf::Data& token) {
  if (m_services.sendDeviceToken) m_services.sendDeviceToken(deviceTokenText(token));
  if (m_services.clearPush) m_services.clearPush();
}

void VMAppDelegate::did_fail_to_register_for_remote_notifications(const std::string&) {
  if (m_services.didFailToRegister) m_services.didFailToRegister();
}

// --- notification routing ---------------------------------------------------

namespace {

bool has(const pf::Dictionary& d, const char* key) { return d.find(key) != d.end(); }

std::string app_delegate_text(const pf::Dictionary& d, const char* key) {
  const auto it = d.find(key);
  return it == d.end() ? std::string() : it->second.to_string();
}

pf::Dictionary dictionaryAt(const pf::Dictionary& d, const char* key) {
  const auto it = d.find(key);
  // A value of another type is treated like a missing key, so callers can go on with an empty
  // dictionary.
  if (it == d.end() || !it->second.if_dictionary()) return {};
  return *it->second.if_dictionary();
}

} // namespace

void VMAppDelegate::did_receive_remote_notification(const pf::Dictionary& payload) {
  auto& s = m_services;
  if (s.remoteBootBegin) s.remoteBootBegin(payload);
  if (s.clearPush) s.clearPush();
  // While the application is active the payload has been reported, but it opens no page and gets
  // no remoteBootEnd.
  if (pf::Application::shared().state() == pf::ApplicationState::kActive) return;
  goHome(payload);
  if (s.remoteBootEnd) s.remoteBootEnd();
}

void VMAppDelegate::did_receive_local_notification(const pf::LocalNotification& notification) {
  // Without an alert action the notification is dropped before anything is reported. Unlike the
  // remote case, there is no test for an active application, so goHome() runs then too.
  if (notification.alert_action.empty()) return;
  auto& s = m_services;
  if (s.localBootBegin) s.localBootBegin();
  goHome(notification.user_info);
  if (s.localBootEnd) s.localBootEnd();
}

void VMAppDelegate::pushlaunchFinished(const pf::Dictionary& options) {
  const bool hasRemote = has(options, "UIApplicationLaunchOptionsRemoteNotificationKey");
  const bool hasLocal = has(options, "UIApplicationLaunchOptionsLocalNotificationKey");
  if (!hasRemote && !hasLocal) return;
  pf::Dictionary local = dictionaryAt(options, "UIApplicationLaunchOptionsLocalNotificationKey");
  // The entry may hold the keys directly or wrap them: {"userInfo": {"LivePush": 1}} is reduced to
  // its inner part, so that the test below finds LivePush.
  if (has(local, "userInfo")) local = dictionaryAt(local, "userInfo");
  // A local live reminder wins over a remote notification, and a remote one wins over a local one
  // without LivePush.
  if (hasLocal && has(local, "LivePush")) {
    openLivePlayer(local);
  } else if (hasRemote) {
    goHome(dictionaryAt(options, "UIApplicationLaunchOptionsRemoteNotificationKey"));
  } else {
    goHome(local);
  }
}

void VMAppDelegate::goHome(const pf::Dictionary& userInfo) {
  if (has(userInfo, "LivePush")) {
    if (m_startFromBackground) {
      openLivePlayer(userInfo);
    } else {
      doLivePushWithUserInfo(userInfo);
    }
    return;
  }
  if (m_rootViewController && m_rootViewController->presented_view_controller()) {
    // Whatever is presented covers the pages, so it leaves before the stack beneath it is changed.
    m_rootViewController->dismiss(false);
    quitPlayer();
  }
  if (has(userInfo, "customdata")) {
    // Offline, or with no network check supplied, the page stack stays as it is; a presented
    // controller has already been dismissed above.
    if (!(m_services.isNetAvailable && m_services.isNetAvailable())) return;
    popMediaPage();
    if (m_rootViewController) m_rootViewController->popAnyOneToRootView();
    if (m_services.handlePushMessage) m_services.handlePushMessage(userInfo);
    return;
  }
  // Neither key is there: the pages above the root go and the download view opens.
  popMediaPage();
  popLiveMediaPage();
  if (m_rootViewController) {
    m_rootViewController->popAnyOneToRootView();
    m_rootViewController->setIsloadingOrMovingRightView(false);
    m_rootViewController->OpenDownLoadView();
  }
}

void VMAppDelegate::doLivePushWithUserInfo(const pf::Dictionary& userInfo) {
  // %1% is replaced by programName, which is empty when the key is missing.
  const std::string message =
      VM::format("您预约的节目%1%即将开播.", app_delegate_text(userInfo, "programName"));
  std::weak_ptr<VMAppDelegate> weak = weak_from_this();
  // Cancel has no action; the other button opens the player with the copied userInfo.
  m_liveAlertView = VmpCommonAlertView::showAlertWithAlertStyle(
      VmpCommonAlertView::kAlert, "直播提醒", message, "取消", {}, "点击观看", [weak, userInfo] {
        if (auto self = weak.lock()) self->openLivePlayer(userInfo);
      });
}

void VMAppDelegate::openLivePlayer(const pf::Dictionary& userInfo) {
  // Checked before anything is closed: without an id the current player and pages stay.
  if (!has(userInfo, "liveID")) return;
  const std::string liveId = app_delegate_text(userInfo, "liveID");
  const std::string liveName = app_delegate_text(userInfo, "liveName");
  if (m_rootViewController && m_rootViewController->presented_view_controller()) {
    m_rootViewController->dismiss(false);
    quitPlayer();
  }
  popMediaPage();
  popLivePage();
  if (m_rootViewController) m_rootViewController->popAnyOneToRootView();
  if (!m_services.makeLivePage) return;
  // The page is made now and held by the delayed call, so it lives until the push, kLivePushDelay
  // after the pops.
  auto page = m_services.makeLivePage(liveId, liveName);
  std::weak_ptr<VMAppDelegate> weak = weak_from_this();
  prl::RunLoop::main().perform_after(platform::seconds(kLivePushDelay), this, [weak, page] {
    if (auto self = weak.lock()) self->pushLiveController(page);
  });
}

void VMAppDelegate::pushLiveController(const std::shared_ptr<pui::ViewController>& controller) {
  if (m_rootViewController && controller) m_rootViewController->pushModlePage(controller, true);
}

// Answers the page under the media page, not the media page itself: for a stack of root, list,
// media it returns list. Null means that the top is another page or has nothing under it.
std::shared_ptr<pui::ViewController> VMAppDelegate::isInMediaPage() const {
  if (!m_navigation) return nullptr;
  const auto& stack = m_navigation->view_controllers();
  if (stack.size() < 2 || stack.back()->class_name() != kMediaPageClass) return nullptr;
  return stack[stack.size() - 2];
}

void VMAppDelegate::popMediaPage() {
  auto below = isInMediaPage();
  if (!below) return;
  if (m_services.clearMediaPage) m_services.clearMediaPage();
  m_navigation->pop_to(below, false);
}

void VMAppDelegate::popLiveMediaPage() {
  if (!m_navigation) return;
  // Held here because the pop takes the page off the stack and quitLivePage still needs it.
  auto top = m_navigation->top_view_controller();
  if (!top || top->class_name() != kLivePageClass) return;
  m_navigation->pop_to_root(false);
  if (m_services.quitLivePage) m_services.quitLivePage(top);
}

// Differs from popLiveMediaPage(): here the page quits first and only that one page is popped,
// while the other goes to the root first and then quits.
void VMAppDelegate::popLivePage() {
  if (!m_navigation) return;
  const auto& stack = m_navigation->view_controllers();
  if (stack.empty() || stack.back()->class_name() != kLivePageClass) return;
  auto top = stack.back();
  if (m_services.quitLivePage) m_services.quitLivePage(top);
  // A live page with nothing under it is told to quit but stays on the stack.
  if (stack.size() >= 2) m_navigation->pop_to(stack[stack.size() - 2], false);
}

// The functions may be called long after this returns, so they hold the delegate weakly and look
// up its services and root controller at each call.
VmpPushPages VMAppDelegate::pushPages() {
  std::weak_ptr<VMAppDelegate> weak = weak_from_this();
  VmpPushPages pages;
  pages.showWaitingPrompt = [] { VMVelPrompt::sharedInstance()->showPromptWithType(0); };
  pages.hideWaitingPrompt = [] { VMVelPrompt::sharedInstance()->hidePromptWithType(0); };
  pages.openLivePage = [weak](const std::string& liveId, const std::string& liveName) {
    auto self = weak.lock();
    if (!self || !self->m_services.makeLivePage || !self->m_rootViewController) return;
    self->m_rootViewController->pushModlePage(self->m_services.makeLivePage(liveId, liveName), true);
  };
  pages.openWebPage = [weak](const std::string& url) {
    auto self = weak.lock();
    if (self && self->m_services.showWebPage) self->m_services.showWebPage(url);
  };
  pages.openMediaPage = [weak](const std::string& mid, const std::string& videoType, const std::string& messageId) {
    auto self = weak.lock();
    if (!self || !self->m_services.makeMediaPage || !self->m_rootViewController) return;
    // Set before makeMediaPage() is called, so the id is in place when the page is built.
    if (self->m_services.setMediaMessageId) self->m_services.setMediaMessageId(messageId);
    self->m_rootViewController->pushModlePage(self->m_services.makeMediaPage(mid, videoType), true);
  };
  return pages;
}
