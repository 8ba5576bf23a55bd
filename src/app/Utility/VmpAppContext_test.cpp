// The application context, review switch, client configuration and login.
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUpGradeEntity.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppContext.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "app/Utility/VmpMarkConfig.h"
#include "app/Utility/VmpTestSupport.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "platform/Application.h"
#include "platform/Pasteboard.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace app_context_test {

using vmp_test::ContextTest;
using vmp_test::FakeWebApi;

// Lists the calls in the order they came. The two operations it does not override run the base
// class's empty versions.
struct Recorder : VmpAppContextDelegate {
  std::vector<std::string> events;
  void onNetWorkChangeTo3G() override { events.push_back("3g"); }
  void onNetWorkChangeToWiFi() override { events.push_back("wifi"); }
  void onNetWorkDisabled() override { events.push_back("none"); }
  void on3GSwitchOpen() override { events.push_back("3g-open"); }
  void on3GSwitchClose() override { events.push_back("3g-close"); }
  void onAppDidEnterBackground() override { events.push_back("background"); }
  // onAppWillEnterForeground and onLocalIpChanged left out on purpose.
};

class VmpAppContextTest : public ContextTest {
protected:
  // Posts the status as user info, the place where the context looks for it.
  void post_status(std::int64_t status) {
    m_center->post(VmpAppContext::kNetworkStatusChangedNotification, {},
                   {{"CurrentNetworkStatus", status}});
  }
};

TEST_F(VmpAppContextTest, FollowsNotificationsAndTellsOnlyWhatTheDelegateHandles) {
  // Set before create(), which takes its starting network status from here.
  m_status = 1;
  auto context = VmpAppContext::create([] { return std::int64_t{1}; }); // created while inactive
  EXPECT_FALSE(context->isAppEnterBackground());
  EXPECT_FALSE(context->isAppEnterForeground());
  EXPECT_TRUE(context->isWiFiNetWork());
  auto delegate = std::make_shared<Recorder>();
  // The starting values were read before there was a delegate, so the event list begins empty.
  context->setDelegate(delegate);

  post_status(2);
  post_status(3);
  post_status(7); // stored, but no call and no network answers yes
  EXPECT_EQ(context->networdStatus(), 7);
  EXPECT_FALSE(context->isWiFiNetWork() || context->is3GNetWork() || context->isNoNetWork());
  post_status(1);
  VMSettingSwitches::setDownloadIn3GSwitch(true);
  VMSettingSwitches::setDownloadIn3GSwitch(false);
  m_center->post(pf::Application::kDidEnterBackgroundNotification);
  m_center->post(pf::Application::kWillEnterForegroundNotification);
  // This and the foreground notification reach the empty defaults, so neither may add an event.
  m_center->post(VmpAppContext::kCurrentLocalIPChangedNotification);
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"3g", "none", "wifi", "3g-open", "3g-close", "background"}));
  EXPECT_TRUE(context->isAppEnterForeground());

  // The context holds its delegate weakly, so this reset destroys the recorder; the events had to
  // be compared before it.
  delegate.reset(); // a released delegate receives nothing and breaks nothing
  post_status(2);
  EXPECT_TRUE(context->is3GNetWork());
}

// Takes both switches through missing, set and irrelevant, since the two queries treat a missing
// switch in opposite ways.
TEST_F(VmpAppContextTest, DownloadSwitchQueries) {
  m_status = 2;
  auto context = VmpAppContext::create([] { return std::int64_t{2}; });
  EXPECT_TRUE(context->is3GNetWorkAndDownloadSwitchClosed());   // missing: closed
  EXPECT_FALSE(context->isBackgroundAndDownloadSwitchClosed()); // missing: allowed
  VMSettingSwitches::setDownloadIn3GSwitch(true);
  VMSettingSwitches::setDownloadInBackSwitch(false);
  EXPECT_FALSE(context->is3GNetWorkAndDownloadSwitchClosed());
  EXPECT_TRUE(context->isBackgroundAndDownloadSwitchClosed());
  // The switch is now off, which on cellular would mean closed; with status 1 the query answers
  // before reading the switch.
  VMSettingSwitches::setDownloadIn3GSwitch(false);
  post_status(1);
  EXPECT_FALSE(context->is3GNetWorkAndDownloadSwitchClosed()); // Wi-Fi: whatever the switch says
  // The background switch is still off, so the answer can change only because the state went from
  // 2 to 0.
  m_center->post(pf::Application::kWillEnterForegroundNotification);
  EXPECT_FALSE(context->isBackgroundAndDownloadSwitchClosed());
}

TEST_F(VmpAppContextTest, DestroyedContextStopsObserving) {
  auto context = VmpAppContext::create([] { return std::int64_t{0}; });
  // The count is compared with itself later, as others may be observing the same center.
  const size_t with = m_center->observer_count();
  // This is the last strong reference, so the destructor runs here and unregisters the context.
  context.reset();
  EXPECT_LT(m_center->observer_count(), with);
  // A callback left behind would run now, after its context is gone.
  post_status(2);
}

// Counts both notifications of the service. The instance and its retry counters belong to the
// process, so they are released before and after each test to keep one test's retries out of the
// next.
class VmpAppAuditServiceTest : public ContextTest {
protected:
  VmpAppAuditServiceTest() {
    VmpAppAuditService::releaseInstance();
    m_observations.push_back(m_center->observe(VmpAppAuditService::kAuditClosedNotification,
                                               [this](const pf::Notification&) { ++m_closed; }));
    m_observations.push_back(
        m_center->observe(VmpAppAuditService::kAuditMusicInfoLoadSuccessNotification,
                          [this](const pf::Notification&) { ++m_music; }));
  }
  ~VmpAppAuditServiceTest() override { VmpAppAuditService::releaseInstance(); }

  // A reply whose "quillmoor" entry holds the status code, with a music item beside it as the
  // channel.
  static VmpApiResult status(const char* code) {
    return FakeWebApi::success(
        pf::Dictionary{{"quillmoor", code}, {"channel", pf::Dictionary{{"name", "music"}}}});
  }

  std::vector<pf::Observation> m_observations;
  int m_closed = 0;
  int m_music = 0;
};

// Follows a published answer from the first request to the next launch, where the stored flag has
// to replace the request.
TEST_F(VmpAppAuditServiceTest, PublishedAnswerSwitchesHostsPersistsAndIsNotAskedAgain) {
  auto audit = VmpAppAuditService::sharedInstance();
  EXPECT_EQ(VmpAppAuditService::publishStatusKey(), "velmorin_publish_status2.0.9.2");
  EXPECT_TRUE(audit->auditIsOpened());
  audit->requestAction();
  ASSERT_EQ(m_api.count(), 1u);
  EXPECT_EQ(m_api.last().request.requestKey, 136u);
  EXPECT_TRUE(m_api.last().request.requestParaments.empty());
  // Set to the opposite first, so the false expected below must come from the answer.
  VmpWebApiPort::setIsAppAudit(true);
  m_api.answer(status("0"));
  EXPECT_FALSE(audit->auditIsOpened());
  EXPECT_FALSE(VmpWebApiPort::isAppAudit());
  // The closed notification is posted for a published answer too, since its status is not "1".
  EXPECT_EQ(m_closed, 1);
  EXPECT_EQ(VmpAppAuditService::retryCount(), 0);
  EXPECT_TRUE(m_defaults->bool_for_key("velmorin_publish_status2.0.9.2"));
  // Longer than the longest retry delay of 200 s, so a retry scheduled by mistake would show in
  // the request count.
  m_clock->advance_seconds(300);
  EXPECT_EQ(m_api.count(), 1u);

  VmpAppAuditService::releaseInstance(); // next launch
  // The new service object reads the flag when it is constructed, so the defaults have to be
  // reopened before sharedInstance().
  restart_defaults();
  auto next = VmpAppAuditService::sharedInstance();
  EXPECT_FALSE(next->auditIsOpened());
  next->refreshAuditStatusIfNeed();
  // requestAction returns early and marks itself finished, so the launch does not wait either.
  EXPECT_EQ(m_api.count(), 1u); // nothing sent
  EXPECT_TRUE(next->isRequestFinished());
}

// Drives the whole retry sequence on the manual clock and checks both its timing and its end.
TEST_F(VmpAppAuditServiceTest, InReviewAndFailuresRetryOnAGrowingDelayAtMostTenTimes) {
  auto audit = VmpAppAuditService::sharedInstance();
  audit->requestAction();
  m_api.answer(status("1"));
  EXPECT_TRUE(audit->auditIsOpened());
  EXPECT_TRUE(VmpWebApiPort::isAppAudit());
  EXPECT_EQ(audit->appAuditmusicInfo()["name"], pf::Value("music"));
  // Retry n comes 20 * n seconds after the answer before it.
  for (int n = 1; n <= 10; ++n) {
    // For n = 3 the clock stops at 59.5 s, with the first request and two retries sent, so the
    // count is 3. The remaining half second makes it 4.
    m_clock->advance_seconds(20.0 * n - 0.5);
    ASSERT_EQ(m_api.count(), static_cast<size_t>(n)) << n;
    m_clock->advance_seconds(0.5);
    ASSERT_EQ(m_api.count(), static_cast<size_t>(n + 1)) << n;
    // Failures and "1" answers alternate to show that both use the same counter and the same
    // growing delay.
    if (n % 2) {
      m_api.answer(FakeWebApi::failure());
    } else {
      m_api.answer(status("1"));
    }
  }
  EXPECT_EQ(VmpAppAuditService::retryCount(), 10);
  m_clock->advance_seconds(1000);
  // The first request plus ten retries. The answer to the last one finds the count at its limit
  // and schedules nothing more.
  EXPECT_EQ(m_api.count(), 11u);
  EXPECT_EQ(m_closed, 0);
}

TEST_F(VmpAppAuditServiceTest, OtherStatusClosesTheCheckWhileReviewModeStays) {
  auto audit = VmpAppAuditService::sharedInstance();
  // Asks for the music notification, which the next answer posts whatever its status is.
  audit->setIsWaitingResponse(true);
  audit->requestAction();
  m_api.answer(status("2"));
  EXPECT_TRUE(audit->auditIsOpened());
  EXPECT_EQ(m_closed, 1);
  EXPECT_EQ(m_music, 1);
  EXPECT_FALSE(audit->isWaitingResponse());
  // Well past the first retry delay of 20 s, so silence here means that no retry was scheduled.
  m_clock->advance_seconds(100);
  EXPECT_EQ(m_api.count(), 1u);
  // The end of the cycle stops the timed retries, not a direct request.
  audit->requestAction();
  m_api.answer(status("2"));
  EXPECT_EQ(m_music, 1); // only once per setting
}

// Checks the parsing of a raw reply body without a service object or a request.
TEST_F(VmpAppAuditServiceTest, BareAnswerParsing) {
  const auto ok =
      VmpNetworkServiceAudit::NetworkReturn(0, R"({"quillmoor":"1","channel":{"url":"u"}})");
  EXPECT_EQ(ok.requestState, 0);
  EXPECT_EQ(ok.requestDesc, "getInfoFromNet");
  EXPECT_EQ(ok.returnObj["quillmoor"], pf::Value("1"));
  // The array and the quoted text are valid JSON, but they count as failures because the root must
  // be an object.
  for (const char* bad : {"[1,2]", "not json", "", "\"text\""}) {
    const auto r = VmpNetworkServiceAudit::NetworkReturn(0, bad);
    EXPECT_EQ(r.requestState, 1) << bad;
    // The doubled letter is part of the expected text and has to match exactly.
    EXPECT_EQ(r.errorDomain, "parse dataa failed");
    EXPECT_TRUE(r.returnObj.is_nil());
  }
  // A state that is already an error passes through unchanged, even though the body would parse.
  EXPECT_EQ(VmpNetworkServiceAudit::NetworkReturn(2, "{}").requestState, 2);
}

// The status is read as every entity text is: trimmed, and a JSON number or
// boolean taken as its text (true is "1": still in review, so a retry).
TEST_F(VmpAppAuditServiceTest, TheStatusIsReadByTheEntityRules) {
  // The retry count tells the outcomes apart without moving the clock, because it rises when a
  // retry is scheduled and not when it is sent. For true the text is "1", which keeps review mode
  // and schedules one; false becomes "0" and publishes.
  struct Case {
    const char* name;
    pf::Value status;
    bool published;
    int retries;
  } cases[] = {{"\" 0 \"", pf::Value(" 0 "), true, 0},
               {"0", pf::Value(0), true, 0},
               {"true", pf::Value(true), false, 1},
               {"\"\\t1\"", pf::Value("\t1"), false, 1},
               {"false", pf::Value(false), true, 0}};
  for (const auto& c : cases) {
    VmpAppAuditService::releaseInstance(); // the retry counters start again
    // An earlier published case stored this key. It must go before sharedInstance(), because the
    // constructor reads it and requestAction would then send nothing.
    m_defaults->remove(VmpAppAuditService::publishStatusKey());
    auto audit = VmpAppAuditService::sharedInstance();
    audit->requestAction();
    m_api.answer(FakeWebApi::success(pf::Dictionary{{"quillmoor", c.status}}));
    EXPECT_EQ(audit->auditIsOpened(), !c.published) << c.name;
    EXPECT_EQ(VmpAppAuditService::retryCount(), c.retries) << c.name;
  }
}

// Releases the process-wide instance around each test, so every test starts with an object of its
// own.
class VmpClientConfigManagerTest : public ContextTest {
protected:
  VmpClientConfigManagerTest() { VmpClientConfigManager::releaseInstance(); }
  ~VmpClientConfigManagerTest() override { VmpClientConfigManager::releaseInstance(); }
};

// Covers the three sources of a value in turn: the built-in default, the last answer and the copy
// kept from an earlier launch.
TEST_F(VmpClientConfigManagerTest, DefaultsThenLastAnswerAcrossLaunches) {
  auto config = VmpClientConfigManager::sharedInstance();
  EXPECT_EQ(config->userLocate(), "0");
  EXPECT_EQ(config->playRate(), "tv");
  EXPECT_EQ(config->downloadRate(), "tv");
  config->requestUserLocate();
  ASSERT_EQ(m_api.count(), 1u);
  EXPECT_EQ(m_api.last().request.requestKey, 1u);
  // "uc" is sent as a number on purpose; it is read back below as the text "12".
  m_api.answer(FakeWebApi::success(pf::Dictionary{{"uc", 12}, {"play", "hd"}, {"download", "sd"}}));
  EXPECT_EQ(config->playRate(), "tv"); // stored on the main queue
  pump();
  EXPECT_EQ(config->userLocate(), "12");

  VmpClientConfigManager::releaseInstance(); // next launch, before its own answer
  restart_defaults();
  config = VmpClientConfigManager::sharedInstance();
  // No request has been answered since the release, so these values can come only from the
  // reopened defaults.
  EXPECT_EQ(config->userLocate(), "12");
  EXPECT_EQ(config->playRate(), "hd");
  EXPECT_EQ(config->downloadRate(), "sd");
  config->requestUserLocate();
  m_api.answer(FakeWebApi::failure()); // a failed request keeps them
  pump();
  EXPECT_EQ(config->playRate(), "hd");
  config->requestUserLocate();
  // A successful answer replaces the whole set. "play" and "download" are absent, so their stored
  // values go and the getters fall back to "tv", unlike after the failure above.
  m_api.answer(FakeWebApi::success(pf::Dictionary{{"uc", "3"}})); // missing values are removed
  pump();
  EXPECT_EQ(config->userLocate(), "3");
  EXPECT_EQ(config->playRate(), "tv");
  EXPECT_FALSE(m_defaults->string_for_key("playRate"));
}

// The answer is read by the entity rules of its reply entity: a text with
// spaces around it went into every request's "uc" as it stood, and a JSON
// boolean was dropped.
TEST_F(VmpClientConfigManagerTest, AnswerIsReadAsItsReplyEntity) {
  auto config = VmpClientConfigManager::sharedInstance();
  config->requestUserLocate();
  // One value of each kind: a text to trim, a boolean that becomes "1" and a real that keeps its
  // decimal form.
  m_api.answer(
      FakeWebApi::success(pf::Dictionary{{"uc", " 12\t"}, {"play", true}, {"download", 1.5}}));
  pump();
  EXPECT_EQ(config->userLocate(), "12");
  EXPECT_EQ(config->playRate(), "1");
  EXPECT_EQ(config->downloadRate(), "1.5");
  // The trimmed text is also what gets stored, so a later launch reads the same value.
  EXPECT_EQ(m_defaults->string_for_key("uc"), "12");
}

// Login requests carry the device identifier, so the fixture gives the identifier code stores of
// its own and clears the login record kept for the process.
class VMLoginUtilityTest : public ContextTest {
protected:
  VMLoginUtilityTest() {
    VmpUtilityTestAccess::forgetLogin();
    m_board = std::make_unique<pf::Pasteboard>(m_home.file("shared/pasteboard"));
    VMUtility_UDID::useStores(m_defaults.get(), m_board.get());
    VMUtility_UDID::forgetProcessValue();
  }
  ~VMLoginUtilityTest() override {
    VmpUtilityTestAccess::forgetLogin();
    // m_board is destroyed after this body, so its address must be withdrawn here.
    VMUtility_UDID::useStores(nullptr, nullptr);
    VMUtility_UDID::forgetProcessValue();
  }
  // Reads the saved record straight from disk, past the copy in memory. A missing file or one that
  // is no dictionary gives an empty dictionary.
  pf::Dictionary login_file() {
    auto v = pf::PropertyList::read_file(m_home.file("app/Library/Caches/login"));
    return v && v->if_dictionary() ? *v->if_dictionary() : pf::Dictionary{};
  }
  std::unique_ptr<pf::Pasteboard> m_board;
};

// Follows one login through request, saved file, logout, a new run and a failed second attempt.
TEST_F(VMLoginUtilityTest, PasswordLoginSavesTheRecordAndLogoutKeepsIt) {
  EXPECT_EQ(VMLoginUtility::getLoginInfo(), nullptr);
  EXPECT_EQ(VMLoginUtility::getUid(), "");
  std::vector<int> outcomes;
  VMLoginUtility::loginWithName("user", "pä55",
                                [&](const VmpApiResult& r) { outcomes.push_back(r.returnType); });
  const auto call = m_api.last();
  EXPECT_EQ(call.request.requestKey, 40u);
  // Name and password are encoded separately and joined with ":". That character is not in the
  // Base64 alphabet, so the join stays unambiguous even if either text contains one.
  const pf::Dictionary expected{{"up", VMLoginUtility::getBase64String("user") + ":" +
                                           VMLoginUtility::getBase64String("pä55")},
                                {"plattype", "velmorin"},
                                {"code", "730594"},
                                {"fudid", VMUtility_UDID::udid()}};
  EXPECT_EQ(call.request.requestParaments, expected);
  // Four bytes fill one group of three and leave one over, hence the two "=" at the end.
  EXPECT_EQ(VMLoginUtility::getBase64String("user"), "dXNlcg==");
  m_api.answer(
      FakeWebApi::success(pf::Dictionary{{"token", "T"}, {"uid", "42"}, {"uname", "Nick"}}));
  EXPECT_TRUE(outcomes.empty()); // delivered on the main queue
  pump();
  EXPECT_EQ(outcomes, std::vector<int>{0});
  EXPECT_EQ(VMLoginUtility::getUid(), "42");
  // This is the name typed at login, not the "uname" of the reply, which was "Nick".
  EXPECT_EQ(VMLoginUtility::getVelOldUserName(), "user");
  auto file = login_file();
  EXPECT_EQ(file["userpic"], pf::Value("")); // no "uicon": the empty text
  EXPECT_EQ(file["plat_type"], pf::Value("velmorin"));
  EXPECT_EQ(file["isLoginState"], pf::Value("1"));
  EXPECT_EQ(file.count("pä55"), 0u);

  VMLoginUtility::quitLogin();
  // Logging out empties the reported uid although the record itself remains, as the next line
  // shows.
  EXPECT_EQ(VMLoginUtility::getUid(), "");
  ASSERT_NE(VMLoginUtility::getLoginInfo(), nullptr);
  VmpUtilityTestAccess::forgetLogin(); // a new run reads the file
  auto login = VMLoginUtility::getLoginInfo();
  ASSERT_NE(login, nullptr);
  // The file keeps the token beside a login state of "0", so a new run knows the earlier login but
  // does not count as logged in.
  EXPECT_FALSE(login->isloginState);
  EXPECT_EQ(login->sso_token, "T");
  EXPECT_EQ(login_file()["isLoginState"], pf::Value("0"));

  // A null callback is accepted; the failed answer still has to be handled without one.
  VMLoginUtility::loginWithName("other", "x", nullptr);
  m_api.answer(FakeWebApi::failure());
  pump();
  EXPECT_EQ(VMLoginUtility::getLoginInfo()->sso_token, "T"); // a failed login changes nothing
}

// The reply records of the login, rating rules and upgrade check read their
// texts as the entity model does: a number as its decimal text, a text
// trimmed, a list or object as absent.
TEST(ReplyRecordTexts, NumbersBecomeTheirDecimalTextAndTextsAreTrimmed) {
  const VmpLoginEntity login =
      VmpLoginEntity::fromDictionary(pf::Dictionary{{"uid", std::int64_t{10001}},
                                                    {"token", " tok\t"},
                                                    {"uname", pf::Array{pf::Value("x")}},
                                                    {"uicon", true}});
  EXPECT_EQ(login.uid, "10001");
  EXPECT_EQ(login.token, "tok");
  // A list has no text form here, so the field is absent rather than filled with a description.
  EXPECT_EQ(login.uname, std::nullopt);
  EXPECT_EQ(login.uicon, "1");
  const VMUpGradeEntity upgrade = VMUpGradeEntity::fromDictionary(
      pf::Dictionary{{"version", 2.5}, {"flag", " prompt "}, {"info", pf::Value()}});
  EXPECT_EQ(upgrade.version, "2.5");
  EXPECT_EQ(upgrade.flag, "prompt");
  // An explicit null counts as absent, the same as a missing key.
  EXPECT_EQ(upgrade.info, std::nullopt);
  const VmpPopupButtonStyle button = VmpPopupButtonStyle::loadFromDic(
      pf::Dictionary{{"buttonCode", 1}, {"buttonText", std::int64_t{5}}});
  EXPECT_EQ(button.buttonText, "5");
  EXPECT_EQ(
      VmpPopupCondition::loadFromDic(pf::Dictionary{{"timeDuration", "\t[8,22] "}}).timeDuration,
      "[8,22]");
}

// A callback value is percent-unescaped as UTF-8 and nothing else: a "+"
// is the value's own character, and a bad escape gives no value at all.
TEST_F(VMLoginUtilityTest, CallbackValuesArePercentUnescapedOnly) {
  // A nullopt in the second member means that the value must be refused as a whole, not returned
  // in part.
  const struct {
    const char* value;
    std::optional<std::string> read;
  } cases[] = {
      {"a+b", "a+b"},  {"%2B", "+"},        {"%E4%BD%A0", "你"}, {"%ZZ", std::nullopt},
      {"%", std::nullopt}, {"ab%2", std::nullopt}, {"%FF", std::nullopt}, // not UTF-8
  };
  for (const auto& c : cases) {
    // The "&uid=1" after each value also checks that reading stops at the separator, even right
    // after a broken escape.
    EXPECT_EQ(VMLoginUtility::getStringFromUrl(std::string("cb://done?token=") + c.value + "&uid=1", "token"), c.read)
        << c.value;
  }
  // The token is saved as the server issued it; one with a bad escape is none.
  ASSERT_TRUE(VMLoginUtility::saveThirdPartyInfo("cb://done?token=ab+cd&uid=7"));
  EXPECT_EQ(VMLoginUtility::getLoginInfo()->sso_token, "ab+cd");
  EXPECT_FALSE(VMLoginUtility::saveThirdPartyInfo("cb://done?token=ab%ZZ&uid=8"));
  // Still 7 and not 8: the refused callback left the earlier record in place.
  EXPECT_EQ(VMLoginUtility::getUid(), "7");
}

TEST_F(VMLoginUtilityTest, OtherPlatformCallbackAndUrlHelpers) {
  // An empty token is refused like a missing one, and no record is created.
  EXPECT_FALSE(VMLoginUtility::saveThirdPartyInfo("cb://done?token=&uid=1"));
  EXPECT_EQ(VMLoginUtility::getLoginInfo(), nullptr);
  EXPECT_TRUE(
      VMLoginUtility::saveThirdPartyInfo("cb://done?token=abc&uid=7&uname=A%20B&plattype=qq"));
  EXPECT_EQ(VMLoginUtility::getUid(), "7");
  EXPECT_EQ(VMLoginUtility::getLoginInfo()->nickname, "A B");
  // The callback carries a nickname but no login name, so that field is the empty text.
  EXPECT_EQ(VMLoginUtility::getLoginInfo()->username, "");
  EXPECT_FALSE(VMLoginUtility::saveThirdPartyInfo("cb://done?uid=9"));
  EXPECT_EQ(VMLoginUtility::getUid(), "7");

  EXPECT_EQ(VMLoginUtility::getStringFromUrl("x?uname=A%20B&x=1", "uname"), "A B");
  EXPECT_EQ(VMLoginUtility::getStringFromUrl("x?a=1", "uname"), std::nullopt);
  // The key has to match from its separator, so the "uid=" inside "xuid=5" is passed over.
  EXPECT_EQ(VMLoginUtility::getStringFromUrl("x?xuid=5&uid=6", "uid"), "6");
  // The same rule with the longer key first: "ssotoken" must not answer for "token".
  EXPECT_EQ(VMLoginUtility::getStringFromUrl("cb://done?ssotoken=A&token=B", "token"), "B");
  // The form with three arguments swaps one whole parameter for another. It is tried in the
  // middle, at the end and with nothing to replace, where the URL comes back unchanged.
  EXPECT_EQ(VMLoginUtility::getStringFromUrl("x?a=1&t=old&b=2", "t=old", "t=new"),
            "x?a=1&t=new&b=2");
  EXPECT_EQ(VMLoginUtility::getStringFromUrl("x?a=1&t=old", "t=old", "t=new"), "x?a=1&t=new");
  EXPECT_EQ(VMLoginUtility::getStringFromUrl("x?a=1", "t=old", "t=new"), "x?a=1");

  // A name that climbs out of the folder gives an empty path. It is not remembered as the first
  // path either, since the next call still gets its own.
  EXPECT_EQ(VMLoginUtility::getOpenIDImageListPath("../x"), "");
  EXPECT_EQ(VMLoginUtility::getOpenIDImageListPath("qq.png"),
            m_home.file("app/Library/Caches/loginImage/qq.png"));
  // The first call's path, whatever a later name.
  EXPECT_EQ(VMLoginUtility::getOpenIDImageListPath("wx.png"),
            m_home.file("app/Library/Caches/loginImage/qq.png"));
}

// The device identifier is the request's whole parameter set, so an extra parameter would fail the
// comparison too.
TEST_F(VMLoginUtilityTest, PlatformListRequestCarriesTheDeviceId) {
  int calls = 0;
  VMLoginUtility::getPlatforms([&](const VmpApiResult&) { ++calls; });
  EXPECT_EQ(m_api.last().request.requestKey, 39u);
  EXPECT_EQ(m_api.last().request.requestParaments,
            (pf::Dictionary{{"fudid", VMUtility_UDID::udid()}}));
  // An empty list is still a successful answer and has to reach the callback once.
  m_api.answer(FakeWebApi::success(pf::Array{}));
  pump();
  EXPECT_EQ(calls, 1);
}

} // namespace app_context_test
