/*
 * Runs the interstitial handler and the native-ad controller against a scripted ad network. The
 * fixture replaces the network's fetch function: it records each address in `asked` and replies
 * from `answers`, or fails when the address has no entry. The tests start a load, call pump() to
 * let the replies be handled, then compare the requests, reports, log lines and delegate events.
 * An answer must therefore be in the map before the load that needs it.
 */
#include "app/UI/AdvtScreens/AdScreensTestSupport.h"
#include "app/UI/AdvtScreens/VmpTencentAdvtHandler.h"
#include "app/UI/AdvtScreens/VmpMediaVAdController.h"
#include "platform/PlatformLog.h"
#include "platform/adsdk/AdNetwork.h"
#include "platform/ui/StatusBar.h"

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
  // The fetch function captures `this`, so it is taken out before the fixture and its maps are
  // destroyed.
  void TearDown() override { AdNetwork::reset(); }

  // Builds a handler whose entry has one view monitor and one click monitor with different
  // addresses, so that `reports` shows which of the two was used.
  std::shared_ptr<VmpTencentAdvtHandler> handler(const std::string& placement = "p1") {
    auto info = std::make_shared<VmpTencentPauseAdInfo>();
    info->appKey = "app 1";
    info->placementId = placement;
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
    return VmpTencentAdvtHandler::initWithAdInfo(info);
  }

  std::vector<std::string> asked;
  // The space in the key "app 1" arrives percent-encoded, so the entry must be spelled "app%201"
  // to match.
  std::map<std::string, std::string> answers{
      {"http://sdk/sdk/interstitial/p1?app=app%201", R"({"image":"http://m/i.png"})"}};
};

// Walks through four outcomes in turn: refused by the callback, reset before the answer, shown,
// and failed to load. `asked` and `reports` keep growing across them, so the order of the steps
// matters to the expected values.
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
  // The reset falls between the request and pump(): the request has gone out, but the callback is
  // gone when the answer is handled.
  dropped->reset();
  pump();
  EXPECT_EQ(m_root->presented_view_controller(), nullptr);
  EXPECT_TRUE(reports.empty());
  // No callback: nothing loads.
  handler()->showAdInfo(nullptr);
  // The two requests are those of `refused` and `dropped`; the empty callback added none.
  EXPECT_EQ(asked.size(), 2u);

  std::vector<std::string> lines;
  platform::ScopedLogSink sink([&](std::string_view line) {
    // A match at position 0 keeps just the lines that begin with "interstitial", so other logging
    // cannot disturb the comparison.
    if (line.rfind("interstitial", 0) == 0) lines.emplace_back(line);
  });
  auto shown = handler();
  shown->showAdInfo([] { return true; });
  pump();
  auto page = m_root->presented_view_controller();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->class_name(), "InterstitialAdPage");
  // Presenting alone sends the view report; the click report joins it only after the tap below.
  EXPECT_EQ(reports, std::vector<std::string>{"http://r/view"});
  shown->mobInterstitial()->pageTapped();
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/view", "http://r/click"}));
  shown->mobInterstitial()->pageClosed();
  EXPECT_EQ(m_root->presented_view_controller(), nullptr);
  EXPECT_EQ(pui::StatusBar::style(), 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"interstitialWillPresentScreen", "interstitialClicked",
                                             "interstitialDidDismissScreen"}));
  // The style is shared by the whole process, so it is put back for whatever runs next.
  pui::StatusBar::set_style(0);
  // A load that fails is only logged, with the network's code.
  lines.clear();
  // "p2" has no entry in `answers`, so its load fails as "unreachable".
  auto missing = handler("p2");
  missing->showAdInfo([] { return true; });
  pump();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("interstitialFail code:", 0), 0u) << lines[0];
  EXPECT_EQ(m_root->presented_view_controller(), nullptr);
}

// Checks which of three loads reach the delegate, then that a click is both reported with its
// position and answered with the landing address.
TEST_F(OtherNetworks, NativeAdHandsOverItsContentAndInAppLandingPages) {
  struct Recorder : VmpMediaVAdControllerDelegate {
    std::vector<std::string> events;
    void requestMediaVAdFinished(const std::string& space, const std::optional<std::string>& image,
                                 const std::optional<std::string>& title, const std::optional<std::string>&) override {
      events.push_back(space + " " + image.value_or("<none>") + " " + title.value_or("<none>"));
    }
    void openAdUrl(const std::string& url) override { events.push_back("open " + url); }
  };
  // The content is JSON held as text inside JSON, hence the escaped quotes. It has no
  // "contentimg", so the picture address must arrive as absent.
  answers["http://sdk/sdk/native/s1"] =
      R"({"ads":[{"content":"{\"title\":\"T\",\"desc\":\"D\"}","interaction":{"landing_type":"in","landing_url":"http://land"}}]})";
  answers["http://sdk/sdk/native/empty"] = R"({"ads":[]})";
  // The controllers hold their delegate weakly; this pointer keeps the recorder alive.
  auto recorder = std::make_shared<Recorder>();
  auto controller = VmpMediaVAdController::initWithAdspaceId("s1", recorder);
  auto none = VmpMediaVAdController::initWithAdspaceId("empty", recorder);
  auto failed = VmpMediaVAdController::initWithAdspaceId("missing", recorder);
  pump();
  // One event for three controllers: the empty list and the failed load tell the delegate nothing.
  EXPECT_EQ(recorder->events, std::vector<std::string>{"s1 <none> T"});
  controller->showReport();
  controller->clickReport(pui::Point{3, 4});
  pump();
  EXPECT_EQ(recorder->events.back(), "open http://land");
  // The point {3, 4} given to clickReport ends up as x=3 and y=4 in the last request.
  EXPECT_EQ(asked.back(), "http://sdk/sdk/report/click/s1?ad=0&x=3&y=4");
  EXPECT_EQ(none->mvAdnative(), nullptr);
  EXPECT_EQ(failed->mvAdnative(), nullptr);
}

} // namespace
