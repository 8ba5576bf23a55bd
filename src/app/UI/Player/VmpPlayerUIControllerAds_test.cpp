// The player screen's ad operations and the ad views it builds them from:
// the overlay's layout, the pause-ad picture's size and place, the in-player
// page's link rules, and what the screen tells the play manager.

#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/CommonService/Advt/VmpAdReportCenter.h"
#include "app/UI/Player/VmpNativePauseAdvtController.h"
#include "app/UI/Player/VmpPauseAdvtView.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Player/VmpPlayerUIControllerPad.h"
#include "app/UI/Player/VmpPreAdvtUIController.h"
#include "app/UI/Player/VmpWebView.h"
#include "platform/adsdk/AdNetwork.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace player_ui_controller_ads_test {

namespace pui = platform::ui;
using namespace vmp_test;

TEST(PreAdvtUIView, ClickAreaAndSizes) {
  auto view = VmpPreAdvtUIView::make({0, 0, 1000, 500});
  struct Case {
    std::string area;
    pui::Rect expected;
  };
  for (const auto& c :
       std::vector<Case>{{"0,0,1,1", {0, 0, 1000, 500}},
                         {"0,0.5,1,1", {0, 250, 1000, 250}},
                         {"", {}},
                         {"0,0,1", {}},
                         {"a,b,c,d", {}},
                         // A part that is no number counts as 0, as for every ad view.
                         {"0,x,1,1", {0, 0, 1000, 500}}}) {
    view->setClickArea(c.area);
    view->showSmallView(true);
    EXPECT_EQ(view->clickView->frame(), c.expected) << c.area;
  }
  // Small: 54-point details button left of the full-screen square, counter at
  // the top; full screen: 70 points, counter 20 down, back button shown.
  view->showSmallView(true);
  EXPECT_EQ(view->detailView->frame(), (pui::Rect{1000 - 54 - 2 - 130, 500 - 54, 130, 54}));
  EXPECT_EQ(view->counterRow->frame().origin.y, 0);
  EXPECT_TRUE(view->backSquare->hidden());
  EXPECT_FALSE(view->zoomInSquare->hidden());
  view->showSmallView(false);
  EXPECT_EQ(view->detailView->frame(), (pui::Rect{1000 - 70 - 2 - 130, 500 - 70, 130, 70}));
  EXPECT_EQ(view->counterRow->frame().origin.y, 20);
  EXPECT_FALSE(view->backSquare->hidden());
  EXPECT_TRUE(view->zoomInSquare->hidden());
  EXPECT_FALSE(view->zoomOutSquare->hidden());
}

TEST(PreAdvtUIController, TextsAndMuteAcrossAds) {
  auto& output = platform::media::AudioOutput::shared();
  output.reset();
  output.set_volume(0.5f);
  VmpPreAdvtUIController::mutedByUser() = false;
  auto first = VmpPreAdvtUIController::initWithFrame({0, 0, 711, 400});
  first->setInfoText(std::nullopt);
  first->setCountDown(30);
  EXPECT_EQ(first->view()->detailLabel->text(), "了解详情");
  EXPECT_EQ(first->view()->countDownLabel->text(), "30");
  first->setClickArea(std::string());
  EXPECT_EQ(first->view()->clickArea(), "0,0,1,1");
  first->soundButtonClicked();
  EXPECT_FLOAT_EQ(output.volume(), 0.0f) << "muting the ad mutes the device's sound output";
  EXPECT_TRUE(first->view()->soundBtn->hidden());
  // The buttons follow the volume whoever changes it.
  output.set_volume(0.3f);
  EXPECT_FALSE(first->view()->soundBtn->hidden());
  EXPECT_TRUE(first->view()->soundBtn_no->hidden());
  output.set_volume(0.0f);
  EXPECT_TRUE(first->view()->soundBtn->hidden());
  first->resetSystemVolume();
  EXPECT_FLOAT_EQ(output.volume(), 0.5f) << "the volume comes back when the block ends";
  EXPECT_TRUE(first->view()->soundBtn->hidden())
      << "the ended overlay no longer follows the volume";
  // The next ad of the process starts muted.
  auto second = VmpPreAdvtUIController::initWithFrame({0, 0, 711, 400});
  second->updateVolume();
  EXPECT_FLOAT_EQ(output.volume(), 0.0f);
  second->noSoundButtonClicked();
  EXPECT_FLOAT_EQ(output.volume(), 0.5f);
  EXPECT_FALSE(VmpPreAdvtUIController::mutedByUser());
  // Unmuting after the volume had been brought to almost nothing gives 1/16.
  output.set_volume(0.01f);
  second->soundButtonClicked();
  second->noSoundButtonClicked();
  EXPECT_FLOAT_EQ(output.volume(), 0.0625f);
  VmpPreAdvtUIController::mutedByUser() = false;
  output.reset();
}

TEST(PauseAdvtView, PictureSizeAndPlace) {
  struct Case {
    pui::Size picture, shown;
  };
  for (const auto& c : std::vector<Case>{{{1000, 500}, {440, 220}},
                                         {{200, 100}, {200, 100}},
                                         {{300, 600}, {160, 320}},
                                         {{0, 100}, {0, 0}}}) {
    const auto s = VmpPauseAdvtView::calculateImageActuralFrame(c.picture);
    EXPECT_DOUBLE_EQ(s.width, c.shown.width);
    EXPECT_DOUBLE_EQ(s.height, c.shown.height);
  }
  auto view = VmpPauseAdvtView::initWithFrame({0, 0, 711, 400});
  view->changeFrame(true);
  EXPECT_EQ(view->adjustViewFrame({440, 220}), (pui::Rect{135.5, 63, 440, 220}));
  view->changeFrame(false);
  EXPECT_EQ(view->adjustViewFrame({440, 220}), (pui::Rect{292, 284, 440, 220}));
  EXPECT_TRUE(view->hidden()) << "hidden until its picture has loaded";
}

// The pause ad takes a press on its picture only: a tap beside the picture
// reaches the player below (its controls), the close button sits on the
// picture's top right corner.
TEST(PauseAdvtView, OnlyThePictureTakesThePress) {
  auto view = VmpPauseAdvtView::initWithFrame({0, 0, 711, 400});
  view->changeFrame(true);
  view->imageLoaded(std::make_shared<pui::Image>(pui::Image::filled(1000, 500, pui::Color::white())));
  ASSERT_FALSE(view->hidden());
  const pui::Rect picture{135.5, 63, 440, 220};
  EXPECT_EQ(view->advtView()->frame(), picture);
  EXPECT_EQ(view->advtViewBtn()->frame(), picture);
  EXPECT_EQ(view->closeBtn()->frame(), (pui::Rect{537.5, 63, 38, 38}));
  EXPECT_EQ(view->hit_test({300, 200}), view->advtViewBtn());
  EXPECT_EQ(view->hit_test({560, 70}), view->closeBtn());
  for (const pui::Point beside : {pui::Point{100, 150}, pui::Point{600, 200}, pui::Point{300, 40}, pui::Point{300, 300}})
    EXPECT_EQ(view->hit_test(beside), nullptr) << beside.x << "," << beside.y;
}

TEST(WebView, LinkRules) {
  struct Case {
    std::optional<std::string> text, url;
  };
  for (const auto& c : std::vector<Case>{{"  ads.example/a b\t", "http://ads.example/a b"},
                                         {"HTTPS://Ads.example/x", "HTTPS://Ads.example/x"},
                                         {"itms-services://?action=x", std::nullopt},
                                         {"   ", std::nullopt},
                                         {std::nullopt, std::nullopt}})
    EXPECT_EQ(VmpWebView::stringToURL(c.text), c.url) << c.text.value_or("(none)");
}

struct AdDelegate : VmpPlayUICallBackProtocol {
  std::vector<std::string> calls;
  void ui_retryPlay() override {}
  void ui_3GPlay() override {}
  void ui_preAdvtClicked() override { calls.push_back("preClicked"); }
  void ui_pauseAdvtLoaded(bool) override { calls.push_back("pauseLoaded"); }
  void ui_pauseAdvtClicked() override { calls.push_back("pauseClicked"); }
  void ui_pauseAdvtClosed() override { calls.push_back("pauseClosed"); }
  void ui_taobaoPauseAdvtLoaded(bool) override {}
  void ui_taobaoPauseAdvtClicked() override {}
  void ui_pause() override {}
  void ui_play() override { calls.push_back("play"); }
  void ui_seek(double, double, double) override {}
  void ui_bitRateChanged(const std::string&) override {}
  void ui_playerScaleChanged(bool) override {}
  void ui_stopPlay() override {}
  void ui_playPrev() override {}
  void ui_playNext() override {}
  std::vector<std::shared_ptr<VmpTaskEntity>> ui_selectEposides() override { return {}; }
  void ui_addMovieObservers() override { calls.push_back("addObservers"); }
  void ui_removeMovieObservers() override { calls.push_back("removeObservers"); }
};

class PlayerUIAdsTest : public PlayTaskTest {
protected:
  PlayerUIAdsTest() {
    VmpPlayManager::releaseInstance();
    VmpPlayerUIController::resetProcessState();
    m_host->view()->add_subview(c->view());
    c->setDelegate(d);
    c->setShowSmallView(false, 0);
  }
  ~PlayerUIAdsTest() override { VmpPlayManager::releaseInstance(); }
  static std::shared_ptr<VmpPrerollAdInfo> preroll(const char* text, const char* area) {
    auto ad = std::make_shared<VmpPrerollAdInfo>();
    ad->click_text = text;
    ad->position = area;
    return ad;
  }

  std::shared_ptr<pui::ViewController> m_host = std::make_shared<pui::ViewController>();
  std::shared_ptr<VmpPlayerUIControllerPad> c = VmpPlayerUIControllerPad::make(m_host, 0);
  std::shared_ptr<AdDelegate> d = std::make_shared<AdDelegate>();
};

// Two ads in one player view keep the first ad's texts; only the countdown
// moves. The end of the block removes the layer and goes back to stage 1.
TEST_F(PlayerUIAdsTest, PrerollLayer) {
  auto player = std::make_shared<pui::View>(pui::Rect{0, 0, 10, 10});
  c->preAdvtBeganWithIndex(0, player, 30, preroll("看看", "0,0.5,1,1"));
  ASSERT_TRUE(c->preAdvtPanel());
  EXPECT_EQ(c->uiStage(), 2);
  EXPECT_EQ(player->superview(), c->view());
  c->preAdvtBeganWithIndex(1, player, 15, preroll("别的", "0,0,1,1"));
  EXPECT_EQ(c->preAdvtPanel()->view()->detailLabel->text(), "看看");
  EXPECT_EQ(c->preAdvtPanel()->view()->clickArea(), "0,0.5,1,1");
  c->preAdvtRemainingTime(14);
  EXPECT_EQ(c->preAdvtPanel()->view()->countDownLabel->text(), "14");
  c->preAdvtPanel()->view()->detailView->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(d->calls, std::vector<std::string>{"preClicked"});
  c->playAdvtFinished();
  EXPECT_FALSE(c->preAdvtPanel());
  EXPECT_EQ(player->superview(), nullptr);
  EXPECT_EQ(c->uiStage(), 1);
}

// A side panel opened before the pre-roll starts is out of reach while the ad
// plays (the whole panel is hidden: nothing is offered over an ad) and is
// open again, as the person left it, once the film plays.
TEST_F(PlayerUIAdsTest, AnOpenSidePanelOutlivesThePreroll) {
  struct Side : VmpPlayerSidePanel {
    using VmpPlayerSidePanel::VmpPlayerSidePanel;
    bool canShowed() const override { return true; }
  };
  auto& factory = VmpPlayerBigPanelView::sideFactory();
  const auto saved = factory;
  factory = [](long, VmpPlayerBigPanelView::Side,
               const pui::Rect& frame) -> std::shared_ptr<VmpPlayerSidePanel> {
    return std::make_shared<Side>(frame);
  };
  auto host = std::make_shared<pui::ViewController>();
  auto player = VmpPlayerUIControllerPad::make(host, 0);
  factory = saved;
  host->view()->add_subview(player->view());
  player->setDelegate(d);
  player->setShowSmallView(false, 0);
  const auto big = player->panelView()->bigPanelView();
  ASSERT_TRUE(big->downloadView);
  big->showDialog(big->downloadView.get());
  ASSERT_FALSE(big->downloadView->hidden());

  player->preAdvtBeganWithIndex(0, std::make_shared<pui::View>(pui::Rect{}), 15, preroll("", ""));
  EXPECT_TRUE(player->panelView()->hidden());
  player->preAdvtRemainingTime(1);
  player->preAdvtPlayEnd(0);
  player->playAdvtFinished();
  player->mediaPlayBufferEnd(true);
  EXPECT_EQ(player->uiStage(), 3);
  EXPECT_FALSE(player->panelView()->hidden());
  EXPECT_FALSE(big->downloadView->hidden());
  EXPECT_TRUE(big->downloadBtn->selected());
}

// An in-player page from a pre-roll resumes the ad when it closes; one from
// a pause ad does not, and opening it removes the pause ad.
TEST_F(PlayerUIAdsTest, PagesAndPauseAds) {
  auto pause = std::make_shared<VmpPauseAdInfo>();
  pause->material = "http://pictures/none.jpg";
  c->mediaPlayBufferEnd(true);
  c->showPauseAdvt(nullptr);
  EXPECT_TRUE(d->calls.empty()) << "nothing shown, nothing closed";
  c->showPauseAdvt(pause);
  ASSERT_TRUE(c->pauseAdvtView());
  EXPECT_TRUE(c->openWeb("ads.example/page", 4));
  EXPECT_FALSE(c->pauseAdvtView());
  ASSERT_TRUE(c->advtEmbeddedPage());
  EXPECT_EQ(c->advtEmbeddedPage()->webUrl(), std::optional<std::string>("http://ads.example/page"));
  c->advtEmbeddedPage()->hideAdvertEmbeddedPageWithAnimation(true);
  advance(1);
  EXPECT_EQ(d->calls, (std::vector<std::string>{"removeObservers", "pauseClosed", "addObservers"}));
  EXPECT_FALSE(c->advtEmbeddedPage());
  EXPECT_FALSE(c->openWeb("ads.example/page", 2));

  d->calls.clear();
  c->preAdvtBeganWithIndex(0, std::make_shared<pui::View>(pui::Rect{}), 5, preroll("", ""));
  EXPECT_TRUE(c->openWeb("ads.example/page", 4));
  c->advtEmbeddedPage()->closePage();
  advance(1);
  EXPECT_EQ(d->calls, (std::vector<std::string>{"removeObservers", "play", "addObservers"}));

  // A second link opens its page over the first, which stays as it was.
  EXPECT_TRUE(c->openWeb("ads.example/one", 4));
  const auto first = c->advtEmbeddedPage();
  EXPECT_TRUE(c->openWeb("ads.example/two", 4));
  EXPECT_NE(c->advtEmbeddedPage(), first);
  EXPECT_TRUE(first->superview());
  EXPECT_FALSE(first->hidden());
}

// A pause ad goes when the film plays again, whatever resumed it, and when
// the next play starts (an episode chosen while paused); a switch between
// full and small screen leaves it and leaves the panel as it was.
TEST_F(PlayerUIAdsTest, PauseAdGoesOnPlayAndOnTheNextStartButNotOnASizeSwitch) {
  auto pause = std::make_shared<VmpPauseAdInfo>();
  pause->material = "http://pictures/none.jpg";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"played", [&] { c->mediaPlayed(); }},
      {"next start", [&] {
         VmpPlayerInfo next;
         next.isFirstPlay = true;
         next.title = "第2集";
         c->startPlayMediaTaskInit(next);
       }}};
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    c->mediaPlayBufferEnd(true);
    c->mediaPaused();
    c->showPauseAdvt(pause);
    ASSERT_TRUE(c->pauseAdvtView());
    c->showPanelView(false, false);
    c->setShowSmallView(true, 0);
    c->setShowSmallView(false, 0);
    EXPECT_TRUE(c->pauseAdvtView());
    EXPECT_FALSE(c->panelView()->isPanelViewShowing());
    d->calls.clear();
    event();
    EXPECT_FALSE(c->pauseAdvtView());
    EXPECT_EQ(d->calls, std::vector<std::string>{"pauseClosed"});
  }
}

// The ad network's native pause ad: the network's SDK loads the entry's ad,
// its picture shows at the pause ad's size; the showing and the press reach
// the entry's monitors and the network, the press opens the network's page
// (movie observers off while it shows) and hides the ad; resuming the film
// removes it. An entry the network has no ad for shows nothing.
TEST_F(PlayerUIAdsTest, NetworkNativePauseAd) {
  using platform::adsdk::AdNetwork;
  std::vector<std::string> asked, monitors;
  const std::map<std::string, std::string> answers{
      {"http://sdk/sdk/nativead/p1?app=k1&count=1",
       R"({"ads":[{"img":"http://m/p.png","landing":"http://m/l.html"}]})"},
      {"http://m/l.html", "<html><title>landing</title></html>"}};
  AdNetwork::configure(
      "http://sdk/", [&](const std::string& url, pui::ImageDownloader::FetchDone done) {
        asked.push_back(url);
        const auto it = answers.find(url);
        done(it == answers.end() ? std::nullopt : std::optional<std::string>(it->second), "");
      });
  pui::ImageDownloader::shared().reset();
  pui::ImageDownloader::shared().setFetcher(
      [](const std::string&, pui::ImageDownloader::FetchDone done) {
        done(pui::Image::filled(1000, 500, pui::Color::white()).png_data(), "");
      });
  VmpAdReportCenter::setDirectSender(
      [&](const std::string& url, const std::optional<platform::foundation::Dictionary>&) {
        monitors.push_back(url);
      });
  auto window = pui::Window::make();
  window->set_root_view_controller(m_host);
  window->make_key_and_visible();
  auto entry = [](const char* placement) {
    auto info = std::make_shared<VmpTencentPauseAdInfo>();
    info->appKey = "k1";
    info->placementId = placement;
    info->monitor = std::make_shared<VmpAdMonitor>();
    auto view = std::make_shared<VmpAdViewMonitor>();
    view->point = platform::foundation::Value(0);
    view->url = "http://r/view";
    view->provider = "general";
    info->monitor->viewMonitors = std::vector<std::shared_ptr<VmpAdViewMonitor>>{view};
    auto click = std::make_shared<VmpAdClickMonitor>();
    click->url = "http://r/click";
    click->provider = "general";
    info->monitor->clickMonitors = std::vector<std::shared_ptr<VmpAdClickMonitor>>{click};
    return info;
  };

  c->showTencentPauseAdvt(entry("p1"));
  pump();
  const auto native = c->nativePauseAd();
  ASSERT_TRUE(native && native->view());
  const auto view = native->view();
  EXPECT_EQ(view->superview(), c->view());
  EXPECT_FALSE(view->hidden());
  EXPECT_EQ(view->advtView()->frame().size, (pui::Size{440, 220}));
  EXPECT_EQ(monitors, std::vector<std::string>{"http://r/view"});
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "http://sdk/sdk/report/nativeshow/p1"), 1);

  view->advtViewBtn()->send_actions(pui::ControlEvent::kTouchUpInside);
  pump();
  EXPECT_EQ(monitors, (std::vector<std::string>{"http://r/view", "http://r/click"}));
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "http://sdk/sdk/report/nativeclick/p1"), 1);
  EXPECT_TRUE(view->hidden());
  auto page = m_host->presented_view_controller();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->class_name(), "NativeAdLandingPage");
  EXPECT_EQ(d->calls, std::vector<std::string>{"removeObservers"})
      << "the own pause ad's events are not sent";
  // Resuming the film drops the ad; the page still closes and the
  // observers come back.
  c->mediaPlayed();
  EXPECT_FALSE(native->view());
  EXPECT_EQ(view->superview(), nullptr);
  ASSERT_TRUE(page->is_view_loaded());
  pump();
  const auto named = [&](const std::string& id) -> std::shared_ptr<pui::View> {
    for (const auto& sub : page->view()->subviews()) {
      if (sub->identifier() == id) return sub;
    }
    return nullptr;
  };
  const auto title = std::dynamic_pointer_cast<pui::Label>(named("nativeAdPageTitle"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "landing") << "the page's title once loaded";
  const auto close = std::dynamic_pointer_cast<pui::Control>(named("nativeAdPageClose"));
  ASSERT_TRUE(close);
  close->send_actions(pui::ControlEvent::kTouchUpInside);
  advance(1);
  EXPECT_FALSE(m_host->presented_view_controller());
  EXPECT_EQ(d->calls, (std::vector<std::string>{"removeObservers", "addObservers"}));

  // No ad for the placement: the view goes.
  c->showTencentPauseAdvt(entry("p2"));
  ASSERT_TRUE(native->view());
  pump();
  EXPECT_FALSE(native->view());
  EXPECT_EQ(monitors.size(), 2u);

  AdNetwork::reset();
  pui::ImageDownloader::shared().reset();
  VmpAdReportCenter::setDirectSender(nullptr);
}

} // namespace player_ui_controller_ads_test
