/*
 * Launches the delegate with services that record their names and checks the start-up order, the
 * choice between guide and launch ad, the hand-over to the pages, and the lifecycle answers. The
 * guide version in the user defaults must be stored before a launch, because the launch reads it
 * to choose its path. Both paths end in pushLaunchFinished, whose options are kept in
 * m_pushOptions, so its size tells how often the hand-over ran. Time is the test's own: advance()
 * moves the clock for delays and fades, and pump() runs queued work. Tests that launch more than
 * once release the root controller in between, so that each launch builds its own.
 */
#include "app/UI/Shell/VMAppDelegate.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <string>
#include <vector>

namespace pf = platform::foundation;
namespace pui = platform::ui;

namespace {

// Holds one delegate at a time together with what its services recorded. The services capture this
// fixture and append to its lists, so they are usable as long as the fixture lives.
class AppDelegateTest : public ShellTest {
protected:
  // The defaults outlive a test when cases share a process.
  AppDelegateTest() { pf::UserDefaults::standard().remove(kNewerGuideVersionKey); }

  // Keeps the pointer, not a copy of the text, until the step runs; pass a string literal.
  VMAppServices::Step rec(const char* name) {
    return [this, name] { m_calls.push_back(name); };
  }

  // Sets every service the start-up list checks, plus the later log upload. The audit flag is the
  // single variable: open, it adds the backup exclusion to the order.
  VMAppServices recordingServices(bool auditOpen) {
    VMAppServices s;
    s.startApp = rec("startApp");
    s.setAppInfoProvider = rec("setAppInfoProvider");
    s.buildRequestMap = rec("buildRequestMap");
    s.refreshAuditStatus = rec("refreshAuditStatus");
    s.loadCacheConfig = rec("loadCacheConfig");
    s.getUBLogUploadConfig = rec("getUBLogUploadConfig");
    // A question and not a step, so it is not recorded and does not appear in the expected lists.
    s.auditIsOpened = [auditOpen] { return auditOpen; };
    s.excludeDocumentsFromBackup = rec("excludeDocumentsFromBackup");
    s.launchBootBegin = [this](const pf::Dictionary&) { m_calls.push_back("launchBootBegin"); };
    s.clearPush = rec("clearPush");
    s.registerForRemoteNotification = rec("registerForRemoteNotification");
    s.openDatabase = rec("openDatabase");
    s.loadAllCollects = rec("loadAllCollects");
    s.loadAllHistorys = rec("loadAllHistorys");
    s.loadAllLiveOrders = rec("loadAllLiveOrders");
    s.loadAllTask = rec("loadAllTask");
    s.setUpAdvtModule = rec("setUpAdvtModule");
    s.setReportProvider = rec("setReportProvider");
    s.startBackgroundService = rec("startBackgroundService");
    s.beginNetworkMonitor = rec("beginNetworkMonitor");
    s.requestUserLocate = rec("requestUserLocate");
    s.startChannelList = rec("startChannelList");
    s.createMarkReminder = rec("createMarkReminder");
    s.checkUpgrade = rec("checkUpgrade");
    s.initCrashHandler = rec("initCrashHandler");
    // Also notes whether the window exists at this moment; the crash report has to come before the
    // window is built.
    s.reportCrashLog = [this] {
      m_calls.push_back("reportCrashLog");
      m_windowBeforeCrashReport = m_delegate && m_delegate->window() != nullptr;
    };
    // The counterpart of the crash report's check: by the end of the boot report the window must
    // be there.
    s.launchBootEnd = [this] {
      m_calls.push_back("launchBootEnd");
      m_windowAtBootEnd = m_delegate && m_delegate->window() != nullptr;
    };
    s.uploadUBLog = rec("uploadUBLog");
    // Kept apart from m_calls, so the hand-over to the pages does not disturb the comparison of
    // the start-up order.
    s.pushLaunchFinished = [this](const pf::Dictionary& options) { m_pushOptions.push_back(options); };
    return s;
  }

  // m_delegate is assigned before the start-up runs because the crash-report and boot-end steps
  // look at its window while start-up is still under way.
  void launch(VMAppServices services, pf::Dictionary options = {}) {
    m_delegate = VMAppDelegate::create(std::move(services));
    VMAppDelegate::setDefaultAppDelegate(m_delegate);
    EXPECT_TRUE(m_delegate->didFinishLaunchingWithOptions(options));
  }

  // Call it before launch(): guide or ad is chosen during start-up, and a version stored later
  // does not change that choice.
  void storeGuideVersion(const char* version) {
    pf::UserDefaults::standard().set(kNewerGuideVersionKey, pf::Value(version));
  }

  // Lists the children of the window's root in order, which makes a hand-over visible: the old
  // screen alone, then old and new together during the fade, then the new one alone. It needs a
  // launched delegate whose window still has the containing root; a tapped ad replaces that root.
  std::vector<std::string> childClasses() {
    std::vector<std::string> out;
    for (const auto& c : m_delegate->window()->root_view_controller()->children()) out.push_back(c->class_name());
    return out;
  }

  std::shared_ptr<VMAppDelegate> m_delegate;
  std::vector<std::string> m_calls;
  std::vector<pf::Dictionary> m_pushOptions;
  // Both flags start with the value the test rejects, so a first launch that skips either step
  // fails instead of passing by default.
  bool m_windowBeforeCrashReport = true;
  bool m_windowAtBootEnd = false;
};

// Compares the complete list, so a missing, repeated or moved step fails. The log upload is absent
// because it comes 10 s after the launch.
TEST_F(AppDelegateTest, StartupStartsServicesInTheFixedOrder) {
  const std::vector<std::string> common_head = {"startApp", "setAppInfoProvider", "buildRequestMap",
                                                "refreshAuditStatus", "loadCacheConfig", "getUBLogUploadConfig"};
  const std::vector<std::string> common_tail = {
      "launchBootBegin",    "clearPush",          "registerForRemoteNotification",
      "openDatabase",       "loadAllCollects",    "loadAllHistorys",
      "loadAllLiveOrders",  "loadAllTask",        "setUpAdvtModule",
      "setReportProvider",  "startBackgroundService", "beginNetworkMonitor",
      "requestUserLocate",  "startChannelList",   "createMarkReminder",
      "checkUpgrade",       "initCrashHandler",   "reportCrashLog",
      "launchBootEnd"};
  // Six steps and nineteen steps make 25 calls with the audit closed; open, the backup exclusion
  // stands between them and makes 26.
  for (const bool auditOpen : {false, true}) {
    SCOPED_TRACE(auditOpen);
    m_calls.clear();
    launch(recordingServices(auditOpen));
    auto expected = common_head;
    if (auditOpen) expected.push_back("excludeDocumentsFromBackup");
    expected.insert(expected.end(), common_tail.begin(), common_tail.end());
    EXPECT_EQ(m_calls, expected);
    EXPECT_FALSE(m_windowBeforeCrashReport);
    EXPECT_TRUE(m_windowAtBootEnd);
    // Clears the way for the second launch in the same test, which must not find the first one's
    // root controller.
    m_delegate.reset();
    VMRootViewController::releaseInstance();
  }
}

TEST_F(AppDelegateTest, StageObserverSeesEveryStepAndTheBehaviourLogGoesUpAfterTenSeconds) {
  std::vector<std::string> stages;
  // launch() is not used here: the observer has to be set between creation and start-up, or the
  // first steps would be announced to nobody.
  m_delegate = VMAppDelegate::create(recordingServices(false));
  m_delegate->setStageObserver([&](const std::string& s) { stages.push_back(s); });
  storeGuideVersion("2.0.9.2");
  m_delegate->didFinishLaunchingWithOptions({});
  // Guards the index arithmetic below: with fewer than three entries size() - 3 would wrap around,
  // since it is unsigned.
  ASSERT_GE(stages.size(), 4u);
  EXPECT_EQ(stages.front(), "VmpMarkSQLog::startApp");
  // The last three stages fix the end of the start-up: the window, then the ad in it, then the
  // boot report that closes the launch.
  EXPECT_EQ(stages[stages.size() - 3], "window");
  EXPECT_EQ(stages[stages.size() - 2], "showLaunchAdvtImg");
  EXPECT_EQ(stages.back(), "VmpBootAndExitSQLogManager::launchBootEnd");
  // Steps without a service (the history load here) are still announced.
  EXPECT_NE(std::find(stages.begin(), stages.end(), "VmpPlayHistoryManager::loadAllHistorys"), stages.end());

  // Just short of kUBLogDelay nothing is uploaded; the next 0.1 s completes the 10 s and causes
  // exactly one upload.
  advance(9.9);
  EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "uploadUBLog"), 0);
  advance(0.1);
  EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "uploadUBLog"), 1);
}

// The guide is due when no version is stored or the stored one is older than 2.0.9.2.
TEST_F(AppDelegateTest, StoredVersionChoosesGuideOrLaunchAd) {
  struct Case {
    const char* stored; // nullptr: none
    bool guide;
  };
  // "2.0.10" shows that the parts are compared as numbers: 10 is greater than 9, so no guide.
  // Compared as text, "1" sorts before "9" and the guide would wrongly appear.
  for (const Case c : {Case{nullptr, true}, Case{"2.0.9.1", true}, Case{"2.0.9.2", false}, Case{"2.0.10", false}}) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    if (c.stored) {
      storeGuideVersion(c.stored);
    } else {
      pf::UserDefaults::standard().remove(kNewerGuideVersionKey);
    }
    launch(recordingServices(false));
    // The guide's controller exists as soon as the launch returns, although its page is shown 2 s
    // later; exactly one of the two controllers is created.
    EXPECT_EQ(m_delegate->guideController() != nullptr, c.guide);
    EXPECT_EQ(m_delegate->launchAdController() != nullptr, !c.guide);
    EXPECT_EQ(m_delegate->isLaunchAdvtCanTouch(), !c.guide);
    if (c.guide) {
      // On the guide path there is no ad to wait for, so the question is answered with true at
      // once.
      EXPECT_TRUE(m_delegate->isLaunchAdvtFinished());
    }
    m_delegate.reset();
    VMRootViewController::releaseInstance();
    // Runs what this launch left queued before the next case begins.
    pump();
  }
}

// Follows the first run along the clock: launch picture, fade to the guide at 2 s, the end of the
// guide, and the cross-dissolve to the pages.
TEST_F(AppDelegateTest, FirstRunGuideShowsAfterTwoSecondsAndLeadsToThePages) {
  launch(recordingServices(false));
  EXPECT_EQ(childClasses(), std::vector<std::string>{"VMSysLaunchImgViewController"});
  // 1.9 s is inside kGuideDelay, so the picture is still alone; 0.1 s more reaches the 2 s.
  advance(1.9);
  EXPECT_EQ(childClasses(), std::vector<std::string>{"VMSysLaunchImgViewController"});
  advance(0.1);
  // The guide fades in over the launch picture, which then leaves.
  EXPECT_EQ(childClasses(), (std::vector<std::string>{"VMSysLaunchImgViewController", "VMNewerGuideViewController"}));
  ASSERT_NE(m_delegate->guideController(), nullptr);
  auto guide = m_delegate->guideController()->guideViewCtrl();
  ASSERT_NE(guide, nullptr);
  EXPECT_DOUBLE_EQ(guide->view()->presentation().alpha, 0);
  // Half of the 0.5 s fade gives half the opacity. The picture stays underneath until the fade is
  // over, so no empty window shows through.
  advance(0.25);
  EXPECT_DOUBLE_EQ(guide->view()->presentation().alpha, 0.5);
  EXPECT_EQ(childClasses().size(), 2u);
  advance(0.25);
  EXPECT_EQ(childClasses(), std::vector<std::string>{"VMNewerGuideViewController"});
  EXPECT_DOUBLE_EQ(guide->view()->presentation().alpha, 1);
  // The dots sit 35 points above the bottom edge (55 below system 7.0).
  EXPECT_EQ(guide->pageControl()->frame(), (pui::Rect{30, 768 - 35, 1024, 30}));
  // Dragging exactly 5 points past the last page does not leave the guide.
  guide->contentView()->set_content_offset(pui::Point{1024 * 2 + 5, 0});
  // The two calls a scroll view makes after a drag, in its order: the finger lifts, then the
  // movement stops. At 2048 + 5 the guide stays; at 2048 + 6, tried next, it ends, so the limit
  // itself still belongs to the guide.
  guide->scrollViewDidEndDragging(true);
  guide->scrollViewDidEndDecelerating();
  EXPECT_TRUE(m_pushOptions.empty());
  // Pages count from 0, so 2 is the third and last page.
  EXPECT_EQ(guide->currentPage(), 2);
  guide->contentView()->set_content_offset(pui::Point{1024 * 2 + 6, 0});
  guide->scrollViewDidEndDragging(true);
  guide->scrollViewDidEndDecelerating();
  EXPECT_EQ(m_pushOptions.size(), 1u);
  guide->closeBtnClicked(); // a second finish is ignored
  EXPECT_EQ(m_pushOptions.size(), 1u);

  // Finishing the guide stores the version, which is why VMNewerGuideIsDue() is false at the end
  // and the next launch takes the ad path.
  EXPECT_EQ(pf::UserDefaults::standard().string_for_key(kNewerGuideVersionKey), "2.0.9.2");
  EXPECT_EQ(childClasses(), (std::vector<std::string>{"VMNewerGuideViewController", "VMNavigationViewController"}));
  // kCrossDissolve has passed: the guide, kept under the pages during the fade, is removed.
  advance(1.5);
  EXPECT_EQ(childClasses(), std::vector<std::string>{"VMNavigationViewController"});
  EXPECT_FALSE(VMNewerGuideIsDue());
}

// The dots sit higher below system 7.0; the last page is grey 240 below 6.0
// (245 from it); the pages scroll without indicators.
TEST_F(AppDelegateTest, GuideDotsSitHigherBelowSystemSeven) {
  // The device object is shared by the process, so the version found here is put back after the
  // last case.
  auto& device = pf::Device::current();
  const std::string original = device.system_version();
  // Taken from the layout manager, so the expected positions follow the screen height instead of a
  // fixed number.
  const double h = VMUIPositionAndSize::defaultManager().screenRect().size.height;
  struct Case {
    const char* version;
    double y;
    int grey;
  };
  // The two limits are independent: 6.1 already has the lighter grey but still the higher dots.
  // 7.0 is the first version with the lower dots, and 5.1 and 8.4 lie clearly on either side.
  for (const Case c : {Case{"5.1", h - 55, 240}, Case{"6.1", h - 55, 245}, Case{"7.0", h - 35, 245},
                       Case{"8.4", h - 35, 245}}) {
    SCOPED_TRACE(c.version);
    device.set_system_version(c.version);
    // A new guide for each case, with its view loaded after the version is set, because the layout
    // depends on the version at that time.
    auto guide = std::make_shared<VMNewerGuideViewController>();
    guide->view();
    EXPECT_EQ(guide->pageControl()->frame().origin.y, c.y);
    const auto enter = guide->view()->view_with_identifier("VMNewerGuideEnterView");
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->background_color(), pui::Color::rgba(c.grey / 255.0, c.grey / 255.0, c.grey / 255.0));
    EXPECT_FALSE(guide->contentView()->shows_horizontal_scroll_indicator());
    EXPECT_FALSE(guide->contentView()->shows_vertical_scroll_indicator());
  }
  device.set_system_version(original);
}

// A finger on the window, as a person leaves the guide: page by page, then
// past the last page. Only the scroll view's own delegate calls can end it.
TEST_F(AppDelegateTest, SwipingPastTheLastGuidePageLeavesTheGuide) {
  launch(recordingServices(false));
  // Delay and fade together, so the launch picture has left and the drags reach the guide.
  advance(2.0 + VMNewerGuideController::kGuideFade);
  ASSERT_EQ(childClasses(), std::vector<std::string>{"VMNewerGuideViewController"});
  auto guide = m_delegate->guideController()->guideViewCtrl();
  auto window = m_delegate->window();
  // A finger moving left by 800 points turns one page forward, and the reverse turns one back.
  const pui::Point right{900, 384}, left{100, 384};

  window->drag(right, left);
  EXPECT_EQ(guide->contentView()->content_offset().x, 1024);
  EXPECT_EQ(guide->currentPage(), 1);
  EXPECT_EQ(guide->pageControl()->currentPage(), 1);
  // Back to the first page and forward again: no page turn leaves the guide.
  window->drag(left, right);
  EXPECT_EQ(guide->currentPage(), 0);
  window->drag(right, left);
  window->drag(right, left);
  EXPECT_EQ(guide->currentPage(), 2);
  EXPECT_EQ(guide->pageControl()->currentPage(), 2);
  EXPECT_FALSE(guide->shouldDismiss());
  EXPECT_TRUE(m_pushOptions.empty());

  // A short drag past the last page springs back and stays.
  window->drag(pui::Point{500, 384}, pui::Point{496, 384}, 2);
  // From 500 to 496 is 4 points, not more than the 5 that end the guide; the offset returns to the
  // last page at 2 x 1024 = 2048.
  EXPECT_TRUE(m_pushOptions.empty());
  EXPECT_EQ(guide->contentView()->content_offset().x, 2048);

  // A full swipe on the last page goes well beyond the limit, so the guide finishes once and its
  // version is stored.
  window->drag(right, left);
  EXPECT_EQ(m_pushOptions.size(), 1u);
  EXPECT_EQ(pf::UserDefaults::standard().string_for_key(kNewerGuideVersionKey), "2.0.9.2");
  // The guide is no longer due and no launch ad ran: not finished.
  EXPECT_FALSE(m_delegate->isLaunchAdvtFinished());
  advance(1.5);
  EXPECT_EQ(childClasses(), std::vector<std::string>{"VMNavigationViewController"});
}

// The ad path without a tap: the ad ends by itself, the options are handed over, and the
// navigation replaces the launch picture by a cross-dissolve.
TEST_F(AppDelegateTest, LaunchAdHandsOverToTheMainScreen) {
  storeGuideVersion("2.0.9.2");
  launch(recordingServices(false));
  EXPECT_FALSE(m_delegate->isLaunchAdvtFinished());
  // The ad's end is queued and not run inside the launch, which is why the answer is false before
  // this call and true after it.
  pump();
  EXPECT_TRUE(m_delegate->isLaunchAdvtFinished());
  EXPECT_EQ(m_pushOptions.size(), 1u);
  auto window = m_delegate->window();
  EXPECT_EQ(window->root_view_controller()->class_name(), "VMSysRootViewController");
  EXPECT_EQ(window->frame(), (pui::Rect{0, 0, 1024, 768}));
  advance(1.5);
  EXPECT_EQ(childClasses(), std::vector<std::string>{"VMNavigationViewController"});
  // The main screen: the root controller showing the home tab under the tab bar.
  auto root = m_delegate->rootViewController();
  EXPECT_EQ(m_delegate->navigation()->top_view_controller(), root);
  EXPECT_TRUE(m_delegate->navigation()->navigation_bar_hidden());
  EXPECT_EQ(root->selectedKey(), "homePage");
  // A single entry: the home tab has its controller at the start, the other tabs have none yet.
  ASSERT_EQ(root->controllerDic().size(), 1u);
  EXPECT_EQ(root->controllerDic().at("homePage")->top_view_controller()->class_name(), "VmpHomePageViewController");
  EXPECT_TRUE(root->view()->is_descendant_of(*window));
}

// Two launches in one test: the first from a notification, the second plain and with the ad
// tapped.
TEST_F(AppDelegateTest, LaunchOptionsDecideTouchesAndTheTappedAdSwitchesAtOnce) {
  storeGuideVersion("2.0.9.2");
  // The presence of the key decides, since its payload is empty: a launch from a notification
  // makes the ad untouchable.
  pf::Dictionary fromPush{{"UIApplicationLaunchOptionsRemoteNotificationKey", pf::Value(pf::Dictionary{})}};
  launch(recordingServices(false), fromPush);
  EXPECT_FALSE(m_delegate->isLaunchAdvtCanTouch());
  pump();
  ASSERT_EQ(m_pushOptions.size(), 1u);
  // The launch options travel unchanged through the ad to the hand-over, so the notification can
  // still be routed there.
  EXPECT_EQ(m_pushOptions[0].count("UIApplicationLaunchOptionsRemoteNotificationKey"), 1u);
  m_delegate.reset();
  VMRootViewController::releaseInstance();

  launch(recordingServices(false));
  EXPECT_TRUE(m_delegate->isLaunchAdvtCanTouch());
  // Tapped before any pump(), so the ad has not ended by itself. The navigation becomes the
  // window's root directly, without the cross-dissolve, and "clickAdvt" in the options marks the
  // tap. The count is 2 because the first launch's entry is still in the list.
  m_delegate->launchAdController()->tapAdvt();
  EXPECT_EQ(m_delegate->window()->root_view_controller(), m_delegate->navigation());
  ASSERT_EQ(m_pushOptions.size(), 2u);
  EXPECT_EQ(m_pushOptions[1].count("clickAdvt"), 1u);
  pump(); // the ad's own end finds the action already run
  EXPECT_EQ(m_pushOptions.size(), 2u);
}

TEST_F(AppDelegateTest, StatusBarTapNeedsOneTouchOnTheBarView) {
  struct Case {
    size_t touches;
    double level;
    pui::Rect frame;
    bool posts;
  };
  // Each refused case differs from the accepted one in one value: the number of touches, the
  // window level, or a height of 21 instead of 20.
  const Case cases[] = {
      {1, pui::Window::kLevelStatusBar, {0, 0, 1024, 20}, true},
      {2, pui::Window::kLevelStatusBar, {0, 0, 1024, 20}, false},
      {1, pui::Window::kLevelNormal, {0, 0, 1024, 20}, false},
      {1, pui::Window::kLevelStatusBar, {0, 0, 1024, 21}, false},
  };
  launch(recordingServices(false));
  int posted = 0;
  auto token = pf::NotificationCenter::default_center().observe(VMAppDelegate::kStatusBarTapped,
                                                                [&](const pf::Notification& n) {
                                                                  EXPECT_EQ(n.object, pf::Value(true));
                                                                  ++posted;
                                                                });
  for (const auto& c : cases) {
    // Measures each case by the difference, so a double post fails as well as a missing one.
    const int before = posted;
    m_delegate->touchesBegan(c.touches, c.level, c.frame);
    EXPECT_EQ(posted - before, c.posts ? 1 : 0);
  }
}

// The delegate is created but not launched: the lifecycle answers need its services and no window.
TEST_F(AppDelegateTest, LifecycleCallsTheirServicesInOrder) {
  for (const bool inPlayer : {false, true}) {
    SCOPED_TRACE(inPlayer);
    VMAppServices s;
    s.downloadTaskCount = [] { return std::int64_t{4}; };
    s.enterBackgroundReport = [this](std::int64_t n) { m_calls.push_back("exitReport:" + std::to_string(n)); };
    s.advtDidEnterBackground = rec("advtBackground");
    // Being in the player suppresses the reminder and changes nothing else in the order.
    s.isInPlayerUI = [inPlayer] { return inPlayer; };
    s.markReminderOnLaunched = rec("reminder");
    s.enterForegroundBootBegin = rec("bootBegin");
    s.clearPush = rec("clearPush");
    s.advtWillEnterForeground = rec("advtForeground");
    s.enterForegroundBootEnd = rec("bootEnd");
    s.getUBLogUploadConfig = rec("ubConfig");
    s.appTerminated = rec("appTerminated");
    s.advtWillTerminate = rec("advtTerminate");
    auto d = VMAppDelegate::create(std::move(s));
    m_calls.clear();
    d->did_enter_background();
    d->will_enter_foreground();
    // The flag holds between the return to the foreground and the active state; a live reminder
    // arriving in that time opens without asking.
    EXPECT_TRUE(d->startfrombackground());
    d->did_become_active();
    EXPECT_FALSE(d->startfrombackground());
    d->will_terminate();
    // The 4 is the download count, passed on to the exit report. On the way back clearPush and the
    // ad's call lie between the begin and the end of the boot report, and the log configuration is
    // fetched after it.
    std::vector<std::string> expected = {"exitReport:4", "advtBackground"};
    if (!inPlayer) expected.push_back("reminder");
    for (const char* n : {"bootBegin", "clearPush", "advtForeground", "bootEnd", "ubConfig", "appTerminated",
                          "advtTerminate"}) {
      expected.push_back(n);
    }
    EXPECT_EQ(m_calls, expected);
  }
}

// The token is sent as text in angle brackets, two hex digits per byte, with a space after every
// four bytes.
TEST_F(AppDelegateTest, DeviceTokenIsSentAsItsBytesInHex) {
  VMAppServices s;
  std::vector<std::string> sent;
  s.sendDeviceToken = [&sent](const std::string& token) { sent.push_back(token); };
  s.clearPush = rec("clearPush");
  auto d = VMAppDelegate::create(std::move(s));
  d->did_register_for_remote_notifications(pf::Data{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0xff});
  d->did_register_for_remote_notifications(pf::Data{});
  // Seven bytes give a group of four and a group of three; 0x0a keeps its leading zero. An empty
  // token is still sent, as "<>", and each registration clears the push state once.
  EXPECT_EQ(sent, (std::vector<std::string>{"<0a1b2c3d 4e5fff>", "<>"}));
  EXPECT_EQ(m_calls, (std::vector<std::string>{"clearPush", "clearPush"}));
}

} // namespace
