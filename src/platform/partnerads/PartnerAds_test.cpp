/*
 * Drives the partner ad loader and the interstitial view against a scripted server: the fixture
 * replaces the network fetch with a map from URL to answer and logs what was asked. Tests start a
 * load, pump the main run loop so that queued callbacks run, then check the delivered ads, the
 * delegate's events and the report URLs in the log. The ad network and the image downloader are
 * shared objects, so the fixture resets both after a test.
 */
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/adsdk/AdNetwork.h"
#include "platform/partnerads/PartnerInterstitialView.h"
#include "platform/partnerads/PartnerNativeAd.h"
#include "platform/ui/ImageDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using platform::adsdk::AdNetwork;
using namespace platform::partnerads;
namespace pui = platform::ui;

class PartnerAds : public ::testing::Test {
protected:
  void SetUp() override {
    // The fetch answers at once from the map. A URL not listed there, as the report URLs are,
    // fails as unreachable but is still logged, which is enough to count reports.
    AdNetwork::configure("http://sdk/",
                         [this](const std::string& url, pui::ImageDownloader::FetchDone done) {
                           asked.push_back(url);
                           const auto it = answers.find(url);
                           if (it == answers.end()) {
                             done(std::nullopt, "unreachable");
                           } else {
                             done(it->second, "");
                           }
                         });
  }
  void TearDown() override {
    AdNetwork::reset();
    pui::ImageDownloader::shared().reset();
  }
  void pump() { platform::runloop::RunLoop::main().run_until_idle(); }
  // rfind with start 0 matches at the beginning of the URL alone, and what follows the prefix is
  // ignored: a prefix ending in "?ad=a" would also count "?ad=ab".
  std::size_t count(const std::string& prefix) const {
    return std::size_t(std::count_if(asked.begin(), asked.end(),
                                     [&](const auto& u) { return u.rfind(prefix, 0) == 0; }));
  }

  std::vector<std::string> asked;
  // Keys are whole URLs, escaped slot and count included, so a changed path or count finds no
  // answer. In the first one "b" has an empty picture and is dropped, so "c" takes the second
  // place and "d" is left over.
  std::map<std::string, std::string> answers{
      {"http://sdk/sdk/partner/slot/s%201?count=2",
       R"({"ads":[{"id":"a","img":"http://m/a.jpg","click_url":"http://l/a","title":"A","landing":"out","width":400},
                  {"id":"b","img":"","click_url":"http://l/b"},
                  {"id":"c","img":"http://m/c.jpg","click_url":"http://l/c","title":"C"},
                  {"id":"d","img":"http://m/d.jpg","click_url":"http://l/d"}]})"},
      {"http://sdk/sdk/partner/slot/p1?count=1",
       R"({"ads":[{"id":"x","img":"http://m/x.jpg","click_url":"http://l/x","width":2000,"height":250}]})"},
      {"http://sdk/sdk/partner/slot/empty?count=1", R"({"ads":[]})"},
  };
};

TEST_F(PartnerAds, LoaderKeepsShowableAdsUpToTheCountAndReportsShowOnceClicksAlways) {
  auto loader = std::make_shared<PartnerNativeAdLoader>("s 1");
  std::vector<std::shared_ptr<PartnerNativeAd>> got;
  int error = -1;
  loader->load(2, [&](auto ads, int e) {
    got = std::move(ads);
    error = e;
  });
  pump();
  ASSERT_EQ(error, 0);
  // "b" has no picture: skipped; the count stops at two.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->id(), "a");
  EXPECT_EQ(got[0]->landing, PartnerNativeAd::Landing::kBrowser);
  EXPECT_EQ(got[0]->width, 400);
  EXPECT_EQ(got[1]->id(), "c");
  EXPECT_EQ(got[1]->landing, PartnerNativeAd::Landing::kInApp);
  got[0]->reportShow();
  got[0]->reportShow();
  got[0]->reportClick();
  got[0]->reportClick();
  pump();
  EXPECT_EQ(count("http://sdk/sdk/report/partner/show/s%201?ad=a"), 1u);
  EXPECT_EQ(count("http://sdk/sdk/report/partner/click/s%201?ad=a"), 2u);
}

TEST_F(PartnerAds, LoaderErrors) {
  struct Case {
    std::string slot;
    bool configured;
    int error;
  } cases[] = {{"empty", true, platform::adsdk::kNoFill},
               {"unknown", true, platform::adsdk::kNetwork},
               {"p1", false, platform::adsdk::kNoServer}};
  for (const auto& c : cases) {
    // The unconfigured case stands last because this reset removes the server that the cases
    // before it need.
    if (!c.configured) AdNetwork::reset();
    auto loader = std::make_shared<PartnerNativeAdLoader>(c.slot);
    int error = -1;
    bool called = false;
    loader->load(1, [&](auto ads, int e) {
      called = true;
      error = e;
      EXPECT_TRUE(ads.empty());
    });
    pump();
    EXPECT_TRUE(called) << c.slot;
    EXPECT_EQ(error, c.error) << c.slot;
  }
  // A loader released before its answer calls nothing.
  SetUp();
  // The server is configured again after the last case removed it. The loader then dies between
  // the request and the pump, and its weak pointer stops the callback.
  bool called = false;
  auto gone = std::make_shared<PartnerNativeAdLoader>("p1");
  gone->load(1, [&](auto, int) { called = true; });
  gone.reset();
  pump();
  EXPECT_FALSE(called);
}

// Turns delegate calls into strings in order, so one vector shows both what was told and how
// often.
struct Recorder : PartnerInterstitialDelegate {
  std::vector<std::string> events;
  void partnerInterstitialDidLoad(PartnerInterstitialView&) override { events.push_back("loaded"); }
  void partnerInterstitialDidFail(PartnerInterstitialView&, int e) override {
    events.push_back("failed " + std::to_string(e));
  }
  void partnerInterstitialDidClose(PartnerInterstitialView&) override {
    events.push_back("closed");
  }
  void partnerInterstitialClicked(PartnerInterstitialView&) override {
    events.push_back("clicked");
  }
};

TEST_F(PartnerAds, InterstitialLoadsAtTheAdsCappedSizeOpensItsLandingOnTapAndCloseSilencesIt) {
  auto recorder = std::make_shared<Recorder>();
  auto view = PartnerInterstitialView::create("p1", {}, false);
  view->setDelegate(recorder);
  EXPECT_TRUE(view->hidden());
  view->load();
  pump();
  ASSERT_EQ(recorder->events, std::vector<std::string>{"loaded"});
  EXPECT_FALSE(view->hidden());
  // The answer's width of 2000 is capped to 800; its height of 250 lies under the limit of 600 and
  // stays.
  EXPECT_EQ(view->frame().size.width, PartnerInterstitialView::kMaxWidth);
  EXPECT_EQ(view->frame().size.height, 250);
  view->pictureTapped();
  pump();
  EXPECT_EQ(recorder->events.back(), "clicked");
  EXPECT_EQ(count("http://sdk/sdk/report/partner/click/p1?ad=x"), 1u);
  const auto opened = platform::foundation::Application::shared().opened_urls();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back(), "http://l/x");
  view->closeTapped();
  EXPECT_EQ(recorder->events.back(), "closed");
  // close drops the delegate, so the taps after it leave the count at three: loaded, clicked,
  // closed.
  view->close();
  view->pictureTapped();
  view->closeTapped();
  EXPECT_EQ(recorder->events.size(), 3u);

  // No fill: the delegate hears of the failure; closed before the answer: nothing.
  auto failing = PartnerInterstitialView::create("empty", {}, false);
  failing->setDelegate(recorder);
  failing->load();
  auto closed = PartnerInterstitialView::create("p1", {}, false);
  closed->setDelegate(recorder);
  closed->load();
  closed->close();
  // One pump serves both views: the empty slot adds a fourth event, the closed view adds none.
  pump();
  EXPECT_EQ(recorder->events.back(), "failed " + std::to_string(platform::adsdk::kNoFill));
  EXPECT_EQ(recorder->events.size(), 4u);
  EXPECT_FALSE(closed->loaded());
}

} // namespace
