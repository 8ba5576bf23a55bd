/*
 * Drives the pause ad controller through the fixture's recorded requests and hand-made answers. A
 * test starts a request, replies to it by its index in sent, and compares the kinds collected by
 * Recorder with the controller's own state. The cases cover the choice among several entries,
 * cached answers, cancelling and failure.
 */
#include "app/CommonService/Advt/VmpPauseMovieAdController.h"

#include "app/CommonService/Advt/VmpAdDeliverTestSupport.h"

#include <gtest/gtest.h>

namespace pause_movie_ad_controller_test {

// Keeps the kinds in the order they were told, so a missing or repeated call shows up as well as a
// wrong value.
struct Recorder : VMPauseMovieAdvtControllerDelegate {
  void reqPauseMovieInfoFinshed(int kind) override { told.push_back(kind); }
  std::vector<int> told;
};

class PauseMovieAdTest : public advt_test::DeliverFixture {
protected:
  void SetUp() override {
    DeliverFixture::SetUp();
    ctrl = VmpPauseMovieAdController::initWithDelegate(recorder);
  }
  static pf::Value kindOf(const char* type, const char* id = "x") {
    return pf::Dictionary{{"ad_type", type},        {"ad_id_thirdpart", id},    {"publisher_id_thirdpart", "k"},
                          {"open_type", "other"},   {"material", "http://m/p.jpg"}};
  }
  // The link decides validity in these tests: the default is accepted, while "" and "null" make
  // the entry invalid.
  static pf::Value ownPause(const std::string& link = "http://ad/page") {
    return pf::Dictionary{{"ad_type", "velmorin"}, {"material", "http://m/p.jpg"}, {"open_type", "outer_web"},
                          {"link", link}};
  }
  std::shared_ptr<VmpPauseMovieAdController> ctrl;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(PauseMovieAdTest, ShouldRequestFollowsNetworkAndConfiguration) {
  EXPECT_TRUE(ctrl->shouldRequestDeliver(false));
  config->local_pause_ad.reset();
  EXPECT_FALSE(ctrl->shouldRequestDeliver(true));
  // The online placement was accepted above with the same configuration, so the false below comes
  // from the network state.
  provider->network = 3;
  EXPECT_FALSE(ctrl->shouldRequestDeliver(false));
}

// The pick: an own ad wins over every other kind; otherwise the first valid
// entry of another kind is kept and later ones are ignored.
TEST_F(PauseMovieAdTest, PicksOneEntry) {
  struct Case {
    const char* name;
    pf::Array ads;
    int kind;
  };
  // In the third case the own ad is invalid, so it does not win and the entry behind it gives 3.
  const std::vector<Case> cases = {
      {"domob then native", {kindOf("duomeng"), kindOf("tencent")}, 4},
      {"native then own", {kindOf("tencent"), ownPause()}, 1},
      {"invalid own, e-commerce SDK", {ownPause("null"), kindOf("taobao")}, 3},
      {"nothing valid", {ownPause("")}, 0},
      {"empty", {}, 0},
  };
  size_t i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctrl->requestDeliverWithMtype(std::string("1"), std::string("1001"), false);
    // One controller serves all cases, so sent and told grow by one per case and index i belongs
    // to the current request. The assertion also guards the access to sent[i].
    ASSERT_EQ(sent.size(), i + 1);
    EXPECT_EQ(sent[i].other["assistantObj"].to_int(), 7);
    EXPECT_EQ(sent[i].query.count("push"), 0u);
    reply(i, answer(7, c.ads));
    ASSERT_EQ(recorder->told.size(), i + 1);
    EXPECT_EQ(recorder->told.back(), c.kind);
    EXPECT_EQ(ctrl->pauseAdType(), c.kind);
    // Checking each pointer against the kind also proves that nothing from the preceding case is
    // left over.
    EXPECT_EQ(ctrl->adInfo() != nullptr, c.kind == 1);
    EXPECT_EQ(ctrl->tencentAdInfo() != nullptr, c.kind == 5);
    EXPECT_EQ(ctrl->duomengAdInfo() != nullptr, c.kind == 4);
    EXPECT_EQ(ctrl->taobaoSDKAdInfo() != nullptr, c.kind == 3);
    ++i;
  }
}

// An answer of the response cache is not acted on: no ad is picked and the
// delegate waits for the network's answer.
TEST_F(PauseMovieAdTest, CachedAnswersPickNothing) {
  ctrl->requestDeliverWithMtype(std::string("1"), std::string("1001"), false);
  // The last argument marks the answer as coming from the cache.
  reply(0, answer(7, {ownPause("http://ad/old")}, 1));
  EXPECT_TRUE(recorder->told.empty());
  EXPECT_EQ(ctrl->pauseAdType(), 0);
  EXPECT_EQ(ctrl->adInfo(), nullptr);
  // The same request is answered again; this works because the cached answer did not count as the
  // one answer.
  reply(0, answer(7, {kindOf("duomeng")}));
  EXPECT_EQ(recorder->told, std::vector<int>{4});
  EXPECT_EQ(ctrl->adInfo(), nullptr) << "nothing of the cached answer stays";
}

// One answer per request; none after cancel; a failure tells 0.
TEST_F(PauseMovieAdTest, OnceAndCancel) {
  ctrl->requestDeliverWithLivetype(std::string("3"), std::string("l1"));
  reply(0, answer(7, {ownPause()}, 1));
  reply(0, answer(7, {ownPause()}));
  EXPECT_EQ(recorder->told, std::vector<int>{1});

  ctrl->requestDeliverWithVideotype(std::string("2"), std::string("v"), std::string("1"), std::string("1001"), false);
  ctrl->cancelDeliverRequest();
  EXPECT_EQ(cancelled, std::vector<std::uint64_t>{69});
  // The delivery answer still comes in after the cancel, and told must not grow.
  reply(1, answer(7, {ownPause()}));
  EXPECT_EQ(recorder->told, std::vector<int>{1});

  // A new request after a cancel must be heard again, and the local flag leads to placement 8.
  ctrl->requestDeliverWithMtype(std::string("1"), std::string("1001"), true);
  EXPECT_EQ(sent[2].other["absoluteUrl"].to_string(), "http://ads/deliver/8");
  reply(2, failed());
  EXPECT_EQ(recorder->told, (std::vector<int>{1, 0}));
}

} // namespace pause_movie_ad_controller_test
