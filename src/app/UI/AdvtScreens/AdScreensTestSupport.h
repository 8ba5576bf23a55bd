/*
 * Replaces the hooks of the ad delivery with recorders, so nothing is answered until the test does
 * it. A request lands in sent with its completion; answerRequest or failRequest then picks it by
 * index, calls the completion and pumps the run loop. Cancelled keys and report URLs collect in
 * their own lists. The hooks are shared by the whole process, so the destructor must put them
 * back.
 */
#pragma once
// Test support for the ad screens: the widgets' fixture (manual clock, main
// run loop, picture loader answered by hand, key window) plus a delivery
// road whose requests the test answers by hand, a configuration naming
// every placement, and a sink for the reports sent to the report server.

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VMNetworkServiceAdvt.h"
#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpAdReportCenter.h"
#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "app/Utility/SafeParser.h"

#include <string>
#include <vector>

class AdScreensTest : public WidgetsTest {
protected:
  // One request as the road handed it over. The key can be compared with the entries of cancelled,
  // and done stays here until the test calls it.
  struct Sent {
    std::uint64_t key;
    pf::Dictionary other;
    VmpAdDeliverRoad::Complete done;
  };

  AdScreensTest() {
    auto& road = VmpAdDeliverRoad::hooks();
    road.send = [this](std::uint64_t key, pf::Dictionary, pf::Dictionary other, VmpAdDeliverRoad::Complete done) {
      // Appended in the order of sending, so the index given to answerRequest is the position of
      // the request, starting at 0.
      sent.push_back({key, std::move(other), std::move(done)});
    };
    road.cancel = [this](std::uint64_t key) { cancelled.push_back(key); };
    config = std::make_shared<VmpAdConfigFile>();
    config->launch_pic_ad = "http://ads/deliver/0";
    config->icon_ad = "http://ads/deliver/1";
    config->frontpage_focus_ad = "http://ads/deliver/2";
    config->frontpage_video_ad = "http://ads/deliver/3";
    config->frontpage_feed_ad = "http://ads/deliver/4";
    // Reads the member at call time, so a test may change or replace config after construction.
    road.configFile = [this]() -> std::shared_ptr<const VmpAdConfigFile> { return config; };
    // No material is ever found locally, and the download hook below does nothing.
    road.material = [](const std::string&) { return nullptr; };
    road.materialPath = [](const std::string&) { return std::optional<std::string>(); };
    road.downloadMaterials = [](const std::vector<std::shared_ptr<VmpAdMaterial>>&) {};
    VmpAdReportCenter::setDirectSender(
        [this](const std::string& url, const std::optional<pf::Dictionary>&) { reports.push_back(url); });
    VmpAdScreenHooks::shared() = VmpAdScreenHooks{};
  }
  // The installed lambdas capture this; left in place, they would reach into a destroyed fixture.
  ~AdScreensTest() override {
    VmpAdDeliverRoad::resetHooks();
    VmpAdReportCenter::setDirectSender(nullptr);
    VmpAdScreenHooks::shared() = VmpAdScreenHooks{};
  }

  // Builds a successful answer by running the JSON through the entity creation of the network
  // service, so the tests cover that step too. The classes have to be registered before it.
  static VMDisToUIDelegateEntity networkAnswer(std::int64_t ap, const std::string& json, int dataSource = 2) {
    VMNetworkServiceAdvt::registerClasses();
    const auto parsed = SafeParser::JSONObjectWithString(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    pf::Dictionary wrapper;
    // EXPECT_TRUE does not stop the helper, so JSON that fails to parse carries on as an empty
    // list instead of dereferencing nothing.
    wrapper["list"] = parsed ? *parsed : pf::Value(pf::Array{});
    VMDisToUIDelegateEntity r;
    r.returnType = 0;
    r.dataSourceType = dataSource;
    r.returnObj = VMNetworkServiceAdvtDeliver::createEntityByRequestEntity(pf::Value(wrapper),
                                                                           &VmpAdPlacementList::entityClass(), ap);
    return r;
  }
  // Answers request `index` with the placements of `json` (a list).
  void answerRequest(std::size_t index, std::int64_t ap, const std::string& json, int dataSource = 2) {
    // An ASSERT leaves only this helper; the calling test runs on after the recorded failure.
    ASSERT_LT(index, sent.size());
    sent[index].done(networkAnswer(ap, json, dataSource));
    pump();
  }
  void failRequest(std::size_t index) {
    ASSERT_LT(index, sent.size());
    VMDisToUIDelegateEntity r;
    // Any answer built by networkAnswer carries 0 here; 1 stands for failure.
    r.returnType = 1;
    sent[index].done(r);
    pump();
  }

  std::vector<Sent> sent;
  std::vector<std::uint64_t> cancelled;
  std::vector<std::string> reports;
  std::shared_ptr<VmpAdConfigFile> config;
};
