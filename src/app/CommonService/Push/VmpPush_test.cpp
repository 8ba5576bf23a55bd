/*
 * Checks the push services end to end against a controlled clock, kept HTTP requests and a reset
 * platform application. The registration tests look at when a token is sent, what the URL holds
 * and what a reply records. The message tests feed replies to the receiver and watch the page
 * calls and click reports, while the download and reminder tests move the clock and compare the
 * scheduled or delivered notices. Requests are answered by hand, so each test decides when a reply
 * arrives and in which order.
 */
#include "app/CommonService/Push/VmpPushServicePad.h"

#include "app/CommonService/Push/VmpLiveLocalPushService.h"
#include "app/CommonService/Push/VmpLiveOrderService.h"
#include "app/CommonService/Push/VmpPushTestSupport.h"
#include "app/CommonService/VmpStatsTestSupport.h"
#include "app/Utility/VmpAppStores.h"

#include <gtest/gtest.h>

using namespace vmp_test;
namespace pf = platform::foundation;

namespace {

const std::string kToken = "<0a1b2c3d 4e5f6071 8293a4b5 c6d7e8f9>";

// --- registration -------------------------------------------------------------

TEST_F(PushTest, RegistrationIsSentOnlyForANewOrStaleToken) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::optional<double> age; // seconds since "tokentime"; none: not stored
    bool sends;
  };
  const Case cases[] = {
      {"same token, registered 259200 s ago", kToken, 259200.0, false},
      {"same token, registered just now", kToken, 0.0, false},
      {"same token, older than three days", kToken, 259201.0, true},
      {"another token, registered just now", std::string("<ffff>"), 0.0, true},
      {"same token without a time (first launch)", kToken, std::nullopt, true},
      {"empty token after a failure", std::string(), 10.0, true},
  };
  auto service = VmpPushRegisterService::create();
  service->setRequestStarter(keeper());
  service->setDeviceToken(kToken);
  for (const auto& c : cases) {
    m_requests.clear();
    auto& d = VmpAppStores::defaults();
    // Both keys are removed first, so a case without a stored token or time does not inherit them
    // from the case before.
    d.remove("token");
    d.remove("tokentime");
    if (c.stored) d.set("token", *c.stored);
    // The age is turned into a date by going back from the test clock: an age of 259201 stores a
    // time 259201 s before now.
    if (c.age) d.set("tokentime", m_clock->wall_now().adding(-*c.age));
    service->sendDeviceTokenToServer();
    EXPECT_EQ(m_requests.size(), c.sends ? 1u : 0u) << c.what;
  }
}

// Pins the query as a whole: the key names, their order and the escaping of the values. The
// token's angle brackets become %3C and %3E and its blanks %20.
TEST_F(PushTest, RegistrationUrlHoldsTheEightKeysSortedAndEscaped) {
  auto service = VmpPushRegisterService::create();
  service->setRequestStarter(keeper());
  service->setDeviceToken(kToken);
  service->setSysVer(std::string("8.4"));
  service->setHardwareInfo(std::string("iPad2.5"));
  service->setClientVer(std::string("2.0.9.2"));
  service->setOsType(std::string("velmorinTV"));
  service->setFudid(std::string("F1"));
  service->setMacaddress(std::nullopt); // unreadable: still sent, empty
  service->sendDeviceTokenToServer();
  ASSERT_EQ(m_requests.size(), 1u);
  const auto [path, query] = splitUrl(m_requests[0]->url());
  EXPECT_EQ(m_requests[0]->url().rfind("http://push.test:8090/api/regist.php?", 0), 0u);
  EXPECT_EQ(keysOf(query), (std::vector<std::string>{"cli_ver", "dev", "deviceid", "devicetoken", "fudid",
                                                     "hardware_info", "os_type", "sys_ver"}));
  // The MAC address travels as "deviceid"; an unset one keeps its key with an empty value, so the
  // key list stays at eight.
  EXPECT_EQ(valueOf(query, "deviceid"), "");
  EXPECT_EQ(valueOf(query, "dev"), "0");
  EXPECT_EQ(valueOf(query, "devicetoken"), "%3C0a1b2c3d%204e5f6071%208293a4b5%20c6d7e8f9%3E");
  EXPECT_EQ(valueOf(query, "hardware_info"), "iPad2.5");
}

// Shows what each kind of reply leaves in the defaults. Any text holding "succ" counts here as
// accepted and records token and time; a refusal or a missing body changes neither. A transport
// failure stores an empty token with a new time, and since that differs from the device token, the
// next attempt sends again.
TEST_F(PushTest, RegistrationReplyDecidesWhatIsRecorded) {
  struct Case {
    const char* what;
    std::optional<std::string> body; // nullopt with failed: transport failure
    bool failed;
    std::string token; // "token" afterwards ("old" = unchanged)
    bool timeChanged;
  };
  const Case cases[] = {
      {"plain succ", std::string("succ"), false, kToken, true},
      {"success inside JSON", std::string("{\"result\":\"success\"}"), false, kToken, true},
      {"refusal", std::string("fail"), false, "old", false},
      {"no body", std::nullopt, false, "old", false},
      {"transport failure", std::nullopt, true, "", true},
  };
  auto service = VmpPushRegisterService::create();
  service->setRequestStarter(keeper());
  service->setDeviceToken(kToken);
  for (const auto& c : cases) {
    m_requests.clear();
    auto& d = VmpAppStores::defaults();
    // 400000 s is past the 259200 s limit and "old" is not the current token, so every case really
    // starts a request.
    const pf::Date old = m_clock->wall_now().adding(-400000);
    d.set("token", "old");
    d.set("tokentime", old);
    service->sendDeviceTokenToServer();
    ASSERT_EQ(m_requests.size(), 1u) << c.what;
    // One second passes between sending and answering, so a time recorded on the reply cannot
    // coincide with an earlier one.
    m_clock->advance_seconds(1);
    if (c.failed) {
      // The failure is delivered by calling the delegate method directly; no receiver is set on
      // the request.
      service->requestFailed(m_requests[0]);
    } else {
      answer(*service, m_requests[0], c.body);
    }
    EXPECT_EQ(d.string_for_key("token").value_or("<none>"), c.token) << c.what;
    const auto stored = d.object("tokentime"); // a copy: if_date points into it
    const auto* when = stored.if_date();
    ASSERT_NE(when, nullptr) << c.what;
    EXPECT_EQ(*when != old, c.timeChanged) << c.what;
  }
}

// --- push messages ------------------------------------------------------------

class PushMessageTest : public PushTest {
protected:
  PushMessageTest() {
    // The base fixture has already dropped the shared facade, so this creates a new one. Its
    // receiver gets the keeper before any payload is handled, which keeps the fetches from being
    // started.
    m_push = VmpPushServicePad::sharedInstance();
    m_push->receiverService()->setRequestStarter(keeper());
    VmpPushPages pages;
    // Each page hook appends one line to m_opened, so a test can check both which hooks ran and
    // their order.
    pages.showWaitingPrompt = [this] { m_opened.push_back("wait"); };
    pages.hideWaitingPrompt = [this] { m_opened.push_back("hide"); };
    pages.openLivePage = [this](const std::string& id, const std::string& name) {
      m_opened.push_back("live:" + id + ":" + name);
    };
    pages.openWebPage = [this](const std::string& url) { m_opened.push_back("web:" + url); };
    pages.openMediaPage = [this](const std::string& mid, const std::string& type, const std::string& msg) {
      m_opened.push_back("media:" + mid + ":" + type + ":" + msg);
    };
    m_push->setPages(pages);
  }
  // Builds the smallest payload the facade accepts, with the id nested under "customdata". It
  // takes a Value, so a test can pass the id as text or as a number.
  static pf::Dictionary payload(pf::Value id) {
    return pf::Dictionary{{"aps", pf::Dictionary{}}, {"customdata", pf::Dictionary{{"msgID", std::move(id)}}}};
  }
  std::string last() const { return m_opened.empty() ? "" : m_opened.back(); }

  std::shared_ptr<VmpPushServicePad> m_push;
  std::vector<std::string> m_opened;
};

// Follows one tapped push per row from payload to page and click report. The replies show the
// renaming before the page opens: "media" arrives as "mplay", "video" as "vplay", and "id" serves
// as the mid when no "mid" is given.
TEST_F(PushMessageTest, FetchedMessageIsJudgedReportedAndOpened) {
  struct Case {
    const char* reply;
    // "hide" works as the mark for nothing opened because the prompt is hidden before a page is
    // chosen; a page call would come after it and be the last entry.
    const char* opened;    // last page call ("hide": nothing opened)
    const char* videotype; // report; "" for no report
    const char* action;
  };
  // The report does not depend on a page opening: "lplay" without a title and "web" with an empty
  // url open nothing but still report action "1". "vtopic" and retcode "404" report videotype "3"
  // with action "2". A reply that is not a JSON object gives no report.
  const Case cases[] = {
      {R"({"retcode":"200","mtype":"media","id":"123","msgid":"9"})", "media:123:mplay:9", "2", "1"},
      {R"({"retcode":"200","mtype":"video","id":"55","msgid":"9"})", "media:55:vplay:9", "1", "1"},
      {R"({"retcode":"200","mtype":"vplay","mid":"56","msgid":"9"})", "media:56:vplay:9", "1", "1"},
      {R"({"retcode":"200","mtype":"lplay","id":"cctv1","title":"CCTV-1","msgid":"9"})", "live:cctv1:CCTV-1", "4", "1"},
      {R"({"retcode":"200","mtype":"lplay","id":"cctv1","msgid":"9"})", "hide", "4", "1"},
      {R"({"retcode":"200","mtype":"web","url":"http://a.test/x","msgid":"9"})", "web:http://a.test/x", "5", "1"},
      {R"({"retcode":"200","mtype":"web","url":"","msgid":"9"})", "hide", "5", "1"},
      {R"({"retcode":"200","mtype":"vtopic","id":"7","msgid":"9"})", "hide", "3", "2"},
      {R"({"retcode":"404","mtype":"media","id":"7","msgid":"9"})", "hide", "3", "2"},
      {R"(["not","an","object"])", "hide", "", ""},
      {"garbage", "hide", "", ""},
  };
  for (const auto& c : cases) {
    m_requests.clear();
    m_reports.clear();
    m_opened.clear();
    m_push->HandleNotificationWhenActive(payload("9"));
    ASSERT_EQ(m_requests.size(), 1u) << c.reply;
    // Before the reply is delivered only the waiting prompt may have run.
    EXPECT_EQ(m_opened, std::vector<std::string>{"wait"}) << c.reply;
    answer(*m_push->receiverService(), m_requests[0], std::string(c.reply));
    EXPECT_EQ(last(), c.opened) << c.reply;
    if (*c.videotype == '\0') {
      EXPECT_TRUE(m_reports.empty()) << c.reply;
      // Leaves the row here, since the checks below read m_reports[0], which does not exist
      // without a report.
      continue;
    }
    ASSERT_EQ(m_reports.size(), 1u) << c.reply;
    const auto [path, query] = splitUrl(m_reports[0]);
    EXPECT_EQ(path, "/ecom_mobile/pushclick") << c.reply;
    EXPECT_EQ(valueOf(query, "videotype"), c.videotype) << c.reply;
    EXPECT_EQ(valueOf(query, "action"), c.action) << c.reply;
    EXPECT_EQ(valueOf(query, "messageid"), "9") << c.reply;
  }
}

// Checks the fetch request itself, then the two ways a fetch ends without a page: a failed
// transport and a payload that names no message.
TEST_F(PushMessageTest, FetchRequestCarriesTheMessageIdAndSevenKeys) {
  // The id is passed as a number here; it must reach the URL as the plain text "4711".
  m_push->HandleNotificationWhenActive(payload(pf::Value(std::int64_t{4711})));
  ASSERT_EQ(m_requests.size(), 1u);
  const auto [path, query] = splitUrl(m_requests[0]->url());
  EXPECT_EQ(path, "/v2/push/loadmsg");
  EXPECT_EQ(keysOf(query), (std::vector<std::string>{"cl", "fudid", "mac", "msgid", "si", "uc", "ve"}));
  EXPECT_EQ(valueOf(query, "msgid"), "4711");
  EXPECT_EQ(valueOf(query, "cl"), "ipad");
  EXPECT_EQ(valueOf(query, "si"), "0");
  EXPECT_EQ(valueOf(query, "uc"), "0");
  EXPECT_EQ(m_requests[0]->config().timeout, 20);

  // A transport failure hides the prompt and opens nothing.
  m_push->receiverService()->requestFailed(m_requests[0]);
  EXPECT_EQ(m_opened, (std::vector<std::string>{"wait", "hide"}));
  EXPECT_TRUE(m_reports.empty());

  // Payloads without a message id are ignored.
  m_requests.clear();
  // The three payloads fail at different depths: "customdata" without "msgID", no "customdata" at
  // all, and "customdata" that is text instead of a dictionary.
  for (const pf::Dictionary& p : {pf::Dictionary{{"customdata", pf::Dictionary{}}}, pf::Dictionary{},
                                  pf::Dictionary{{"customdata", "9"}}}) {
    m_push->HandleNotificationWhenActive(p);
  }
  EXPECT_TRUE(m_requests.empty());
}

// The receiver keeps one callback, and a later fetch replaces it even while an earlier request is
// still open. Both replies therefore go to the second callback, each with the message from its own
// body.
TEST_F(PushMessageTest, RepliesOfEarlierFetchesReachTheLatestCallback) {
  m_push->HandleNotificationWhenActive(payload("1"));
  int second = 0;
  std::vector<std::string> ids;
  // Asking the receiver directly bypasses the facade, so no second "wait" is recorded.
  m_push->receiverService()->askForMoreInfo("2", [&](bool, std::shared_ptr<VMEntityPush> m) {
    ++second;
    if (m) ids.push_back(m->msgid.value_or(""));
  });
  ASSERT_EQ(m_requests.size(), 2u);
  answer(*m_push->receiverService(), m_requests[0], std::string(R"({"retcode":"200","msgid":"1"})"));
  answer(*m_push->receiverService(), m_requests[1], std::string(R"({"retcode":"200","msgid":"2"})"));
  EXPECT_EQ(second, 2);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(m_opened, std::vector<std::string>{"wait"}); // the first callback never ran
}

// --- download notices ---------------------------------------------------------

TEST_F(PushTest, DownloadNoticesAreThrottledToOnePerHourInsideTheDay) {
  auto push = VmpPushServicePad::sharedInstance();
  auto& app = pf::Application::shared();
  // Posts through the notification centre instead of calling the facade, so the subscription made
  // in sharedInstance is covered too.
  auto finished = [&](const std::string& name) {
    VmpAppStores::center().post(VmpPushServicePad::kDownloadFinishedNotification, pf::Value(),
                                pf::Dictionary{{"name_key", name}});
  };
  // In the foreground nothing is announced or counted.
  at(9);
  finished("A0");
  EXPECT_TRUE(scheduled().empty());
  EXPECT_EQ(app.badge_number(), 0);

  app.enter_background();
  struct Step {
    int hour, minute;
    const char* name;
    const char* body; // the one scheduled notice ("" none)
    double fireHour;
    std::int64_t badge;
  };
  const Step steps[] = {
      {10, 0, "A", "A下载完成!", 10.0, 1},
      {10, 20, "B", "B下载完成!", 11.0, 2},
      {10, 40, "C", "C等2部影片下载完成!", 11.0, 3},
      {11, 30, "D", "D下载完成!", 12.0, 4},
  };
  for (const auto& s : steps) {
    at(s.hour, s.minute);
    // Notices already due have fired and left the scheduled list.
    finished(s.name);
    const auto pending = scheduled();
    // Exactly one pending notice per step shows that C's merged text took the place of B's notice
    // instead of joining it.
    ASSERT_EQ(pending.size(), 1u) << s.name;
    EXPECT_EQ(pending[0].alert_body, s.body) << s.name;
    EXPECT_EQ(pending[0].alert_action, "播放");
    EXPECT_EQ(pending[0].user_info.count("count"), 1u);
    EXPECT_DOUBLE_EQ(pending[0].fire_date.seconds_since_1970, 1420070400.0 + s.fireHour * 3600) << s.name;
    // The badge counts downloads, not notices: after C it is 3, although only two notices were
    // planned for the three films.
    EXPECT_EQ(app.badge_number(), s.badge) << s.name;
  }

  // A late pending time outside the window schedules nothing; the badge grows.
  push->clearPush();
  EXPECT_TRUE(scheduled().empty());
  at(22, 0);
  finished("E"); // notice at once
  at(22, 30);
  finished("F"); // would be 23:00: not inside the window
  ASSERT_EQ(scheduled().size(), 0u);
  EXPECT_EQ(app.badge_number(), 2);
}

// A badge of 0 makes clearPush do nothing, so the waiting notice survives; with a badge of 3 the
// same call cancels it and clears the badge.
TEST_F(PushTest, ClearPushKeepsTheNoticeWithoutBadgeAndCancelsItWithOne) {
  auto push = VmpPushServicePad::sharedInstance();
  auto& app = pf::Application::shared();
  at(10);
  push->localPushService().sendLocalPush("X", m_clock->wall_now().adding(600));
  // Forces the badge to 0 whatever the sending did to it, so the first clearPush meets the case
  // under test.
  app.set_badge_number(0);
  push->clearPush();
  EXPECT_EQ(scheduled().size(), 1u);
  app.set_badge_number(3);
  push->clearPush();
  EXPECT_TRUE(scheduled().empty());
  EXPECT_EQ(app.badge_number(), 0);
}

// A download before 08:00 schedules nothing and leaves no throttle behind, yet it still raises the
// badge.
TEST_F(PushTest, EarlyMorningDownloadResetsTheThrottle) {
  auto push = VmpPushServicePad::sharedInstance();
  pf::Application::shared().enter_background();
  at(7, 59);
  push->sendLocalPush("A");
  EXPECT_TRUE(scheduled().empty());
  EXPECT_EQ(pf::Application::shared().badge_number(), 1);
  EXPECT_FALSE(push->localPushService().lastPushDate().has_value());

  // The evening's throttle (a notice at 22:00, one merged download pending
  // for 23:00 that was never scheduled) is dropped by a download before 08:00.
  at(22, 0);
  push->sendLocalPush("B");
  at(22, 30);
  push->sendLocalPush("C");
  // Makes sure there is a throttle to drop: C came 30 minutes after B's notice and is held for
  // 23:00.
  ASSERT_TRUE(push->localPushService().waitForPushDate().has_value());
  m_clock->advance_seconds(9.5 * 3600); // 07:59 the next day
  pump();
  push->sendLocalPush("D");
  EXPECT_FALSE(push->localPushService().lastPushDate().has_value());
  EXPECT_FALSE(push->localPushService().waitForPushDate().has_value());
  EXPECT_EQ(push->localPushService().pushCountNotNotify(), 0);
  // Four downloads, A to D, with no clearPush between them give 4, including those that never got
  // a notice.
  EXPECT_EQ(pf::Application::shared().badge_number(), 4);
}

// --- live reminders -----------------------------------------------------------

VmpLiveProgramRecord programme(const std::string& id, double start, double end) {
  VmpLiveProgramRecord p;
  p.programID = id;
  p.liveID = "cctv5";
  p.liveName = "CCTV-5";
  p.name = "Match " + id;
  p.timestamp = std::to_string(static_cast<long long>(start));
  p.endtimestamp = std::to_string(static_cast<long long>(end));
  return p;
}

// A reminder normally fires 180 s before the start: 600 s ahead gives 420, and exactly 180 s ahead
// gives 0, at once. A start 120 s away is too close for that and fires after 60 s. A programme
// that has already begun gets no reminder.
TEST_F(PushTest, ReminderLeadTimeFollowsTheStart) {
  at(10);
  const double now = m_clock->wall_now().seconds_since_1970;
  struct Case {
    double startIn;
    std::optional<double> fireIn;
  } const cases[] = {{600, 420}, {120, 60}, {180, 0}, {-1, std::nullopt}};
  auto orders = VmpLiveOrderService::sharedInstance();
  int n = 0;
  for (const auto& c : cases) {
    // Removes the previous case's reminder, so the count below belongs to this case alone.
    pf::Application::shared().cancel_all_local_notifications();
    const auto p = programme("p" + std::to_string(++n), now + c.startIn, now + 7200);
    EXPECT_TRUE(orders->insertOneOrder(p));
    EXPECT_TRUE(orders->isOrderExistWithProgramID(p.programID)); // stored even when started
    const auto pending = scheduled();
    if (!c.fireIn) {
      EXPECT_TRUE(pending.empty()) << c.startIn;
      continue;
    }
    ASSERT_EQ(pending.size(), 1u) << c.startIn;
    EXPECT_DOUBLE_EQ(pending[0].fire_date.seconds_since_1970, now + *c.fireIn) << c.startIn;
    EXPECT_EQ(pending[0].alert_body, "您预约的节目" + p.name + "即将开始");
    EXPECT_EQ(pending[0].user_info.at("LivePush").to_string(), p.programID);
    EXPECT_EQ(pending[0].user_info.at("liveID").to_string(), "cctv5");
  }
}

// Two programmes start in 600 s and 900 s, so with the 180 s lead their reminders are due at 420 s
// and 720 s. Only the booking that is kept may be delivered.
TEST_F(PushTest, ReminderFiresAtItsTimeUnlessTheBookingWasCancelled) {
  auto& app = pf::Application::shared();
  at(10);
  const double now = m_clock->wall_now().seconds_since_1970;
  auto orders = VmpLiveOrderService::sharedInstance();
  const auto kept = programme("kept", now + 600, now + 4000);
  const auto dropped = programme("dropped", now + 900, now + 4000);
  orders->insertOneOrder(kept);
  orders->insertOneOrder(kept); // booked twice: still one reminder
  orders->insertOneOrder(dropped);
  EXPECT_EQ(scheduled().size(), 2u);
  EXPECT_TRUE(orders->deleteOneOrder(dropped));
  EXPECT_FALSE(orders->isOrderExistWithProgramID("dropped"));
  app.enter_background();

  // 419 s is one second before the reminder is due, and the next single second reaches it, which
  // pins the moment from both sides.
  m_clock->advance_seconds(419);
  pump();
  EXPECT_TRUE(app.delivered_local_notifications().empty());
  m_clock->advance_seconds(1);
  pump();
  ASSERT_EQ(app.delivered_local_notifications().size(), 1u);
  EXPECT_EQ(app.delivered_local_notifications()[0].user_info.at("LivePush").to_string(), "kept");
  // Moves well past 720 s, when the cancelled booking would have been due; the count must stay at
  // 1.
  m_clock->advance_seconds(3600);
  pump();
  EXPECT_EQ(app.delivered_local_notifications().size(), 1u);
}

// Listing also cleans up: bookings whose end has passed or is empty are gone from the store
// afterwards, not just left out of the result.
TEST_F(PushTest, ListingDropsOverdueBookingsAndSortsStartTimesAsText) {
  at(10);
  const double now = m_clock->wall_now().seconds_since_1970;
  auto orders = VmpLiveOrderService::sharedInstance();
  auto a = programme("a", now + 600, now + 3600);
  auto b = programme("b", now + 600, now + 3600);
  // Its start is long past, but its end is still an hour away, so the booking stays: the end time
  // decides what is overdue.
  b.timestamp = "999"; // three digits sort after "1..." as text
  auto over = programme("over", now - 7200, now - 1);
  auto noEnd = programme("noend", now + 100, now + 3600);
  noEnd.endtimestamp.clear();
  // b goes in before a, so the expected order a, b cannot come from the order of insertion.
  for (const auto& p : {b, over, a, noEnd}) orders->insertOneOrder(p);
  const auto listed = orders->querryAllRecords();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].programID, "a");
  EXPECT_EQ(listed[1].programID, "b");
  EXPECT_FALSE(orders->isOrderExistWithProgramID("over"));
  EXPECT_FALSE(orders->isOrderExistWithProgramID("noend"));
  EXPECT_EQ(orders->getOrderCount(), 2);
}

} // namespace
