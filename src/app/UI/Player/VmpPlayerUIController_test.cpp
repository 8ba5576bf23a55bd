#include "app/UI/Player/VmpPlayerUIControllerPad.h"

#include <gtest/gtest.h>

#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace player_ui_controller_test {

using namespace vmp_test;

// What the player screen sends back to the play manager.
struct RecordingDelegate : VmpPlayUICallBackProtocol {
  std::vector<std::string> calls;
  double seekFrom = -1, seekTo = -1;
  std::string clarity;
  void ui_retryPlay() override { calls.push_back("retry"); }
  void ui_3GPlay() override { calls.push_back("3g"); }
  void ui_preAdvtClicked() override {}
  void ui_pauseAdvtLoaded(bool) override {}
  void ui_pauseAdvtClicked() override {}
  void ui_pauseAdvtClosed() override {}
  void ui_taobaoPauseAdvtLoaded(bool) override {}
  void ui_taobaoPauseAdvtClicked() override {}
  void ui_pause() override { calls.push_back("pause"); }
  void ui_play() override { calls.push_back("play"); }
  void ui_seek(double from, double, double to) override {
    calls.push_back("seek");
    seekFrom = from;
    seekTo = to;
  }
  void ui_bitRateChanged(const std::string& name) override { clarity = name; }
  void ui_playerScaleChanged(bool) override {}
  void ui_stopPlay() override { calls.push_back("stop"); }
  void ui_playPrev() override {}
  void ui_playNext() override { calls.push_back("next"); }
  std::vector<std::shared_ptr<VmpTaskEntity>> ui_selectEposides() override { return {}; }
  void ui_addMovieObservers() override {}
  void ui_removeMovieObservers() override {}
};

class PlayerUIControllerTest : public PlayTaskTest {
protected:
  PlayerUIControllerTest() {
    VmpPlayManager::releaseInstance();
    VmpPlayerUIController::resetProcessState();
  }
  ~PlayerUIControllerTest() override { VmpPlayManager::releaseInstance(); }

  // A player screen of `type`, full screen, playing a 3000 s media that has
  // buffered once.
  std::shared_ptr<VmpPlayerUIControllerPad> playing(long type, double duration = 3000) {
    auto c = VmpPlayerUIControllerPad::make(m_host, type);
    c->setDelegate(m_delegate);
    c->setShowSmallView(false, 0);
    VmpPlayerInfo info;
    info.isFirstPlay = true;
    info.title = "第1集";
    c->startPlayMediaTaskInit(info);
    c->setDuration(duration);
    c->mediaPlayBufferEnd(true);
    c->mediaPlayed();
    return c;
  }

  std::shared_ptr<platform::ui::ViewController> m_host =
      std::make_shared<platform::ui::ViewController>();
  std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

// The player's position reports: a jump of more than 11 s is believed on its
// third report in a row; a near report resets the count; a forced one is
// always taken.
TEST_F(PlayerUIControllerTest, PositionJumpsAreBelievedOnTheThirdReport) {
  auto c = playing(0);
  struct Step {
    double t;
    bool force;
    double shown;
  };
  const Step steps[] = {{100, true, 100},  {130, false, 100}, {130, false, 100},
                        {130, false, 130}, {135, false, 135}, {170, false, 135},
                        {140, false, 140}, {180, false, 140}, {400, true, 400}};
  for (const auto& s : steps) {
    c->setCurrentTime(s.t, s.force);
    EXPECT_EQ(c->getCurrentTime(), s.shown) << "report " << s.t;
  }
  // The slider and its time text follow what is shown.
  EXPECT_EQ(c->panelView()->bigPanelView()->timeLabel->text(), "00:06:40/00:50:00");
}

// A full-width drag over the video moves two minutes, clamped to the film.
TEST_F(PlayerUIControllerTest, DragSeekMovesTwoMinutesAWidth) {
  struct Case {
    double from, ratio, to;
  };
  for (const Case k :
       {Case{100, 1.0, 220}, Case{2950, 1.0, 3000}, Case{50, -1.0, 0}, Case{600, 0.25, 630}}) {
    auto c = playing(0);
    c->setCurrentTime(k.from, true);
    m_delegate->calls.clear();
    c->touchPlaybackProgressChanged(k.ratio);
    EXPECT_TRUE(m_delegate->calls.empty()) << "a drag under way does not seek";
    c->touchPlayBackSeek(k.ratio);
    EXPECT_EQ(m_delegate->seekFrom, k.from);
    EXPECT_EQ(m_delegate->seekTo, k.to) << k.from << " " << k.ratio;
    EXPECT_EQ(c->getCurrentTime(), k.to);
  }
}

// Until the first buffering ends nothing can be played, paused or dragged;
// afterwards everything can, except for a live channel.
TEST_F(PlayerUIControllerTest, ControlsFollowBufferingAndLive) {
  for (long type : {0L, 4L}) {
    auto c = VmpPlayerUIControllerPad::make(m_host, type);
    c->setDelegate(m_delegate);
    VmpPlayerInfo info;
    info.isFirstPlay = true;
    c->startPlayMediaTaskInit(info);
    auto& big = *c->panelView()->bigPanelView();
    EXPECT_FALSE(big.pauseBtn->enabled());
    EXPECT_FALSE(big.playerSlider->slider()->enabled());
    EXPECT_FALSE(c->touchControl()->enableLeftSwipe);
    c->mediaPlayBufferEnd(true);
    const bool on = type != 4;
    EXPECT_EQ(big.pauseBtn->enabled(), on) << type;
    EXPECT_EQ(big.playerSlider->slider()->enabled(), on) << type;
    EXPECT_EQ(c->touchControl()->enableLeftSwipe && c->touchControl()->enableDoubleTap, on) << type;
    EXPECT_EQ(c->uiStage(), 3);
  }
}

// Buffering over 10 s on a media page shows the tip once; live shows none;
// a buffering that ends earlier shows none; a screen that is gone gets no
// timer call.
TEST_F(PlayerUIControllerTest, LongBufferingTip) {
  auto tipShown = [](VmpPlayerUIController& c) {
    for (auto& v : c.indicatorView()->subviews())
      if (v->class_name() == "VmpNextEpisodePrompt") return true;
    return false;
  };
  auto media = playing(0);
  media->mediaPlayBufferBegin();
  advance(9);
  EXPECT_FALSE(tipShown(*media));
  advance(1.5);
  EXPECT_TRUE(tipShown(*media));
  EXPECT_FALSE(media->bufferTimerRunning());

  auto early = playing(0);
  early->mediaPlayBufferBegin();
  advance(5);
  early->mediaPlayBufferEnd(false);
  advance(10);
  EXPECT_FALSE(tipShown(*early));

  auto live = playing(4);
  live->mediaPlayBufferBegin();
  EXPECT_FALSE(live->bufferTimerRunning());

  auto gone = playing(1);
  gone->mediaPlayBufferBegin();
  gone.reset();
  advance(20); // nothing to call into
}

// The messages of a play's end, each with its retry going back to the
// manager; any other code only returns to stage 1. Whatever the code, the
// player is closed: the bar shows play, not pause, and it is not pressed.
TEST_F(PlayerUIControllerTest, EndMessagesAndRetry) {
  struct Case {
    int code;
    const char* text;
  };
  for (const Case k : {Case{0, VmpPlayerUIController::kTextFinished},
                       Case{1, VmpPlayerUIController::kTextNoNetwork},
                       Case{2, VmpPlayerUIController::kTextLoadFailed},
                       Case{3, VmpPlayerUIController::kTextDiskFull}, Case{7, nullptr}}) {
    auto c = playing(0);
    m_delegate->calls.clear();
    c->mediaTasksPlayEnd(k.code);
    EXPECT_EQ(c->uiStage(), 1);
    auto& big = *c->panelView()->bigPanelView();
    EXPECT_TRUE(big.pauseBtn->hidden()) << k.code;
    EXPECT_FALSE(big.playBtn->hidden()) << k.code;
    EXPECT_FALSE(big.playBtn->enabled()) << k.code;
    auto box = c->indicatorView()->messageBox();
    if (!k.text) {
      EXPECT_FALSE(box);
      continue;
    }
    ASSERT_TRUE(box) << k.code;
    EXPECT_EQ(box->text(), k.text);
    box->retryBtnClicked();
    EXPECT_FALSE(box->superview()) << "the box goes before the retry";
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"retry"});
  }
}

// The mobile-network question: the panel's title is the info's (empty for
// none, which is what the play tasks send), the message is shown either way
// and its tap is the consent.
TEST_F(PlayerUIControllerTest, MobileNetworkConsentSetsTheTitle) {
  VmpPlayerInfo info;
  info.title = "直播频道";
  for (const VmpPlayerInfo* given : std::initializer_list<const VmpPlayerInfo*>{nullptr, &info}) {
    auto c = playing(0);
    m_delegate->calls.clear();
    c->waitConfirm3GPlay(given);
    EXPECT_EQ(c->uiStage(), 1);
    EXPECT_EQ(c->panelView()->bigPanelView()->titleLabel->text(), given ? "直播频道" : "");
    auto box = c->indicatorView()->messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), VmpPlayerUIController::kText3G);
    box->retryBtnClicked();
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"3g"});
  }
}

// Small view and full screen scale both panels from where they stand, so a
// round trip comes back to the start; only the panel made for the size is
// drawn, the other stays in place at alpha 0 (no touch reaches it).
TEST_F(PlayerUIControllerTest, SwitchingSizeScalesBothPanelsAndShowsOne) {
  auto c = playing(0);
  auto big = c->panelView()->bigPanelView();
  auto small = c->panelView()->smallPanelView();
  const auto near = [](const platform::ui::AffineTransform& t, double sx, double sy) {
    return std::abs(t.a - sx) < 1e-4 && std::abs(t.d - sy) < 1e-4 && t.b == 0 && t.c == 0;
  };
  EXPECT_TRUE(near(big->transform(), 1, 1));
  EXPECT_TRUE(near(small->transform(), 1024.0 / 711, 768.0 / 400))
      << "made small, drawn at full size";
  for (int round = 0; round < 2; ++round) {
    c->setShowSmallView(true, 0);
    EXPECT_TRUE(near(big->transform(), 711.0 / 1024, 400.0 / 768));
    EXPECT_TRUE(near(small->transform(), 1, 1));
    EXPECT_EQ(big->alpha(), 0);
    EXPECT_EQ(small->alpha(), 1);
    EXPECT_FALSE(big->hidden());
    c->setShowSmallView(false, 0);
    EXPECT_TRUE(near(big->transform(), 1, 1));
    EXPECT_TRUE(near(small->transform(), 1024.0 / 711, 768.0 / 400));
    EXPECT_EQ(big->alpha(), 1);
    EXPECT_EQ(small->alpha(), 0);
    EXPECT_FALSE(small->hidden());
  }
}

// The related panel is there for the media page (type 0), the short video
// (1) and the local episodes (2), not for live (4).
TEST_F(PlayerUIControllerTest, RelatedPanelForEnterTypesZeroToTwo) {
  auto saved = VmpPlayerBigPanelView::sideFactory();
  VmpPlayerBigPanelView::sideFactory() = [](long, VmpPlayerBigPanelView::Side,
                                            const platform::ui::Rect& frame) {
    return std::make_shared<VmpPlayerSidePanel>(frame);
  };
  for (long type : {0L, 1L, 2L, 4L}) {
    auto panel = VmpPlayerBigPanelView::make({0, 0, 1024, 768}, type);
    EXPECT_EQ(panel->recommendView != nullptr, type <= 2) << type;
  }
  VmpPlayerBigPanelView::sideFactory() = saved;
}

// The panel fades out 5 s after it was last shown; a tap brings it back;
// locking hides it behind the lock screen, which the small view never shows.
TEST_F(PlayerUIControllerTest, PanelAutoHideAndLock) {
  auto c = playing(0);
  c->showPanelView(true, false);
  advance(4.9);
  EXPECT_TRUE(c->panelView()->isPanelViewShowing());
  advance(0.2);
  EXPECT_FALSE(c->panelView()->isPanelViewShowing());
  c->touchControlSingleTaped();
  EXPECT_TRUE(c->panelView()->isPanelViewShowing());

  c->lockScreenBtnClicked();
  EXPECT_TRUE(c->isLocked());
  EXPECT_FALSE(c->lockScreenView()->hidden());
  EXPECT_FALSE(c->panelView()->isPanelViewShowing());
  c->setShowSmallView(true, 0);
  EXPECT_TRUE(c->lockScreenView()->hidden());
  EXPECT_FALSE(c->panelView()->isPanelViewShowing());  // the switch leaves the panel as it was
  c->setShowSmallView(false, 0);
  EXPECT_FALSE(c->lockScreenView()->hidden());
  EXPECT_FALSE(c->panelView()->isPanelViewShowing());
  c->lockScreenBtnClicked();
  EXPECT_TRUE(c->lockScreenView()->hidden());
  EXPECT_TRUE(c->panelView()->isPanelViewShowing());
}

// The panel's dialogs are closed when a change of the panel is done, a
// fade-in as well as a fade-out.
TEST_F(PlayerUIControllerTest, ThePanelsDialogsCloseAtTheEndOfEveryFade) {
  auto c = playing(0);
  auto& big = *c->panelView()->bigPanelView();
  for (bool show : {true, false}) {
    c->showPanelView(!show, false);
    c->showPanelView(show, true);
    big.showDialog(big.settingView.get());
    ASSERT_FALSE(big.settingView->hidden());
    advance(0.3);
    EXPECT_TRUE(big.settingView->hidden()) << show;
  }
}

// The 5 s count starts again on each interaction that keeps the person at
// the controls, and stops while a slider is held or a side panel is open; a
// tap on play or pause does not count (the panel still goes 5 s after it
// was shown).
TEST_F(PlayerUIControllerTest, PanelHideTimerRestartsAndStopsOnItsEvents) {
  namespace pui = platform::ui;
  using Fire = std::function<void(VmpPlayerUIControllerPad&)>;
  auto& nc = platform::foundation::NotificationCenter::default_center();
  auto tapped = [](auto pick) {
    return [pick](VmpPlayerUIControllerPad& c) {
      pick(*c.panelView())->send_actions(pui::ControlEvent::kTouchUpInside);
    };
  };
  const struct {
    const char* event;
    Fire fire;
    bool restarts; // else: the timer stops until something starts it again
  } cases[] = {
      {"title", [](VmpPlayerUIControllerPad& c) { c.panelView()->setTitle("第2集"); }, true},
      {"play start", [](VmpPlayerUIControllerPad& c) { c.panelView()->resetUI(); }, true},
      {"manual volume",
       [&nc](VmpPlayerUIControllerPad&) { nc.post(VmpPlayerPanelView::kVolumeManualChanged); },
       true},
      {"timer begin",
       [&nc](VmpPlayerUIControllerPad&) { nc.post(VmpPlayerPanelView::kHiddenTimerBegin); }, true},
      {"zoom out", tapped([](VmpPlayerPanelView& p) { return p.bigPanelView()->zoomOutBtn; }),
       true},
      {"zoom in", tapped([](VmpPlayerPanelView& p) { return p.smallPanelView()->zoomInBtn; }),
       true},
      {"next", tapped([](VmpPlayerPanelView& p) {
         p.setNextButtonEnable(true);
         return p.bigPanelView()->forwardBtn;
       }),
       true},
      {"slider let go",
       [](VmpPlayerUIControllerPad& c) {
         auto s = c.panelView()->bigPanelView()->playerSlider->slider();
         s->send_actions(pui::ControlEvent::kTouchDown);
         s->send_actions(pui::ControlEvent::kTouchUpInside);
       },
       true},
      {"slider held",
       [](VmpPlayerUIControllerPad& c) {
         c.panelView()->bigPanelView()->playerSlider->slider()->send_actions(
             pui::ControlEvent::kTouchDown);
       },
       false},
      {"timer stop",
       [&nc](VmpPlayerUIControllerPad&) { nc.post(VmpPlayerPanelView::kHiddenTimerStop); }, false},
      {"exit", [](VmpPlayerUIControllerPad& c) { c.panelView()->prepareExit(); }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.event);
    auto c = playing(0);
    c->showPanelView(true, false);
    advance(4);
    k.fire(*c);
    advance(4.9);
    EXPECT_TRUE(c->panelView()->isPanelViewShowing()) << "shown 8.9 s after it was shown";
    advance(0.2);
    EXPECT_NE(c->panelView()->isPanelViewShowing(), k.restarts)
        << (k.restarts ? "hidden 5 s after the event" : "kept while stopped");
  }
  auto c = playing(0);
  c->showPanelView(true, false);
  advance(4);
  c->panelView()->bigPanelView()->pauseBtn->send_actions(pui::ControlEvent::kTouchUpInside);
  advance(1.1);
  EXPECT_FALSE(c->panelView()->isPanelViewShowing()) << "play and pause leave the count alone";
}

// A length not known yet (0) keeps every slider and text at the start.
TEST_F(PlayerUIControllerTest, UnknownDurationKeepsProgressAtZero) {
  auto c = playing(0, 0);
  c->setCurrentTime(42, true);
  c->setPlayableDuration(60);
  auto slider = c->panelView()->bigPanelView()->playerSlider->slider();
  EXPECT_EQ(slider->value(), 0);
  EXPECT_EQ(slider->valueCache(), 0);
  EXPECT_EQ(c->panelView()->bigPanelView()->timeLabel->text(), "00:00:00/00:00:00");
  c->setDuration(-5);
  EXPECT_EQ(c->getDuration(), 0);
}

// The time text keeps its font whatever it says: "HelveticaNeue" 10 in the
// small view, where "hh:mm:ss/hh:mm:ss" fits its 90 points whole, and 14 in
// full screen.
TEST_F(PlayerUIControllerTest, TimeTextKeepsItsFontAndTheSmallOneShowsTheTotalWhole) {
  auto c = playing(0);
  c->setDuration(5025);
  c->setCurrentTime(3723, true);
  const auto* small = c->panelView()->smallPanelView()->playerSlider.get();
  std::shared_ptr<platform::ui::Label> label;
  for (const auto& v : small->subviews())
    if (auto l = std::dynamic_pointer_cast<platform::ui::Label>(v)) label = l;
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "01:02:03/01:23:45");
  const auto layout = label->layout_for_width(label->bounds().size.width);
  ASSERT_EQ(layout.lines().size(), 1u);
  EXPECT_EQ(layout.lines()[0].text, "01:02:03/01:23:45") << "drawn whole, not cut";
  EXPECT_EQ(label->font().size(), 10);
  EXPECT_EQ(label->font().family(), "HelveticaNeue");
  const auto& big = *c->panelView()->bigPanelView()->timeLabel;
  EXPECT_EQ(big.text(), "01:02:03/01:23:45");
  EXPECT_EQ(big.font().size(), 14);
  // A text too long for the small label is not drawn smaller.
  c->setDuration(400000);
  c->setCurrentTime(399000, true);
  EXPECT_EQ(label->text(), "110:50:00/111:06:40");
  EXPECT_EQ(label->font().size(), 10);
}

// Picking another clarity from the list tells the manager its name; the
// current one changes nothing.
TEST_F(PlayerUIControllerTest, ClarityList) {
  auto c = playing(0);
  VmpPlayerInfo info;
  info.bitrateList = {"标清", "高清", "超清"};
  info.curBitrate = "高清";
  info.isPlayNext = true;
  c->playMedia(info);
  auto& big = *c->panelView()->bigPanelView();
  ASSERT_TRUE(big.bitRateView);
  EXPECT_EQ(big.bitRateView->frame().size.height, 150);
  EXPECT_TRUE(big.forwardBtn->enabled());
  EXPECT_EQ(big.bitRateBtn->title(platform::ui::ControlState::kNormal), "高清");
  // Its arrow sits right of the title (the picture's inset of 53 leaves it
  // 17 points at the button's right end), not over it.
  EXPECT_EQ(big.bitRateBtn->image_rect().origin.x, 53);
  EXPECT_LE(big.bitRateBtn->title_rect().max_x(), 55);
  EXPECT_GE(big.bitRateBtn->title_rect().origin.x, 10);
  big.showDialog(big.bitRateView.get());
  EXPECT_FALSE(big.bitRateView->hidden());
  big.bitRateView->bitRateButtonClicked(1);
  EXPECT_TRUE(big.bitRateView->hidden());
  EXPECT_EQ(m_delegate->clarity, "");
  big.bitRateView->bitRateButtonClicked(2);
  EXPECT_EQ(m_delegate->clarity, "超清");
  EXPECT_EQ(big.bitRateBtn->title(platform::ui::ControlState::kNormal), "超清");
  // A single clarity builds no list.
  info.bitrateList = {"标清"};
  c->playMedia(info);
  EXPECT_FALSE(big.bitRateView);
  EXPECT_FALSE(big.bitRateBtn->enabled());
}

// The clarity list opened late in the panel's 5 s stays, with the panel,
// until the person picks: the pick reaches the manager and the panel fades
// 5 s after it. Closed by its button, the count starts again as well.
TEST_F(PlayerUIControllerTest, ClarityListOpenKeepsThePanelUntilAPick) {
  namespace pui = platform::ui;
  auto c = playing(0);
  VmpPlayerInfo info;
  info.bitrateList = {"标清", "高清"};
  info.curBitrate = "高清";
  c->playMedia(info);
  auto& big = *c->panelView()->bigPanelView();
  for (bool pick : {true, false}) {
    SCOPED_TRACE(pick ? "picked" : "closed by its button");
    c->showPanelView(true, false);
    advance(4);
    big.bitRateBtn->send_actions(pui::ControlEvent::kTouchUpInside);
    ASSERT_FALSE(big.bitRateView->hidden());
    advance(6);
    EXPECT_TRUE(c->panelView()->isPanelViewShowing());
    ASSERT_FALSE(big.bitRateView->hidden()) << "the list closed before the person picked";
    if (pick)
      big.bitRateView->bitRateButtonClicked(0);
    else
      big.bitRateBtn->send_actions(pui::ControlEvent::kTouchUpInside);
    EXPECT_TRUE(big.bitRateView->hidden());
    advance(4.9);
    EXPECT_TRUE(c->panelView()->isPanelViewShowing());
    advance(0.2);
    EXPECT_FALSE(c->panelView()->isPanelViewShowing());
  }
  EXPECT_EQ(m_delegate->clarity, "标清");
  EXPECT_EQ(big.bitRateBtn->title(pui::ControlState::kNormal), "标清");
}

// The small widgets' rules that the screens lean on.
TEST(PlayerWidgets, StackSliderAndTimeTexts) {
  auto row = std::make_shared<VmpStackLayout>(platform::ui::Rect{500, 0, 300, 46});
  row->isAlignTail = true;
  row->isAutoResize = true;
  row->margin = 35;
  auto a = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 40, 46});
  auto b = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 60, 46});
  row->addChild(a);
  row->addChild(b);
  EXPECT_EQ(row->frame().size.width, 170);
  EXPECT_EQ(row->frame().origin.x, 630) << "the right edge stays";
  EXPECT_EQ(a->frame().origin.x, 95);
  EXPECT_EQ(b->frame().origin.x, 35);
  row->insertChild(b, -5);
  EXPECT_EQ(row->children().front(), b);

  auto slider = VmpSlider::make({0, 0, 200, 30}, "pui_sliderblock", "pui_sliderblock_press", false,
                                {0, 10, 0, 10}, true);
  int events = 0;
  slider->add_action(platform::ui::ControlEvent::kValueChanged,
                     [&](platform::ui::Control&) { ++events; });
  slider->setValue(150);
  EXPECT_EQ(slider->value(), 100);
  slider->setValue(100);
  EXPECT_EQ(events, 1);

  for (auto [t, text] :
       {std::pair{0.0, "00:00:00"}, {59.9, "00:00:59"}, {3600.0, "01:00:00"}, {3725.9, "01:02:05"}})
    EXPECT_EQ(VmpPlayerTimeText(t), text);
  for (auto [kb, text] :
       {std::pair{-1.0f, ""}, {999.6f, "1000KB/s"}, {1000.0f, "1.0MB/s"}, {1536.0f, "1.5MB/s"}})
    EXPECT_EQ(VmpPlayerUIIndicatorView::speedText(kb), text);
}

} // namespace player_ui_controller_test
