// The rating counters, the running reminder (launch and play counts, Wi-Fi
// only, the two answers) and the upgrade check, on the manual clock.
#include "app/Utility/VMURLArgs.h"
#include "app/Utility/VMUpGradeEntity.h"
#include "app/Utility/VMUtility_Upgrade.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "app/Utility/VmpMarkParam.h"
#include "app/Utility/VmpMarkVelmorinReminder.h"
#include "app/Utility/VmpPreferenceManager.h"
#include "app/Utility/VmpTestSupport.h"
#include "foundation/VmSettings.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace mark_reminder_test {

using vmp_test::ContextTest;
using vmp_test::FakeWebApi;

class VmpMarkParamTest : public ContextTest {};

TEST_F(VmpMarkParamTest, CountersInTheUserDefaults) {
  // Before anything is stored the answer is -1, and both elapsed times are 0 rather than the time
  // since 1970.
  EXPECT_EQ(VmpMarkParam::actionCode(), -1);
  EXPECT_EQ(VmpMarkParam::sinceLastPopupTime(), 0);
  EXPECT_EQ(VmpMarkParam::sinceFirstInstallTime(), 0);
  VmpMarkParam::startApp();
  VmpMarkParam::watchDuartion(5400); // 1.5 h
  VmpMarkParam::startApp();          // zeroes the current watch time only
  VmpMarkParam::watchDuartion(3600);
  EXPECT_EQ(VmpMarkParam::startAppCount(), 2);
  // The total is 1.5 + 1 = 2.5 hours and reads as 2, since the getters give whole hours. The
  // current time holds just the hour watched after the second start.
  EXPECT_EQ(VmpMarkParam::totalWatchDuartion(), 2);
  EXPECT_EQ(VmpMarkParam::curWatchDuartion(), 1);
  EXPECT_EQ(m_defaults->string_for_key("kAppVersion"), "2.0.9.2");

  VmpMarkParam::popMark();
  VmpMarkParam::popMark();
  EXPECT_EQ(VmpMarkParam::allVerPopMarkCount(), 2);
  EXPECT_EQ(VmpMarkParam::curVerPopMarkCount(), 2);
  // startApp compares the stored version with the running one. The difference zeroes the
  // per-version prompt count and leaves the overall count at 2.
  m_defaults->set("kAppVersion", "1.0"); // the next launch is of a new version
  VmpMarkParam::startApp();
  EXPECT_EQ(VmpMarkParam::curVerPopMarkCount(), 0);
  EXPECT_EQ(VmpMarkParam::allVerPopMarkCount(), 2);

  VmpMarkParam::action(2);
  m_clock->advance_seconds(3 * 86400 + 5 * 3600);
  EXPECT_EQ(VmpMarkParam::actionCode(), 2);
  // 3 * 24 + 5 = 77 whole hours. The five extra hours also keep the day count at 3 although the
  // install time is stored with float rounding.
  EXPECT_EQ(VmpMarkParam::sinceLastPopupTime(), 77);
  EXPECT_EQ(VmpMarkParam::sinceFirstInstallTime(), 3);
}

// Runs the service against a real preference manager, with the network status, the clock and the
// media page flag under the test's control. Alerts, comment sender and settings are shared by the
// process, so the destructor puts them back.
class VmpMarkReminderTest : public ContextTest {
protected:
  VmpMarkReminderTest() {
    VmpCommonAlertView::dismissAll();
    VmpMarkParam::setCommentRecordSender([this] { ++m_comments; });
    // A fixed host lets the tests compare whole store addresses.
    VM::settings_set("app_store_host", "store.test");
  }
  ~VmpMarkReminderTest() override {
    VmpCommonAlertView::dismissAll();
    VmpMarkParam::setCommentRecordSender({});
    VM::settings_reset();
  }
  void make_service() {
    // A second call makes a new manager and a new service, which is how a test plays a restart of
    // the application.
    m_prefs = std::make_shared<VmpPreferenceManager>();
    m_service = VmpMarkVelmorinService::initWithPreferenceManager(m_prefs, "12345", [this] { return m_inMediaPage; });
  }
  void play(double seconds) {
    // The seconds reach the service through the notification it observes, so the subscription is
    // tested along with the counting.
    m_center->post(VmpMarkVelmorinService::kPlayerExitedNotification, {},
                   {{VmpMarkVelmorinService::kPlayerPlayDuration, seconds}});
  }
  // The prompt appears 0.1 s after the decision.
  size_t prompts_after_delay() {
    // The prompt waits on the main queue until the manual clock moves, so visible alerts must be
    // read through this helper after a trigger.
    m_clock->advance_seconds(0.1);
    return VmpCommonAlertView::visibleAlerts().size();
  }
  pf::Value record() { return m_prefs->markReminderCfg(); }

  std::shared_ptr<VmpPreferenceManager> m_prefs;
  std::shared_ptr<VmpMarkVelmorinService> m_service;
  bool m_inMediaPage = false;
  int m_comments = 0;
};

TEST_F(VmpMarkReminderTest, FourthReturnToTheForegroundPromptsOnWiFi) {
  make_service();
  // The record is set up while the service is created, before any launch is counted.
  EXPECT_EQ(record()["appVersion"], pf::Value("2.0.9.2"));
  // The check uses the count from before the call: these three see 0, 1 and 2, and the fourth sees
  // 3, the first value above 2.
  for (int i = 0; i < 3; ++i) {
    m_service->onLaunched();
    EXPECT_EQ(prompts_after_delay(), 0u) << i;
  }
  m_service->onLaunched();
  ASSERT_EQ(prompts_after_delay(), 1u);
  auto alert = VmpCommonAlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->message(), "如果您喜欢Velmorin，去AppStore给一个好评吧!");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "给好评"}));
  EXPECT_EQ(VmpMarkParam::allVerPopMarkCount(), 1);
  // The fifth call still adds to activeTimes, which is why the file holds 5 below, but showPrompt
  // returns while an alert is held.
  m_service->onLaunched(); // one prompt at a time
  EXPECT_EQ(prompts_after_delay(), 1u);

  // The record lives in the preference list on disk.
  const auto list = pf::PropertyList::read_file(m_prefs->path());
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["Root"]["Preference"]["MarkReminder"]["VersionNormal"]["activeTimes"], pf::Value(5));
}

TEST_F(VmpMarkReminderTest, NoPromptOffWiFiButCountsGrow) {
  make_service();
  m_status = 2;
  // Five launches and 12,000 seconds pass both thresholds, so the network status is what holds the
  // prompt back.
  for (int i = 0; i < 5; ++i) m_service->onLaunched();
  play(12000);
  EXPECT_EQ(prompts_after_delay(), 0u);
  // Counting happens before the network is looked at, so launches and plays without a prompt are
  // kept.
  EXPECT_EQ(record()["activeTimes"], pf::Value(5));
  EXPECT_EQ(record()["totalPlayTime"], pf::Value(12000));
  m_status = 3;
  m_service->onLaunched();
  EXPECT_EQ(prompts_after_delay(), 0u);
}

TEST_F(VmpMarkReminderTest, PlaysAddUpOutsideTheMediaPage) {
  make_service();
  m_inMediaPage = true;
  // An exit inside the media page is dropped whole: its seconds are not added later either.
  play(6000);
  EXPECT_EQ(record()["totalPlayTime"], pf::Value(0));
  m_inMediaPage = false;
  play(6000);
  EXPECT_EQ(prompts_after_delay(), 0u);
  play(6000); // 12,000 > 10,800
  EXPECT_EQ(prompts_after_delay(), 1u);
}

TEST_F(VmpMarkReminderTest, CancelPausesADayAndTwiceEndsIt) {
  make_service();
  for (int i = 0; i < 4; ++i) m_service->onLaunched();
  ASSERT_EQ(prompts_after_delay(), 1u);
  // Index 0 runs delayMarkTime, which stores the date of the next prompt, counts the cancel,
  // records answer 0 and sends one comment record.
  VmpCommonAlertView::visibleAlerts()[0]->pressButtonAtIndex(0); // "取消"
  // The reminder must let go of the alert, or showPrompt would refuse every later one.
  EXPECT_EQ(m_service->markReminder()->alertView(), nullptr);
  EXPECT_EQ(record()["cancelTimes"], pf::Value(1));
  EXPECT_EQ(VmpMarkParam::actionCode(), 0);
  EXPECT_EQ(m_comments, 1);

  // The launch count is already high enough, so the stored date alone blocks this prompt.
  m_service->onLaunched();
  EXPECT_EQ(prompts_after_delay(), 0u); // within 24 hours
  // The extra minute puts the clock clearly past the stored date.
  m_clock->advance_seconds(86400 + 60);
  m_service->onLaunched();
  ASSERT_EQ(prompts_after_delay(), 1u);
  // The second cancel writes no new date. What ends the prompts is the count: 2 is above the one
  // cancel allowed, so three more days change nothing.
  VmpCommonAlertView::visibleAlerts()[0]->pressButtonAtIndex(0);
  EXPECT_EQ(record()["cancelTimes"], pf::Value(2));
  m_clock->advance_seconds(3 * 86400);
  m_service->onLaunched();
  EXPECT_EQ(prompts_after_delay(), 0u); // ended for this version
}

TEST_F(VmpMarkReminderTest, RatingOpensTheStoreAndEndsPromptsUntilANewVersion) {
  make_service();
  for (int i = 0; i < 4; ++i) m_service->onLaunched();
  ASSERT_EQ(prompts_after_delay(), 1u);
  VmpCommonAlertView::visibleAlerts()[0]->pressButtonAtIndex(1); // "给好评"
  // The host comes from the fixture's setting and the number from make_service.
  EXPECT_EQ(pf::Application::shared().opened_urls().back(), "itms-apps://store.test/app/id12345");
  EXPECT_EQ(record()["alreadyMarked"], pf::Value(true));
  EXPECT_EQ(VmpMarkParam::actionCode(), 1);
  // alreadyMarked now blocks the prompt, however often the application returns.
  m_service->onLaunched();
  EXPECT_EQ(prompts_after_delay(), 0u);

  // A new client version resets the record.
  m_prefs->updateMarkReminderCfg([](pf::Dictionary& cfg) { cfg["appVersion"] = "1.0"; });
  m_prefs->synchronize();
  // Destroying the old service first removes its observer before the new one subscribes.
  m_service.reset();
  make_service();
  EXPECT_EQ(record()["alreadyMarked"], pf::Value(false));
  EXPECT_EQ(record()["activeTimes"], pf::Value(0));
  // An empty date means that no pause is running.
  EXPECT_EQ(record()["nexDate4Remind"], pf::Value(""));
}

TEST_F(VmpMarkReminderTest, ReviewPageAddressBySystemVersion) {
  auto& device = pf::Device::current();
  // The device object is shared by the process, so the version is saved and put back. The second
  // half of the test relies on that saved version being 7.0 or later.
  const std::string saved = device.system_version();
  device.set_system_version("6.1");
  EXPECT_EQ(VmpMarkVelmorinReminder::reviewPageUrl("9"),
            "itms-apps://store.test/viewContentsUserReviews?type=Purple+Software&id=9");
  device.set_system_version(saved);
  EXPECT_EQ(VmpMarkVelmorinReminder::reviewPageUrl("9"), "itms-apps://store.test/app/id9");
}

class VMUpGradeTest : public ContextTest {
protected:
  // Builds an offer of version 2.1 with a percent-escaped address; the flag is what the tests
  // vary.
  static VMUpGradeEntity answer(const char* flag) {
    return VMUpGradeEntity::fromDictionary(
        pf::Dictionary{{"version", "2.1"}, {"url", "https%3A%2F%2Fdl.test%2Fa%20b"}, {"flag", flag}, {"info", "notes"}});
  }
};

TEST_F(VMUpGradeTest, RequestHasItsOwnParameters) {
  VMUpGradeDistribute::asynSendRequest([](const VmpApiResult&) {});
  const auto call = m_api.last();
  EXPECT_EQ(call.request.requestKey, 130u);
  EXPECT_TRUE(call.request.ownParameters);
  const auto& p = call.request.requestParaments;
  // The counts cannot be negative, so a sum of 0 proves that neither key was sent.
  EXPECT_EQ(p.count("ve") + p.count("cl"), 0u);
  EXPECT_EQ(p.at("client"), pf::Value("ipad"));
  EXPECT_EQ(p.at("id"), pf::Value(""));
  EXPECT_EQ(p.at("v"), pf::Value("2.0.9.2"));
  EXPECT_EQ(p.at("si"), pf::Value(0));
  const std::string os = pf::Device::current().system_version();
  // Read back from the request instead of being fixed in the test. In the expected address it is
  // the one value passed through the escaping function.
  const std::string mac = p.at("uid").to_string();
  // The parameters follow in key order, each with its own leading "&", so the "?" of the base
  // address is directly followed by "&client".
  EXPECT_EQ(VMUpGradeDistribute::requestUrl("http://u.test/update/check_ios.php?"),
            "http://u.test/update/check_ios.php?&client=ipad&id=&os_ver=" + os + "&si=0&uc=0&uid=" +
                urlArgs_stringByEscapingForURLArgument(mac) + "&v=2.0.9.2");
}

TEST_F(VMUpGradeTest, BareAnswer) {
  const auto ok = VMUpGradeNetWorkService::NetworkReturn(0, R"({"version":"2.1","flag":"force"})");
  EXPECT_EQ(VMUpGradeEntity::fromDictionary(ok.returnObj).flag, "force");
  // A body that cannot be parsed still gives state 0 and no error domain. Callers recognise it by
  // the nil returnObj.
  const auto bad = VMUpGradeNetWorkService::NetworkReturn(0, "<html>");
  EXPECT_EQ(bad.requestState, 0);
  EXPECT_TRUE(bad.returnObj.is_nil());
  EXPECT_TRUE(bad.errorDomain.empty());
  EXPECT_FALSE(VmpUpgradePrompt::evaluate(std::nullopt, false).show);
}

TEST_F(VMUpGradeTest, OfferedUpgradeShowsOnceInThreeDaysPerVersion) {
  // With no record on disk the offer is shown, and showing it writes the file checked below.
  auto first = VmpUpgradePrompt::evaluate(answer("prompt"), false);
  EXPECT_TRUE(first.show);
  EXPECT_FALSE(first.forced);
  EXPECT_EQ(first.url, "https://dl.test/a b");
  EXPECT_TRUE(std::filesystem::exists(VMUtility_Upgrade::upgradeFilePath()));
  m_clock->advance_seconds(2 * 86400);
  EXPECT_FALSE(VmpUpgradePrompt::evaluate(answer("prompt"), false).show);
  EXPECT_TRUE(VmpUpgradePrompt::evaluate(answer("prompt"), true).show); // the About screen
  EXPECT_TRUE(VmpUpgradePrompt::evaluate(answer("force"), false).show); // always, and it renews the record
  // Three days and a second have passed since the first prompt but only one day and a second since
  // the forced one, so the renewed record still hides the offer. Two more days take it past three.
  m_clock->advance_seconds(86400 + 1);
  EXPECT_FALSE(VmpUpgradePrompt::evaluate(answer("prompt"), false).show);
  m_clock->advance_seconds(2 * 86400);
  EXPECT_TRUE(VmpUpgradePrompt::evaluate(answer("prompt"), false).show);

  VMUpGradeData old; // a record of another application version
  // The date is now, so this record would hide the offer if its version matched. A record of
  // version 1.0 is ignored and then rewritten with the running version.
  old.remindDate = platform::Clock::current()->wall_now();
  old.currentAppVersion = "1.0";
  ASSERT_TRUE(old.save(VMUtility_Upgrade::upgradeFilePath()));
  EXPECT_TRUE(VmpUpgradePrompt::evaluate(answer("prompt"), false).show);
  EXPECT_EQ(VMUpGradeData::load(VMUtility_Upgrade::upgradeFilePath())->currentAppVersion, "2.0.9.2");

  EXPECT_FALSE(VmpUpgradePrompt::evaluate(answer("none"), false).show);
  // A forced offer is shown whatever the record says, so here it is the missing version that stops
  // it.
  auto no_version = answer("force");
  no_version.version.reset();
  EXPECT_FALSE(VmpUpgradePrompt::evaluate(no_version, false).show);
}

// The address is percent-unescaped only: a "+" in it stays, and an address
// with a bad escape is none (the upgrade button then opens nothing).
TEST_F(VMUpGradeTest, AddressIsPercentUnescapedOnly) {
  // The three escapes %E4%BD%A0 are the UTF-8 bytes of one character. "%ZZ" has no hex digits and
  // the last "%" has nothing after it, so both give an empty address.
  const struct {
    const char* url;
    const char* address;
  } cases[] = {
      {"https%3A%2F%2Fdl.test%2Fa+b%20c", "https://dl.test/a+b c"},
      {"https://dl.test/%E4%BD%A0", "https://dl.test/你"},
      {"https://dl.test/%ZZ", ""},
      {"https://dl.test/%", ""},
  };
  for (const auto& c : cases) {
    auto reply = answer("force");
    reply.url = c.url;
    EXPECT_EQ(VmpUpgradePrompt::evaluate(reply, true).url, c.address) << c.url;
  }
}

} // namespace mark_reminder_test
