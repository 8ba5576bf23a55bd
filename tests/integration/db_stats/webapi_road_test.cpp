// The log-upload switch (key 77), the upgrade check (key 130), the
// favourites update check (key 17) and the password login (key 40)
// through the real web-API road against vmtestbed's web-API stand-in.

#include "app/CommonService/Database/VMDBServiceCollect.h"
#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/CommonService/VMLogUploadDistribute.h"
#include "app/CommonService/VmpDistributeDataCenter.h"
#include "app/CommonService/VmpNetWorkServiceCache.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpWebApiRoad.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUpGradeEntity.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "foundation/VmSettings.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "testbed/support/VmTestbed.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <future>

namespace {

class RoadTest : public vmp_test::DbTest {
protected:
  // The order matters: the testbed's settings are loaded before the singletons are released, so
  // instances created afterwards find them in force. The forced wired connection makes the tests
  // independent of the machine's own network state.
  RoadTest() {
    pf::Reachability::shared().set_forced_kind(pf::ConnectionKind::kWired);
    VM::settings_reset();
    VM::settings_load_file(m_tb.settings_path().string());
    VmpHttpRequestPerformer::setConnectTo({});
    VmpNetworkInterface::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
    VmpDistributeDataCenter::releaseInstance();
    VmpWebApiRoad::install(); // replaces the fixture's fake runner
  }
  // Runs while m_tb is still alive. Dropping the forced connection kind and the settings here
  // keeps the testbed's addresses out of later tests in the same process.
  ~RoadTest() override {
    VmpCollectManager::releaseInstance();
    VmpNetworkInterface::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
    VmpHttpRequestPerformer::setConnectTo({});
    VM::settings_reset();
    pf::Reachability::shared().set_forced_kind(std::nullopt);
  }
  void answer(const std::string& json) {
    Poco::Net::HTTPClientSession session("127.0.0.1",
                                         static_cast<Poco::UInt16>(m_tb.port("webapi")));
    Poco::Net::HTTPRequest request("POST", "/__vmtestbed/answers",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    // The length is in bytes, which is what size() gives: the UTF-8 text in some replies has more
    // bytes than characters.
    request.setContentLength(static_cast<std::streamsize>(json.size()));
    session.sendRequest(request) << json;
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    ASSERT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << body;
  }
  // Turns the asynchronous request into a blocking call. The wait does not turn the main run loop,
  // so it suits only a callback that arrives without it. The callback holds `done` by reference,
  // and get() does not return before the value is set.
  VmpApiResult askSwitch() {
    std::promise<VmpApiResult> done;
    // Key 77 with a caller's query and overrides, which play no part.
    VmpApiRequest request;
    request.requestKey = VMLogUploadDistribute::kRequestKey;
    request.requestParaments["x"] = "1";
    // If this override were followed, the request would go to port 1 and not show up in the
    // testbed's list, so the line count in the test would fail.
    request.otherParaments["absoluteUrl"] = "http://127.0.0.1:1/elsewhere";
    VmpWebApiPort::asynRequestData(std::move(request),
                                   [&done](const VmpApiResult& r) { done.set_value(r); });
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }

  VM::VmTestbed m_tb;
};

} // namespace

TEST_F(RoadTest, LogSwitchAsksWithItsOwnThreeParametersAndReadsTheBareFlag) {
  // "raw" sends the body as it stands, so the flag is at the top level with no envelope around it.
  answer(R"({"path": "/app/config/", "mode": "raw", "body": "{\"flag\":\"1\"}", "times": 1})");
  const VmpApiResult on = askSwitch();
  EXPECT_EQ(on.returnType, 0);
  EXPECT_TRUE(VMCheckUBLogUploadResult::fromDictionary(on.returnObj).enablesLog());
  const auto lines = m_tb.wait_received("webapi", "GET /app/config/");
  ASSERT_EQ(lines.size(), 1u);
  // 17 is the length of "GET /app/config/?": 4 for the method and blank, 12 for the path, 1 for
  // the question mark.
  const auto query = lines[0].substr(lines[0].find("GET /app/config/?") + 17);
  // A tab ends the target within the line. Comparing the position with 0 demands that the query
  // starts with these two parameters in this order.
  EXPECT_EQ(query.substr(0, query.find('\t')).find("client=ipad&mac="), 0u) << lines[0];
  // The parameters other requests carry, and the caller's own x=1, must be missing here.
  EXPECT_EQ(lines[0].find("&cl="), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("&si="), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("x=1"), std::string::npos) << lines[0];

  // The same flag one level down, inside "data", must not switch the log on: only the bare form
  // counts.
  answer(
      R"({"path": "/app/config/", "mode": "raw", "body": "{\"retcode\":\"200\",\"data\":{\"flag\":\"1\"}}", "times": 1})");
  EXPECT_FALSE(VMCheckUBLogUploadResult::fromDictionary(askSwitch().returnObj).enablesLog());
  answer(R"({"path": "/app/config/", "mode": "raw", "body": "<html>", "times": 1})");
  const VmpApiResult bad = askSwitch();
  // A body that is not JSON is reported as a failure, unlike the enveloped reply above, which
  // parses but holds no flag where it is looked for.
  EXPECT_EQ(bad.returnType, 1);
}

TEST_F(RoadTest, FavouritesUpdateCheckMarksTheAnsweredOnesNew) {
  // 25 favourites with rising creation times, m0 the oldest and m24 the newest; that is more than
  // one update check asks about.
  for (int i = 0; i < 25; ++i) {
    VMCollectItemDataBaseEntity f;
    f.mid = "m" + std::to_string(i);
    f.createTime = std::to_string(1420000000 + i) + ".000000";
    f.isEnd = "0";
    VMDBServiceCollect::insertToTable(f);
  }
  // m24 has news, while m3 is answered with "0", which stands for nothing new.
  answer(
      R"({"path": "/v5/media/update", "mode": "data", "payload": {"retcode": "200", "retmsg": "ok",
             "ts": "1420090000", "medias": [{"id": "m24", "update": "更新至10集"}, {"id": "m3", "update": "0"}]}})");
  auto manager = VmpCollectManager::sharedInstance();
  manager->loadAllCollects();
  m_db->waitUntilIdle();
  // The reply is handled on the main run loop, so the test has to turn it until the count changes.
  platform::runloop::RunLoop::main().run_until([&] { return manager->getNewCollectNums() > 0; });
  // One and not two: the "0" for m3 does not mark it as new.
  EXPECT_EQ(manager->getNewCollectNums(), 1);
  EXPECT_EQ(manager->findCollect("m24")->updateInfo, "更新至10集");
  std::string ids;
  // The expected ids are the 20 newest, newest first: m24 down to m5, with encoded commas between
  // them and none after the last.
  for (int i = 24; i >= 5; --i)
    ids += "m" + std::to_string(i) + (i > 5 ? "%2C" : "");
  const auto lines = m_tb.wait_received("webapi", "GET /v5/media/update?");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ids=" + ids + "&"), std::string::npos) << lines[0];
  pump();
  // The ts of the reply is kept as the time of the last check. It is read back only after pump(),
  // once pending work has had its turn.
  EXPECT_EQ(VMDBServiceCollect::readLastTime(), "1420090000");
}

// The update server answers a bare object: the check reads it as a success
// (read through the enveloped service, every answer was a failure and no
// newer version was ever offered).
TEST_F(RoadTest, UpgradeCheckReadsTheBareAnswer) {
  // Blocks in the same way as askSwitch, but goes through the upgrade check's own entry point, so
  // the choice of service is tested too.
  const auto ask = [] {
    std::promise<VmpApiResult> done;
    VMUpGradeDistribute::asynSendRequest([&done](const VmpApiResult& r) { done.set_value(r); });
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  };
  answer(
      R"({"path": "/update/check_ios.php", "mode": "top", "times": 1, "payload": {"version": "2.1.0",
            "url": "http%3A%2F%2Fapps.store.invalid%2Fvelmorin", "flag": "prompt", "info": "Faster start"}})");
  const VmpApiResult offered = ask();
  ASSERT_EQ(offered.returnType, 0);
  const VMUpGradeEntity entity = VMUpGradeEntity::fromDictionary(offered.returnObj);
  // value_or turns a missing field into an empty string, so it shows up as a plain mismatch.
  EXPECT_EQ(entity.flag.value_or(""), "prompt");
  EXPECT_EQ(entity.version.value_or(""), "2.1.0");
  const auto lines = m_tb.wait_received("webapi", "GET /update/check_ios.php");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("&client=ipad"), std::string::npos) << lines[0];
  // "&cl=" does not match "&client=", because the equals sign is part of the search, so this check
  // and the one above can both hold.
  EXPECT_EQ(lines[0].find("&cl="), std::string::npos) << lines[0];

  // Text that is no object leaves the answer empty: no version offered.
  answer(R"({"path": "/update/check_ios.php", "mode": "raw", "body": "<html>", "times": 1})");
  // The flag is optional, and its absence is what says that there is no offer.
  EXPECT_FALSE(VMUpGradeEntity::fromDictionary(ask().returnObj).flag);
}

// The login stand-in answers the user id as a number: the saved login holds
// its decimal text (an empty id made the user look logged in while every
// comment, report and ad went out without one).
TEST_F(RoadTest, ALoginReplyWithANumericUserIdSavesItsDecimalText) {
  // Clears a login left in memory, so that the id read below can only come from this reply.
  VmpUtilityTestAccess::forgetLogin();
  answer(
      R"({"path": "/v5/user/login", "mode": "data", "times": 1, "payload": {"retcode": "200", "retmsg": "ok",
            "token": " tok-demo-10001 ", "uid": 10001, "uname": "demo user", "uicon": ""}})");
  // Empty until the callback runs, which keeps "no answer yet" apart from the success value 0. The
  // callback writes to it by reference, so the loop below must finish before the test leaves this
  // scope.
  std::optional<int> outcome;
  VMLoginUtility::loginWithName("demo", "demo123",
                                [&](const VmpApiResult& r) { outcome = r.returnType; });
  platform::runloop::RunLoop::main().run_until([&] { return outcome.has_value(); });
  ASSERT_EQ(outcome, 0);
  EXPECT_EQ(VMLoginUtility::getUid(), "10001");
  VmpUtilityTestAccess::forgetLogin(); // a new run reads the saved file
  const auto login = VMLoginUtility::getLoginInfo();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->userid, "10001");
  // The reply had a blank on either side of the token; the saved one is trimmed.
  EXPECT_EQ(login->sso_token, "tok-demo-10001");
  EXPECT_FALSE(m_tb.wait_received("webapi", "GET /v5/user/login?").empty());
  VmpUtilityTestAccess::forgetLogin();
}
