#include "app/UI/AdvtScreens/AdScreensTestSupport.h"
#include "app/UI/AdvtScreens/VmpInterstitialAdvtHandler.h"
#include "app/UI/AdvtScreens/VmpNativeAdController.h"
#include "platform/adsdk/AdNetwork.h"

namespace {

namespace pui = platform::ui;
using platform::adsdk::AdNetwork;

class OtherNetworks : public AdScreensTest {
protected:
  void SetUp() override {
    AdNetwork::configure("http://sdk/", [this](const std::string& url, pui::ImageDownloader::FetchDone done) {
      asked.push_back(url);
      const auto it = answers.find(url);
      if (it == answers.end()) {
        done(std::nullopt, "unreachable");
      } else {
        done(it->second, "");
      }
    });
  }
  void TearDown() override { AdNetwork::reset(); }

  std::shared_ptr<VmpInterstitialAdvtHandler> handler() {
    auto info = std::make_shared<VmpTencentPauseAdInfo>();
    info->appKey = "app 1";
    info->placementId = "p1";
    info->monitor = std::make_shared<VmpAdMonitor>();
    auto view = std::make_shared<VmpAdViewMonitor>();
    view->point = pf::Value(0);
    view->url = "http://r/view";
    view->provider = "general";
    info->monitor->viewMonitors = std::vector<std::shared_ptr<VmpAdViewMonitor>>{view};
    auto click = std::make_shared<VmpAdClickMonitor>();
    click->url = "http://r/click";
    click->provider = "general";
    info->monitor->clickMonitors = std::vector<std::shared_ptr<VmpAdClickMonitor>>{click};
    return VmpInterstitialAdvtHandler::initWithAdInfo(info);
  }

  std::vector<std::string> asked;
  std::map<std::string, std::string> answers{
      {"http://sdk/sdk/interstitial/p1?app=app%201", R"({"image":"http://m/i.png"})"}};
};

TEST_F(OtherNetworks, InterstitialIsPresentedOnlyWhenTheCallerAgreesAfterItLoaded) {
  // The caller says no: loaded, never presented, nothing reported.
  auto refused = handler();
  refused->showAdInfo([] { return false; });
  pump();
  EXPECT_EQ(asked, std::vector<std::string>{"http://sdk/sdk/interstitial/p1?app=app%201"});
  EXPECT_FALSE(refused->mobInterstitial()->locationEnabled());
  EXPECT_EQ(m_root->presented_view_controller(), nullptr);
  // Reset before the answer: not presented either.
  auto dropped = handler();
  dropped->showAdInfo([] { return true; });
  dropped->reset();
  pump();
  EXPECT_EQ(m_root->presented_view_controller(), nullptr);
  EXPECT_TRUE(reports.empty());
  // No callback: nothing loads.
  handler()->showAdInfo(nullptr);
  EXPECT_EQ(asked.size(), 2u);

  auto shown = handler();
  shown->showAdInfo([] { return true; });
  pump();
  auto page = m_root->presented_view_controller();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->class_name(), "InterstitialAdPage");
  EXPECT_EQ(reports, std::vector<std::string>{"http://r/view"});
  shown->mobInterstitial()->pageTapped();
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/view", "http://r/click"}));
  shown->mobInterstitial()->pageClosed();
  EXPECT_EQ(m_root->presented_view_controller(), nullptr);
}

TEST_F(OtherNetworks, NativeAdHandsOverItsContentAndInAppLandingPages) {
  struct Recorder : VmpNativeAdControllerDelegate {
    std::vector<std::string> events;
    void requestMediaVAdFinished(const std::string& space, const std::optional<std::string>& image,
                                 const std::optional<std::string>& title, const std::optional<std::string>&) override {
      events.push_back(space + " " + image.value_or("<none>") + " " + title.value_or("<none>"));
    }
    void openAdUrl(const std::string& url) override { events.push_back("open " + url); }
  };
  answers["http://sdk/sdk/native/s1"] =
      R"({"ads":[{"content":"{\"title\":\"T\",\"desc\":\"D\"}","interaction":{"landing_type":"in","landing_url":"http://land"}}]})";
  answers["http://sdk/sdk/native/empty"] = R"({"ads":[]})";
  auto recorder = std::make_shared<Recorder>();
  auto controller = VmpNativeAdController::initWithAdspaceId("s1", recorder);
  auto none = VmpNativeAdController::initWithAdspaceId("empty", recorder);
  auto failed = VmpNativeAdController::initWithAdspaceId("missing", recorder);
  pump();
  EXPECT_EQ(recorder->events, std::vector<std::string>{"s1 <none> T"});
  controller->showReport();
  controller->clickReport(pui::Point{3, 4});
  pump();
  EXPECT_EQ(recorder->events.back(), "open http://land");
  EXPECT_EQ(asked.back(), "http://sdk/sdk/report/click/s1?ad=0&x=3&y=4");
  EXPECT_EQ(none->mvAdnative(), nullptr);
  EXPECT_EQ(failed->mvAdnative(), nullptr);
}

} // namespace
