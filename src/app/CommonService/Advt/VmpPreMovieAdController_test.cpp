#include "app/CommonService/Advt/VmpPreMovieAdController.h"

#include "app/CommonService/Advt/VmpAdDeliverTestSupport.h"
#include "platform/adsdk/AdNetwork.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace pre_movie_ad_controller_test {

struct Recorder : VmpPreMovieAdControllerDelegate {
  void reqPreAdvtDeliverFinished(int type) override { told.push_back(type); }
  std::vector<int> told;
};

class PreMovieAdTest : public advt_test::DeliverFixture {
protected:
  void SetUp() override {
    DeliverFixture::SetUp();
    ctrl = VmpPreMovieAdController::create();
    ctrl->setDelegate(recorder);
  }
  void requestMedia(bool local = false) {
    ctrl->requestDeliverWithMtype(std::string("1"), std::string("1001"), local, true, std::nullopt);
  }
  std::shared_ptr<VmpPreMovieAdController> ctrl;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Nothing to ask: told 0 inside the call, nothing sent.
TEST_F(PreMovieAdTest, NoRequestAnswersAtOnce) {
  for (const char* name : {"no network", "no configuration", "no pre-roll URL"}) {
    SCOPED_TRACE(name);
    recorder->told.clear();
    provider->network = 1;
    config = std::make_shared<VmpAdConfigFile>();
    config->online_preroll_ad = "http://ads/deliver/5";
    if (name == std::string("no network")) provider->network = 3;
    if (name == std::string("no configuration")) config.reset();
    if (name == std::string("no pre-roll URL")) config->online_preroll_ad = "";
    requestMedia();
    EXPECT_EQ(recorder->told, std::vector<int>{0});
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(ctrl->timerRunning());
  }
}

// The request carries the placement's URL and code; only valid own and
// native entries of the first placement are kept; missing materials download.
TEST_F(PreMovieAdTest, AcceptsValidPrerollEntries) {
  onDevice = {"http://m/b.mp4"};
  requestMedia(true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].key, 67u);
  EXPECT_EQ(sent[0].other["absoluteUrl"].to_string(), "http://ads/deliver/6");
  EXPECT_EQ(sent[0].other["assistantObj"].to_int(), 6);
  EXPECT_EQ(sent[0].other["useCookie"].to_string(), "YES");
  EXPECT_TRUE(ctrl->timerRunning());
  reply(0, answer(6, {own("http://m/a.mp4", 5), own("", 10), own("http://m/b.mp4", 15),
                      pf::Dictionary{{"ad_type", "taobao"}, {"ad_id_thirdpart", "p1"}}}));
  EXPECT_EQ(recorder->told, std::vector<int>{1});
  EXPECT_EQ(ctrl->adType(), 1);
  EXPECT_EQ(ctrl->advtPlacementCount(), 2);
  EXPECT_EQ(ctrl->getAllAdDuration(), 20);
  EXPECT_EQ(ctrl->remainingTimeFromIndex(1, 4), 11);
  EXPECT_EQ(ctrl->remainingTimeFromIndex(2, 4), -4);
  EXPECT_EQ(ctrl->getAdvtPlacementAdvtByIndex(1)->material, std::optional<std::string>("http://m/b.mp4"));
  EXPECT_EQ(ctrl->getAdvtPlacementAdvtByIndex(2), nullptr);
  EXPECT_EQ(downloads, std::vector<std::string>{"http://m/a.mp4"});
  EXPECT_FALSE(ctrl->timerRunning());
  advance(5);
  EXPECT_EQ(recorder->told, std::vector<int>{1}) << "the time-out must not tell again";
}

// Told exactly once: the first network answer wins; an answer of the
// response cache, later answers and the time-out are dropped. An answer
// that is dropped leaves the timer running.
TEST_F(PreMovieAdTest, DelegateToldOncePerRequest) {
  requestMedia();
  reply(0, answer(5, {own("http://m/old.mp4", 5)}, 1)); // the response cache's
  EXPECT_TRUE(recorder->told.empty()) << "a cached answer starts no ad";
  EXPECT_TRUE(ctrl->timerRunning());
  EXPECT_EQ(ctrl->adType(), 0);
  reply(0, answer(5, {own("http://m/a.mp4", 5), own("http://m/c.mp4", 5)}));
  EXPECT_EQ(recorder->told, std::vector<int>{1});
  reply(0, answer(5, {own("http://m/d.mp4", 5)}));
  reply(0, failed());
  advance(4);
  EXPECT_EQ(recorder->told, std::vector<int>{1});
  EXPECT_EQ(ctrl->advtPlacementCount(), 2);
  EXPECT_EQ(ctrl->getAdvtPlacementAdvtByIndex(0)->material, std::optional<std::string>("http://m/a.mp4"));

  // A cancelled answer (return type 2) is not acted on: the time-out still
  // ends the wait with 0 at 3.0 s.
  requestMedia();
  reply(1, failed(2));
  EXPECT_TRUE(ctrl->timerRunning());
  advance(2.9);
  EXPECT_EQ(recorder->told.size(), 1u);
  advance(0.1);
  EXPECT_EQ(recorder->told, (std::vector<int>{1, 0}));
  EXPECT_TRUE(ctrl->deliverReqCanceled());
  EXPECT_EQ(cancelled, std::vector<std::uint64_t>{67});
  reply(1, answer(5, {own("http://m/a.mp4", 5)}));
  EXPECT_EQ(recorder->told, (std::vector<int>{1, 0})) << "a late answer is dropped";
  EXPECT_EQ(ctrl->adType(), 0);
}

// Only the response cache answers (the network is silent): no ad starts,
// the time-out ends the wait with 0.
TEST_F(PreMovieAdTest, ACachedOnlyAnswerStartsNoAd) {
  requestMedia();
  reply(0, answer(5, {own("http://m/old.mp4", 5)}, 1));
  advance(2.9);
  EXPECT_TRUE(recorder->told.empty());
  advance(0.1);
  EXPECT_EQ(recorder->told, std::vector<int>{0});
  EXPECT_EQ(ctrl->adType(), 0);
  EXPECT_EQ(ctrl->advtPlacementCount(), 0);
  EXPECT_TRUE(downloads.empty()) << "no material of a cached answer is fetched";
}

TEST_F(PreMovieAdTest, FailuresAndEmptyAnswersTellZero) {
  requestMedia();
  reply(0, failed());
  requestMedia();
  reply(1, answer(5, {}));
  requestMedia();
  reply(2, answer(5, {own("http://m/a.mp4", 0)}));
  EXPECT_EQ(recorder->told, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ctrl->getAdvtPlacementAdvtByIndex(0), nullptr);
  EXPECT_EQ(ctrl->getAllAdDuration(), 0);
}

// After cancelDeliverRequest nothing reaches the delegate; an answer of an
// earlier request does not fill a later one.
TEST_F(PreMovieAdTest, CancelAndStaleAnswers) {
  requestMedia();
  ctrl->cancelDeliverRequest();
  reply(0, answer(5, {own("http://m/a.mp4", 5)}));
  advance(4);
  EXPECT_TRUE(recorder->told.empty());

  requestMedia();
  reply(0, answer(5, {own("http://m/a.mp4", 5)}));
  EXPECT_TRUE(recorder->told.empty());
  reply(1, answer(5, {own("http://m/b.mp4", 5)}));
  EXPECT_EQ(recorder->told, std::vector<int>{1});
  EXPECT_EQ(ctrl->getAdvtPlacementAdvtByIndex(0)->material, std::optional<std::string>("http://m/b.mp4"));
}

TEST_F(PreMovieAdTest, VideoAndLiveRequestsCarryTheirIds) {
  ctrl->requestDeliverWithVieotype(std::string("2"), std::string("v1"), std::string("1"), std::string("1001"), false,
                                   true, std::string("77"));
  ctrl->requestDeliverWithLivetype(std::string("3"), std::string("l1"), false, false, std::nullopt);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].other["assistantObj"].to_int(), 5);
  EXPECT_EQ(sent[0].query["push"].to_string(), "1");
  EXPECT_EQ(sent[1].query["push"].to_string(), "0");
}

// A native entry is loaded through the ad network's SDK: each call asks for
// a batch as large as the number of native entries asked for so far; the
// picture is kept on the entry, which answers at once when asked again; its
// showing and click go to the network, and the click's page closing is
// told. The page counts as open only for a native entry of the list. Without
// a controller to present the network's pages, or when the network has no
// ad, the answer is none.
TEST_F(PreMovieAdTest, NativeEntriesThroughTheNetworkSdk) {
  using platform::adsdk::AdNetwork;
  std::vector<std::string> asked;
  const std::string ad = R"({"img":"http://m/p.png","landing":"http://m/l"})";
  const std::map<std::string, std::string> answers{
      {"http://sdk/sdk/nativead/p1?app=k1&count=3", "{\"ads\":[" + ad + "," + ad + "," + ad + "]}"},
      {"http://m/l", "<html><title>landing</title></html>"}};
  AdNetwork::configure("http://sdk", [&](const std::string& url, platform::ui::ImageDownloader::FetchDone done) {
    asked.push_back(url);
    const auto it = answers.find(url);
    done(it == answers.end() ? std::nullopt : std::optional<std::string>(it->second), "");
  });
  auto window = platform::ui::Window::make();
  auto host = std::make_shared<platform::ui::ViewController>();
  window->set_root_view_controller(host);
  window->make_key_and_visible();
  auto entry = [](const char* placement) {
    auto ad = std::make_shared<VmpTencentPrerollAdInfo>();
    ad->appKey = "k1";
    ad->placementId = placement;
    return ad;
  };
  std::vector<std::optional<std::string>> pictures;
  auto keep = [&](std::optional<std::string> p) { pictures.push_back(std::move(p)); };
  const auto count = [&](const std::string& url) { return std::count(asked.begin(), asked.end(), url); };

  const auto native = entry("p1");
  ctrl->getTencentPreroll(native, nullptr, keep);
  ctrl->getTencentPreroll(entry("p2"), host, keep);
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(pictures, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(count("http://sdk/sdk/nativead/p2?app=k1&count=2"), 1);

  pictures.clear();
  ctrl->getTencentPreroll(native, host, keep);
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(native->imageUrl, std::optional<std::string>("http://m/p.png"));
  ctrl->getTencentPreroll(native, host, keep);
  EXPECT_EQ(pictures, (std::vector<std::optional<std::string>>{"http://m/p.png", "http://m/p.png"}))
      << "the loaded entry answers at once";
  EXPECT_EQ(count("http://sdk/sdk/nativead/p1?app=k1&count=3"), 1);

  // The list: an own entry, then a native one.
  requestMedia();
  pf::Dictionary tencent{{"ad_type", "tencent"}, {"publisher_id_thirdpart", "k1"}, {"ad_id_thirdpart", "p1"},
                         {"time", 5},          {"open_type", "other"}};
  reply(0, answer(5, {own("http://m/a.mp4", 5), pf::Value(tencent)}));
  ASSERT_EQ(ctrl->advtPlacementCount(), 2);

  ctrl->readyToShowTencentAd(std::make_shared<platform::ui::View>(platform::ui::Rect{}));
  EXPECT_EQ(count("http://sdk/sdk/report/nativeshow/p1"), 1);
  int closed = 0;
  EXPECT_FALSE(ctrl->isTencentAdOpened(1));
  ctrl->openTencentAd([&] { ++closed; });
  EXPECT_EQ(count("http://sdk/sdk/report/nativeclick/p1"), 1);
  EXPECT_TRUE(ctrl->isTencentAdOpened(1));
  EXPECT_FALSE(ctrl->isTencentAdOpened(0)) << "entry 0 is not a native entry";
  EXPECT_FALSE(ctrl->isTencentAdOpened(2)) << "past the end";
  auto page = host->presented_view_controller();
  ASSERT_TRUE(page && page->is_view_loaded());
  for (const auto& sub : page->view()->subviews()) {
    if (sub->identifier() == "nativeAdPageClose")
      std::static_pointer_cast<platform::ui::Control>(sub)->send_actions(platform::ui::ControlEvent::kTouchUpInside);
  }
  advance(1);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(ctrl->isTencentAdOpened(1));
  AdNetwork::reset();
}

} // namespace pre_movie_ad_controller_test
