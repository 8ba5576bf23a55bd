// The advertising road against vmtestbed's ad-server stand-in: the bare JSON
// answers of the configuration and delivery requests become entities through
// the ad services, the delivery query reaches the server as built, and the
// report centre's direct reports arrive at the report sink.

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VMNetworkServiceAdvt.h"
#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/Advt/VmpAdDeliverParameters.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/CommonService/Advt/VmpAdvtTestSupport.h"
#include "app/CommonService/VmpDistributeDataCenter.h"
#include "app/CommonService/VmpNetWorkServiceCache.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpWebApiRoad.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "foundation/VmSettings.h"
#include "platform/AppHome.h"
#include "platform/Reachability.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// The first delivery of one request; the wait is a bounded guard, not a sleep.
class Delivery {
public:
  // The closure keeps a bare pointer to this object, so the Delivery must stay alive until the
  // callback has run.
  VmpNetworkInterface::CompleteBlock block() {
    return [this](const VMDisToUIDelegateEntity& r) {
      std::lock_guard lock(m_mutex);
      // Keeps the first answer; a later one still notifies but changes nothing.
      if (!m_result) m_result = r;
      m_cv.notify_all();
    };
  }
  // The predicate sees an answer that came before the wait began, so no wake-up is lost. After 20
  // seconds without one the test is marked failed and a default entity is returned, so callers get
  // a value to check instead of an exception.
  VMDisToUIDelegateEntity wait() {
    std::unique_lock lock(m_mutex);
    EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_result.has_value(); }));
    return m_result.value_or(VMDisToUIDelegateEntity{});
  }

private:
  // Guards m_result, which is written by the callback and read by the waiting test.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::optional<VMDisToUIDelegateEntity> m_result;
};

// Gives each test its own home folder, testbed and settings, and turns the asynchronous interface
// into calls that return their first answer.
class AdvtRoadTest : public advt_test::AdvtFixture {
protected:
  void SetUp() override {
    AdvtFixture::SetUp();
    VmpAdReportCenter::setDirectSender(nullptr); // reports take the real HTTP road here
    m_home = std::make_unique<VM::VmTempDir>("vm.advt.");
    pf::AppHome::set_root((m_home->path() / "home").string());
    pf::Reachability::shared().set_forced_kind(pf::ConnectionKind::kWired);
    m_testbed = std::make_unique<VM::VmTestbed>();
    VM::settings_reset();
    // The settings path comes from the testbed, so the testbed has to be up before this.
    ASSERT_TRUE(VM::settings_load_file(m_testbed->settings_path().string()));
    VmpHttpRequestPerformer::setConnectTo({});
    // The shared instances are dropped once home, settings and connection are this test's own, so
    // state from an earlier test is not carried into the requests below.
    VMLocalFilePathManager::releaseInstance();
    VmpNetworkInterface::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
    VmpDistributeDataCenter::releaseInstance();
    VmpWebApiRoad::install();
    VMNetworkServiceAdvt::registerClasses();
  }
  void TearDown() override {
    VmpNetworkInterface::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
    VM::settings_reset();
    pf::Reachability::shared().set_forced_kind(std::nullopt);
    m_testbed.reset();
    AdvtFixture::TearDown();
  }

  // The port is known only at run time, hence no fixed addresses in the tests. The path starts
  // with a slash and may carry its own query, as "/deliver/5?src=cfg" does.
  std::string adUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_testbed->port("adserver")) + path;
  }

  // Tells the ad server what to answer for placement `ap`. It uses a Poco session of its own, so
  // the client under test plays no part in the preparation. A failed assertion leaves just this
  // helper; the calling test goes on.
  void setDelivery(int ap, const std::string& body) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(m_testbed->port("adserver")));
    Poco::Net::HTTPRequest request("POST", "/__vmtestbed/deliver/" + std::to_string(ap),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    // Has to be set before sendRequest, which writes the headers.
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::string answer;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), answer);
    ASSERT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << answer;
  }

  // Blocks until the first answer for the request type `key`: 62 fetches the configuration, 67 a
  // delivery.
  VMDisToUIDelegateEntity run(uint64_t key, pf::Dictionary query, pf::Dictionary other) {
    Delivery delivery;
    VmpNetworkInterface::sharedInstance()->asynRequestData(key, std::move(query), std::move(other), delivery.block());
    return delivery.wait();
  }

  std::unique_ptr<VM::VmTempDir> m_home;
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

TEST_F(AdvtRoadTest, ConfigurationAnswerBecomesTheFile) {
  pf::Dictionary query{{"client", "ipad"}, {"file", "ipad-aconfig"}, {"fmt", "json"}, {"ver", "2.0.9.2"}};
  const auto r = run(62, query, {{"absoluteUrl", adUrl("/interface/config")}});
  EXPECT_EQ(r.returnType, 0);
  EXPECT_EQ(r.dataSourceType, 2);
  const auto file = std::dynamic_pointer_cast<VmpAdConfigFile>(r.returnObj);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->urlForPlacement(5), adUrl("/deliver/5"));
  EXPECT_FALSE(m_testbed->wait_received("adserver",
                                         "GET /interface/config?client=ipad&file=ipad-aconfig&fmt=json&ver=2.0.9.2")
                   .empty());
}

TEST_F(AdvtRoadTest, DeliveryQueryAndAnswer) {
  // The view report's address is joined in at run time because it needs the port. Its point of 5
  // is the position reported at the end of this test.
  setDelivery(5, R"({"ap":"5","ad_list":[{"ad_type":"velmorin","material":"http://m/a.mp4","time":15,
      "open_type":"inner_web","link":"http://l","monitor":{"view":[{"point":5,"url":")" + adUrl("/report/v") +
                     R"(","provider":"velmorin"}]}}]})");
  const VmpAdDeliverParameters params(std::string("1"), std::string("123"), std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, true, false);
  // The address already has a query, so the parameters must be joined with "&", not a second "?".
  pf::Dictionary other{{"absoluteUrl", adUrl("/deliver/5?src=cfg")}, {"useCookie", "YES"}};
  // The placement number goes along as an integer and matches the one in the path.
  other["assistantObj"] = pf::Value(std::int64_t{5});
  const auto r = run(67, params.parameters(), other);
  EXPECT_EQ(r.returnType, 0);
  EXPECT_EQ(r.dataSourceType, 2);
  const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(r.returnObj);
  ASSERT_TRUE(list && list->advtPlacements && list->advtPlacements->size() == 1);
  const auto& ads = (*list->advtPlacements)[0]->ad_list;
  ASSERT_TRUE(ads && ads->size() == 1);
  // The list's elements are held by a more general type; the cast shows that an ad_type of
  // "velmorin" became a preroll.
  const auto preroll = std::dynamic_pointer_cast<VmpPrerollAdInfo>(ads->front());
  ASSERT_TRUE(preroll);
  EXPECT_TRUE(preroll->isValid());
  EXPECT_TRUE(preroll->isVideo());
  // The delivery parameters follow the configured URL's own query, sorted.
  EXPECT_FALSE(m_testbed->wait_received("adserver", "GET /deliver/5?src=cfg&access=").empty());
  // Matching a run of neighbouring keys checks their order without fixing the values of the other
  // parameters.
  EXPECT_FALSE(m_testbed->wait_received("adserver", "&mid=123&mtype=1&os=ios&").empty());
  EXPECT_FALSE(m_testbed->wait_received("adserver", "&push=0&").empty());

  // Its view report at second 5 reaches the report sink with t in milliseconds.
  VmpPrerolladReportManager reports;
  reports.setAdInfo(preroll);
  reports.startReport();
  // The position is in seconds and equals the monitor's point: 5 becomes t=5000.
  reports.posReport(5);
  EXPECT_FALSE(m_testbed->wait_received("adserver", "GET /report/v?t=5000").empty());
}

// The body is served normally but is not JSON, so the failure has to come from parsing: returnType
// is 1 instead of 0, and no object is handed over.
TEST_F(AdvtRoadTest, UnparsableDeliveryFailsWithoutResult) {
  setDelivery(7, "<html>busy</html>");
  pf::Dictionary other{{"absoluteUrl", adUrl("/deliver/7")}};
  other["assistantObj"] = pf::Value(std::int64_t{7});
  const auto r = run(67, VmpAdDeliverParameters().parameters(), other);
  EXPECT_EQ(r.returnType, 1);
  EXPECT_EQ(r.returnObj, nullptr);
}

} // namespace
