/*
 * Routes notifications through the real delegate and the real push facade and checks which page
 * ends on top of the navigation. A tapped payload goes from the platform application to the
 * delegate and on to the facade, whose request is kept in m_requests; reply() then finishes that
 * request with a fixed body, and the facade opens a page through the pages the delegate installed.
 * Reports and page services write their names to m_calls, so the order across services can be
 * compared as one list. Timers run on the test's clock: advance() moves it and pump() runs what is
 * queued, so a delayed page appears after both.
 */
#include "app/UI/Shell/VMAppDelegate.h"

#include "app/CommonService/Push/VmpPushServicePad.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/UI/Shell/VMNewerGuideController.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "app/Utility/VmpFixedBodyTestSupport.h"
#include "foundation/VmSettings.h"
#include "platform/Application.h"
#include "platform/UserDefaults.h"

#include <string>
#include <vector>

namespace pf = platform::foundation;
namespace pui = platform::ui;

namespace {

// The application delegate with the real push facade (requests kept, not
// sent) and recording stand-ins for the pages and reports.
class RoutingTest : public ShellTest {
protected:
  // Launches the delegate completely before a test body runs. The shared report and push objects
  // are released first, so that nothing from an earlier test is reused, and the request starter is
  // in place before the launch can cause a request.
  RoutingTest() {
    VM::settings_set("push_host", "push.test");
    VM::settings_set("app_stat_host", "stats.test");
    VmpReportInterface::releaseInstance();
    VmpReportInterface::sharedInstance()->setHttpSender([](const std::string&, VmpReportInterface::HttpKind) {});
    resetApplication();
    VmpPushServicePad::releaseInstance();
    m_push = VmpPushServicePad::sharedInstance();
    m_push->receiverService()->setRequestStarter(
        [this](const std::shared_ptr<VmpHttpRequest>& r) { m_requests.push_back(r); });
    // With this version stored the first-run guide is not due, so the launch takes the ad path and
    // reaches the page navigation without the guide's 2 s timer.
    pf::UserDefaults::standard().set(kNewerGuideVersionKey, pf::Value("2.0.9.2"));

    // Services left unset here are skipped by the delegate; the ones set are those the routing
    // tests look at.
    VMAppServices s;
    s.clearPush = [this] { m_calls.push_back("clearPush"); };
    s.remoteBootBegin = [this](const pf::Dictionary&) { m_calls.push_back("remoteBootBegin"); };
    s.remoteBootEnd = [this] { m_calls.push_back("remoteBootEnd"); };
    s.localBootBegin = [this] { m_calls.push_back("localBootBegin"); };
    s.localBootEnd = [this] { m_calls.push_back("localBootEnd"); };
    s.isNetAvailable = [this] { return m_net; };
    // Closes the loop between the two objects: the delegate hands its page openers to the facade
    // here, and the next service hands a push payload from the delegate to the facade.
    s.installPushPages = [this](VmpPushPages pages) { m_push->setPages(std::move(pages)); };
    s.handlePushMessage = [this](const pf::Dictionary& p) { m_push->HandleNotificationWhenActive(p); };
    // The caption joins both arguments, so top() proves that the id and the name arrived: "cctv5"
    // and "CCTV-5" give "cctv5|CCTV-5".
    s.makeLivePage = [](const std::string& id, const std::string& name) -> VMAppServices::PagePtr {
      return std::make_shared<VMPlaceholderPage>(VMAppDelegate::kLivePageClass, id + "|" + name);
    };
    s.makeMediaPage = [](const std::string& mid, const std::string& type) -> VMAppServices::PagePtr {
      return std::make_shared<VMPlaceholderPage>(VMAppDelegate::kMediaPageClass, mid + "|" + type);
    };
    s.showWebPage = [this](const std::string& url) { m_calls.push_back("web:" + url); };
    s.setMediaMessageId = [this](const std::string& id) { m_calls.push_back("messageId:" + id); };
    s.clearMediaPage = [this] { m_calls.push_back("clearMediaPage"); };
    s.quitLivePage = [this](const VMAppServices::PagePtr&) { m_calls.push_back("quitLivePage"); };
    m_delegate = VMAppDelegate::create(std::move(s));
    VMAppDelegate::setDefaultAppDelegate(m_delegate);
    m_delegate->didFinishLaunchingWithOptions({});
    m_delegate->navigation()->view();
    pf::Application::shared().set_delegate(m_delegate);
    // Lets the launch ad end and the root controller come up; the calls recorded on the way are
    // then dropped, so each test starts from an empty list.
    pump();
    m_calls.clear();
  }
  // The delegate is detached before resetApplication(), which may bring the application to the
  // foreground and must not reach this delegate any more. The services capture this fixture, so
  // they must not be called once it is gone.
  ~RoutingTest() override {
    pf::Application::shared().set_delegate({});
    resetApplication();
    VmpCommonAlertView::dismissAll();
    VmpPushServicePad::releaseInstance();
    VmpReportInterface::releaseInstance();
    VM::settings_reset();
    m_delegate.reset();
  }
  // The application object is shared by the whole process: state, badge and scheduled
  // notifications left by one test would otherwise show up in the next.
  static void resetApplication() {
    auto& app = pf::Application::shared();
    if (app.state() != pf::ApplicationState::kActive) app.enter_foreground();
    app.set_badge_number(0);
    app.cancel_all_local_notifications();
  }
  // "<class>:<caption>" of the top page, or the class alone.
  std::string top() const {
    auto t = m_delegate->navigation()->top_view_controller();
    if (!t) return "";
    if (auto* p = dynamic_cast<VMPlaceholderPage*>(t.get())) return p->class_name() + ":" + p->caption();
    return t->class_name();
  }
  // Plays a tap on a notification. The application must leave the active state first, because a
  // payload received while active is reported but not routed. It stays in the background
  // afterwards, so a caller that needs it active has to bring it back.
  void tapRemote(pf::Dictionary payload) {
    auto& app = pf::Application::shared();
    if (app.state() == pf::ApplicationState::kActive) app.enter_background();
    app.receive_remote_notification(std::move(payload));
    pump();
  }
  // Answers the newest kept request by giving it a fixed body and reporting it finished, as the
  // network would. Without a kept request the assertion leaves this helper, not the calling test.
  void reply(const std::string& body) {
    ASSERT_FALSE(m_requests.empty());
    auto r = m_requests.back();
    r->setReceiver(std::make_shared<vmp_test::FixedBody>(body));
    m_push->receiverService()->requestFinished(r);
    pump();
  }
  // The "customdata" entry is what makes goHome treat a payload as a push message; without it, and
  // without a live reminder, the payload counts as a download notice.
  static pf::Dictionary payload(const char* id) {
    return pf::Dictionary{{"customdata", pf::Dictionary{{"msgID", id}}}};
  }
  // Counts the root controller too, so 1 means that nothing is pushed.
  size_t stackSize() const { return m_delegate->navigation()->view_controllers().size(); }

  std::shared_ptr<VMAppDelegate> m_delegate;
  std::shared_ptr<VmpPushServicePad> m_push;
  std::vector<std::shared_ptr<VmpHttpRequest>> m_requests;
  std::vector<std::string> m_calls;
  // Read by the service at each call, so a test can switch the network off after the launch.
  bool m_net = true;
};

// Each case runs the whole path twice over: the tap, which must clear the old media page and send
// one request, and the reply, which alone decides the new page.
TEST_F(RoutingTest, TappedPushMessageOpensThePageItNames) {
  struct Case {
    const char* reply;
    const char* top;  // the page on top afterwards
    const char* call; // the last recorded call ("" none)
  };
  // "media" and "video" both open the media page but with the types mplay and vplay. The web case
  // leaves the root on top because its service merely records the address. An mtype without a page
  // here ("vtopic") and a retcode other than 200 open nothing.
  const Case cases[] = {
      {R"({"retcode":"200","mtype":"media","id":"123","msgid":"9"})", "VMViewControllerMedia:123|mplay", "messageId:9"},
      {R"({"retcode":"200","mtype":"video","id":"55","msgid":"9"})", "VMViewControllerMedia:55|vplay", "messageId:9"},
      {R"({"retcode":"200","mtype":"lplay","id":"cctv5","title":"CCTV-5","msgid":"9"})",
       "VmpViewControllerLiveMeida:cctv5|CCTV-5", ""},
      {R"({"retcode":"200","mtype":"web","url":"http://w.test/p","msgid":"9"})", "VMRootViewController",
       "web:http://w.test/p"},
      {R"({"retcode":"200","mtype":"vtopic","id":"7","msgid":"9"})", "VMRootViewController", ""},
      {R"({"retcode":"500","mtype":"media","id":"7","msgid":"9"})", "VMRootViewController", ""},
  };
  for (const auto& c : cases) {
    m_calls.clear();
    m_requests.clear();
    // A media page left open from before is popped (its model cleared) first.
    m_delegate->rootViewController()->pushModlePage(
        std::make_shared<VMPlaceholderPage>(VMAppDelegate::kMediaPageClass, "old"), false);
    tapRemote(payload("9"));
    ASSERT_EQ(m_requests.size(), 1u) << c.reply;
    // Before the reply the old media page is gone and no new one is there: the page waits for the
    // answer.
    EXPECT_EQ(top(), "VMRootViewController") << c.reply;
    EXPECT_EQ(m_calls.front(), "remoteBootBegin") << c.reply;
    EXPECT_NE(std::find(m_calls.begin(), m_calls.end(), "clearMediaPage"), m_calls.end()) << c.reply;
    EXPECT_EQ(m_calls.back(), "remoteBootEnd") << c.reply;
    m_calls.clear();
    reply(c.reply);
    EXPECT_EQ(top(), c.top) << c.reply;
    // The conditional yields a std::string, so the comparison is by content; an empty list stands
    // for "no call".
    EXPECT_EQ(m_calls.empty() ? "" : m_calls.back(), c.call) << c.reply;
    // Unwinds the case: the opened page is popped and the application made active, so the next tap
    // starts from the same place.
    m_delegate->navigation()->pop_to_root(false);
    pf::Application::shared().enter_foreground();
    pump();
  }
}

// The list of calls tells the two paths apart: while active it stops after clearPush, while a
// tapped message also reaches remoteBootEnd, even when the missing network keeps it from being
// fetched.
TEST_F(RoutingTest, PushMessageWhileActiveOrWithoutNetworkOpensNothing) {
  pf::Application::shared().receive_remote_notification(payload("9"));
  pump();
  EXPECT_EQ(m_calls, (std::vector<std::string>{"remoteBootBegin", "clearPush"}));
  EXPECT_TRUE(m_requests.empty());

  m_net = false;
  m_calls.clear();
  tapRemote(payload("9"));
  EXPECT_TRUE(m_requests.empty());
  EXPECT_EQ(m_calls, (std::vector<std::string>{"remoteBootBegin", "clearPush", "remoteBootEnd"}));
}

// Two pages lie above the root, a media page over another one, to show that the notice removes
// both and not just the media page.
TEST_F(RoutingTest, DownloadNoticeOpensTheDownloadsRow) {
  auto& app = pf::Application::shared();
  m_delegate->rootViewController()->pushModlePage(std::make_shared<VMPlaceholderPage>("Other", ""), false);
  m_delegate->rootViewController()->pushModlePage(
      std::make_shared<VMPlaceholderPage>(VMAppDelegate::kMediaPageClass, "m"), false);
  EXPECT_NE(m_delegate->isInMediaPage(), nullptr);
  app.enter_background();
  pf::LocalNotification notice;
  notice.alert_body = "A下载完成!";
  notice.alert_action = "播放";
  // Neither "customdata" nor "LivePush" is present, which leads goHome to its last choice, the
  // download notice.
  notice.user_info = pf::Dictionary{{"count", ""}};
  notice.fire_date = m_clock->wall_now();
  const auto id = app.schedule_local_notification(notice);
  advance(0); // due now: shown, since the application is in the background
  pump();
  app.open_local_notification(id);
  pump();
  EXPECT_EQ(stackSize(), 1u); // media page and the page below popped to the root
  EXPECT_EQ(m_delegate->rootViewController()->selectedKey(), "PersonCenter");
  EXPECT_EQ(m_calls, (std::vector<std::string>{"localBootBegin", "clearMediaPage", "localBootEnd"}));
  EXPECT_EQ(m_delegate->isInMediaPage(), nullptr);

  // Without an alert action a local notification is ignored.
  m_calls.clear();
  pf::LocalNotification silent;
  m_delegate->did_receive_local_notification(silent);
  EXPECT_TRUE(m_calls.empty());
}

// The same reminder takes two ways depending on startfrombackground(), which will_enter_foreground
// sets and did_become_active clears.
TEST_F(RoutingTest, LiveReminderOpensDirectlyFromTheBackgroundAndAsksWhileActive) {
  const pf::Dictionary reminder{
      {"LivePush", "p1"}, {"liveID", "cctv5"}, {"liveName", "CCTV-5"}, {"programName", "Final"}};
  // Tapped from the background: the page comes 0.1 s later, without asking.
  // Coming back from the background (until the application is active).
  m_delegate->will_enter_foreground();
  EXPECT_TRUE(m_delegate->startfrombackground());
  m_calls.clear();
  m_delegate->goHome(reminder);
  // Nothing is pushed yet: the page waits for kLivePushDelay, which the next step lets pass.
  EXPECT_EQ(stackSize(), 1u);
  advance(0.1);
  pump();
  EXPECT_EQ(top(), "VmpViewControllerLiveMeida:cctv5|CCTV-5");
  // A second reminder replaces the live page on top.
  m_delegate->goHome(reminder);
  EXPECT_EQ(m_calls, std::vector<std::string>{"quitLivePage"});
  advance(0.1);
  pump();
  // Root and one live page. Without the removal of the first page the count would be 3.
  EXPECT_EQ(stackSize(), 2u);

  // Active: an alert first; "点击观看" opens the page.
  m_delegate->navigation()->pop_to_root(false);
  m_delegate->did_become_active();
  m_delegate->goHome(reminder);
  auto alerts = VmpCommonAlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "直播提醒");
  EXPECT_EQ(alerts[0]->message(), "您预约的节目Final即将开播.");
  EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"取消", "点击观看"}));
  // Ten times the push delay passes with the alert open, so the page depends on the button and not
  // on time.
  advance(1);
  EXPECT_EQ(stackSize(), 1u);
  // Index 1 is the second title, the one that opens the page; index 0 is the cancel button.
  alerts[0]->pressButtonAtIndex(1);
  advance(0.1);
  pump();
  EXPECT_EQ(top(), "VmpViewControllerLiveMeida:cctv5|CCTV-5");

  // Without a live id nothing opens.
  m_delegate->navigation()->pop_to_root(false);
  m_delegate->openLivePlayer(pf::Dictionary{{"LivePush", "p1"}});
  advance(1);
  EXPECT_EQ(stackSize(), 1u);
}

// Here the application never came from the background, so goHome would ask first. A launch from
// the reminder skips the alert all the same, which the empty alert list confirms.
TEST_F(RoutingTest, LaunchFromALiveReminderOpensItsPageDirectly) {
  EXPECT_FALSE(m_delegate->startfrombackground());
  m_delegate->pushlaunchFinished(pf::Dictionary{
      {"UIApplicationLaunchOptionsLocalNotificationKey",
       pf::Dictionary{{"userInfo", pf::Dictionary{{"LivePush", "p1"}, {"liveID", "c1"}, {"liveName", "L"}}}}}});
  advance(0.1);
  pump();
  EXPECT_EQ(top(), "VmpViewControllerLiveMeida:c1|L");
  EXPECT_TRUE(VmpCommonAlertView::visibleAlerts().empty());

  // A launch from a push message fetches it.
  m_delegate->pushlaunchFinished(
      pf::Dictionary{{"UIApplicationLaunchOptionsRemoteNotificationKey", payload("5")}});
  // The earlier live reminder sent no request, so the single one belongs to the push message.
  EXPECT_EQ(m_requests.size(), 1u);
}

} // namespace
