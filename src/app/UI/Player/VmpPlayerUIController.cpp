/*
 * Builds the stack of views around the video and turns the play tasks' reports into changes of
 * stage, panel, indicator and allowed gestures. Control comes in from two sides: the play tasks
 * call the reporting methods, and taps, drags and buttons arrive as callbacks that are passed on
 * to the weakly held delegate. The stage number ties them together: setPlayerStage alone writes
 * it, and gestures, lock view and guidance read it to decide whether they apply. setUp has to run
 * first, on an object already owned by a shared_ptr, because the other methods use the views it
 * creates without checking them.
 */
#include "app/UI/Player/VmpPlayerUIController.h"

#include "app/UI/Player/VmpPlayManager.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Animator.h"
#include "platform/ui/DeviceDisplay.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pui = platform::ui;
namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

// Process-wide, as the player has always kept them.
int g_ignoredJumps = 0;
// Recorded from m_isPlaying when a player page has disappeared and read when one is about to
// appear. It is shared by all controllers in the process, so the last disappearance counts.
bool g_playingWhenDisappeared = false;
// Keeps the guidance to one showing per run, whatever the stored defaults return.
bool g_guidanceShownThisRun = false;

// A dark grey, 38 / 255 or about 0.15 of full white, used for the root view and for the window
// behind it in full screen.
const pui::Color kPlayerBackground = pui::Color::white(38 / 255.0);

void setWindowBackground(const pui::Color& c) {
  if (auto w = pui::Window::key_window()) w->set_background_color(c);
}

// A missing key and a value that is not a string both come back as an empty string, so the caller
// cannot tell them apart.
std::string stringOf(const pf::Dictionary& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  const std::string* s = it->second.if_string();
  return s ? *s : std::string();
}

} // namespace

void VmpPlayerUIController::resetProcessState() {
  g_ignoredJumps = 0;
  g_playingWhenDisappeared = false;
  g_guidanceShownThisRun = false;
}

// The raw pointer names the owner here because shared_from_this no longer works once destruction
// has begun.
VmpPlayerUIController::~VmpPlayerUIController() {
  pf::NotificationCenter::default_center().remove_observer(this);
  if (m_bufferTimer) m_bufferTimer->invalidate();
}

// The order matters. loadFrame fills the frames that loadUI builds from, and the enter type and
// small-view flag must be set before loadUI hands them to the panel. Registration with the play
// manager comes after loadUI, so a call from there finds the views in place.
void VmpPlayerUIController::setUp(std::weak_ptr<pui::ViewController> host, long enterType) {
  loadFrame();
  m_needSmallView = enterType == 0 || enterType == 1 || enterType == 4;
  m_enterType = enterType;
  m_viewController = std::move(host);
  loadUI();
  VmpPlayManager::sharedInstance()->setPlayerUIdelegate(shared_from_this());
  auto& nc = pf::NotificationCenter::default_center();
  std::weak_ptr<VmpPlayerUIController> weak = shared_from_this();
  // Type-erased and weak, so being registered as an observer does not keep the controller alive.
  std::weak_ptr<const void> owner = std::shared_ptr<const void>(shared_from_this());
  // Coming back to the foreground matters only while content plays. An unlocked player gets its
  // panel back without animation; a locked one shows just the lock view, so the panel stays out of
  // reach.
  nc.add_observer(owner, pf::Application::kWillEnterForegroundNotification, [weak](const pf::Notification&) {
    auto me = weak.lock();
    if (!me || me->m_uiStage != 3) return;
    if (!me->m_isLock)
      me->showPanelView(true, false);
    else
      me->m_lockScreenView->setLockHidden(false);
  });
  // The three ids go to the subclass, which decides what to open; an absent one arrives as an
  // empty string.
  nc.add_observer(owner, kLocalListNotification, [weak](const pf::Notification& n) {
    if (auto me = weak.lock())
      me->enterMediaPageWithMediaID(stringOf(n.user_info, kLocalListMid), stringOf(n.user_info, kLocalListMType),
                                    stringOf(n.user_info, kLocalListChannelId));
  });
}

void VmpPlayerUIController::loadUI() {
  std::weak_ptr<VmpPlayerUIController> weak = shared_from_this();
  m_rootView = std::make_shared<pui::View>(m_rootBigFrame);
  m_rootView->set_identifier("playerRoot");
  m_rootView->set_background_color(kPlayerBackground);
  m_rootView->set_clips_to_bounds(true);

  // The order of the add_subview calls is the stacking order: gesture layer lowest, then
  // indicator, seek overlay, panel and lock view on top. Movie and ad players are later inserted
  // at index 0, below them all, and insertAboveTouchLayer depends on the gesture layer's place.
  m_touchControl = VmpPlayerTouchControl::make(kBigBounds);
  m_touchControl->setDelegate(std::weak_ptr<VmpPlayerTouchControlDelegate>(shared_from_this()));
  m_rootView->add_subview(m_touchControl);
  m_UIIndicatorView = VmpPlayerUIIndicatorView::make(kBigBounds);
  m_rootView->add_subview(m_UIIndicatorView);
  m_touchOverlay = VmpFFandREWView::make(kBigBounds);
  m_rootView->add_subview(m_touchOverlay);

  m_panelView = VmpPlayerPanelView::make(m_enterType, kBigBounds, {0, 0, VmpPlayerUITool::kSmallWidth,
                                                                   VmpPlayerUITool::kSmallHeight});
  m_panelView->setDelegate(std::weak_ptr<VmpPlayerPanelViewDelegate>(shared_from_this()));
  // Wraps a method in a closure that holds the controller weakly. A strong capture would make a
  // cycle, since the controller owns the panel and the panel keeps the closure.
  auto act = [weak](void (VmpPlayerUIController::*method)()) {
    return [weak, method] {
      if (auto me = weak.lock()) ((*me).*method)();
    };
  };
  m_panelView->addBackTarget(act(&VmpPlayerUIController::backbuttonPressed));
  m_panelView->addZoomOutButtonTarget(act(&VmpPlayerUIController::zoomOutBtnClicked));
  m_panelView->addZoomInButtonTarget(act(&VmpPlayerUIController::zoomInBtnClicked));
  m_panelView->addDurationChangedTarget([weak](VmpSlider& s) {
    if (auto me = weak.lock()) me->sliderMovedEnd(s);
  });
  // Play and pause are only requested here. m_isPlaying follows later, when mediaPlayed or
  // mediaPaused reports what happened.
  m_panelView->addPlayTarget([weak] {
    if (auto me = weak.lock())
      if (auto d = me->delegate()) d->ui_play();
  });
  m_panelView->addPauseTarget([weak] {
    if (auto me = weak.lock())
      if (auto d = me->delegate()) d->ui_pause();
  });
  m_panelView->addNextEpisodeTarget([weak] {
    if (auto me = weak.lock())
      if (auto d = me->delegate()) d->ui_playNext();
  });
  // Zooming is offered just to the enter types that have a small player: 0, 1 and 4.
  m_panelView->setZoomBtnEnable(m_needSmallView);
  m_rootView->add_subview(m_panelView);
  m_panelView->setCurShowSmallView(false);

  m_lockScreenView = VmpLockScreenView::make(kBigBounds, {46, 46});
  m_lockScreenView->addLockTarget(act(&VmpPlayerUIController::lockScreenBtnClicked));
  m_lockScreenView->set_hidden(true);
  m_rootView->add_subview(m_lockScreenView);

  // The stage starts at 0, so this counts as a change and hands stage 1 to the panel and the
  // gesture layer. Both must exist by now.
  setPlayerStage(1);
  m_UIIndicatorView->showFirstBuffingWithLocal(true);
}

// ---- stages, lock, guidance

void VmpPlayerUIController::setPlayerStage(long stage) {
  // Setting the current stage again does nothing, so callers may report a stage without checking
  // it first.
  if (stage == m_uiStage) return;
  if (stage == 2) {
    m_lockScreenView->setLockHidden(true);
    VmpPlayerUITool::setStatusBarHidden(false);
    m_panelView->set_hidden(true);
  } else if (m_uiStage == 2 && stage == 1) {
    // The panel hidden for stage 2 is brought back only by a step from 2 to 1, which is the step
    // playAdvtFinished takes. The status bar is then hidden only if the player fills the screen
    // and the panel is not showing.
    if (!m_isLock) m_lockScreenView->setLockHidden(true);
    VmpPlayerUITool::setStatusBarHidden(isFullScreen() && !m_panelView->isPanelViewShowing());
    m_panelView->set_hidden(false);
  }
  // Must be stored before updateGuidanceView below, which reads it.
  m_uiStage = stage;
  m_panelView->setUiStage(stage);
  m_touchControl->setUIStage(stage);
  updateGuidanceView();
}

// Returns true only when the guidance view has just been created. The version is saved at the
// moment of showing, so the picture appears once per value of kGuidanceVersion, and a new value
// shows it again. Leaving full screen or stage 3 takes the view away.
bool VmpPlayerUIController::updateGuidanceView() {
  if (isFullScreen() && m_uiStage == 3) {
    auto& defaults = pf::UserDefaults::standard();
    if (!g_guidanceShownThisRun && defaults.string_for_key(kGuidanceKey) != std::string(kGuidanceVersion)) {
      g_guidanceShownThisRun = true;
      defaults.set(kGuidanceKey, kGuidanceVersion);
      m_guidanceView = VmpGuidanceView::make(kBigBounds);
      m_rootView->add_subview(m_guidanceView);
      return true;
    }
    return false;
  }
  if (m_guidanceView) m_guidanceView->remove_from_superview(), m_guidanceView.reset();
  return false;
}

void VmpPlayerUIController::lockScreenBtnClicked() {
  m_isLock = !m_isLock;
  updateLockView();
}

// Lock view and panel are opposites here. Locked, in full screen and at stage 3, the lock view
// shows and the panel hides; with any of the conditions unmet, the lock view hides and the panel
// shows.
void VmpPlayerUIController::updateLockView() {
  const bool visible = m_isLock && (m_uiStage == 1 || m_uiStage == 3) && isFullScreen();
  m_lockScreenView->setLockHidden(!visible);
  m_panelView->showPanelView(!visible, false);
}

void VmpPlayerUIController::showPanelView(bool show, bool animated) { m_panelView->showPanelView(show, animated); }

// The status bar goes with the panel, except during a pre-roll ad, for which setPlayerStage has
// already made it visible.
void VmpPlayerUIController::panelViewHided(bool hidden) {
  if (m_uiStage != 2) VmpPlayerUITool::setStatusBarHidden(hidden);
}

// ---- PlayUIOperations

void VmpPlayerUIController::startPlayMediaTaskInit(const VmpPlayerInfo& info) {
  // A first play clears what the previous one left: ad views, seek overlay, speed text and panel
  // state. Later calls for the same play keep the stage and the position.
  if (info.isFirstPlay) {
    removePreAdvtViews();
    m_touchOverlay->hideMaskView();
    m_UIIndicatorView->set_hidden(true);
    m_UIIndicatorView->setBuffingSpeedKB(-1.0f);
    hidePauseAdvt();
    m_panelView->resetUI();
    m_panelView->setNextButtonEnable(false);
  }
  // True is the state mediaPlayed sets, so a live channel looks as if it is playing from the
  // start.
  m_panelView->showPlayNotPause(m_enterType == 4);
  m_panelView->setTitle(info.title);
  if (m_enterType == 4) {
    m_UIIndicatorView->setTitle("正在缓冲");
  } else if (info.initPlayTime > 0.2) {
    m_UIIndicatorView->setTitle("正在跳转到上次观看位置");
  } else {
    m_UIIndicatorView->setTitle("即将播放 " + info.title);
  }
  m_isLoaclMedia = info.isLocalMedia;
  if (info.isFirstPlay) {
    m_UIIndicatorView->showFirstBuffingWithLocal(m_isLoaclMedia);
    m_UIIndicatorView->startAnimation();
    setPlayerStage(1);
    // Forced, because the old position may be far away. Going from 600 to 0 would otherwise be
    // taken for a doubtful jump and dropped.
    setCurrentTime(info.initPlayTime, true);
  } else {
    m_UIIndicatorView->showBuffingWithLocal(m_isLoaclMedia);
  }
  // Controls and seek gestures stay off until mediaPlayBufferEnd turns them on through
  // setPlayControlsEnabled.
  m_panelView->setPlayPauseEnable(false);
  m_panelView->setSliderEnable(false);
  m_touchControl->enableDoubleTap = false;
  m_touchControl->enableLeftSwipe = m_touchControl->enableRightSwipe = false;
}

void VmpPlayerUIController::playMedia(const VmpPlayerInfo& info) {
  // With neither a list nor a current bit rate, no bit rate view is created and no target is
  // added.
  if (!info.bitrateList.empty() || !info.curBitrate.empty()) {
    m_panelView->createBitRateViewWith(info.bitrateList, info.curBitrate);
    std::weak_ptr<VmpPlayerUIController> weak = shared_from_this();
    m_panelView->addBitRateChangedTarget([weak] {
      if (auto me = weak.lock()) me->bitRateChanged();
    });
  }
  m_panelView->setNextButtonEnable(info.isPlayNext);
}

void VmpPlayerUIController::setMediaPlayer(std::shared_ptr<pui::View> view) {
  // Checked before the comparison below, so a null view reaches prepareExit even when no movie
  // view was set.
  if (!view) m_panelView->prepareExit();
  if (view == m_playerView) return;
  if (m_playerView) m_playerView->remove_from_superview();
  m_playerView = std::move(view);
  if (!m_playerView) return;
  if (m_playerView->identifier().empty()) m_playerView->set_identifier(kMovieIdentifier);
  // The frame fits the root as it is now; the flexible mask lets the movie follow when
  // setShowSmallView resizes the root.
  m_playerView->set_frame(m_rootView->bounds());
  m_playerView->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
  m_rootView->insert_subview(m_playerView, 0);
}

// Playback waits for the user: the message's callback is what calls ui_3GPlay. Without info the
// title is emptied.
void VmpPlayerUIController::waitConfirm3GPlay(const VmpPlayerInfo* info) {
  m_panelView->setTitle(info ? info->title : std::string());
  showMessage(kText3G, &VmpPlayUICallBackProtocol::ui_3GPlay);
}

// Only play/pause and the double tap are switched off. Slider and swipes keep their state, so the
// user can still seek out of a stalled spot.
void VmpPlayerUIController::mediaPlayBufferBegin() {
  m_UIIndicatorView->showBuffingWithLocal(m_isLoaclMedia);
  m_panelView->setPlayPauseEnable(false);
  m_touchControl->enableDoubleTap = false;
  startBufferTimer();
}

void VmpPlayerUIController::mediaPlayBufferEnd(bool firstBuffer) {
  m_UIIndicatorView->set_hidden(true);
  setPlayerStage(3);
  if (firstBuffer) {
    // setPlayerStage returns early when the stage was already 3, so the first buffer asks for the
    // guidance itself.
    updateGuidanceView();
    if (m_enterType == 2) pf::NotificationCenter::default_center().post(kRequestMediaEpisode);
  }
  // A live channel keeps play/pause, slider, double tap and seek swipes disabled even while it
  // plays.
  setPlayControlsEnabled(m_enterType != 4);
  stopBufferTimer();
}

void VmpPlayerUIController::setPlayControlsEnabled(bool enabled) {
  m_panelView->setPlayPauseEnable(enabled);
  m_panelView->setSliderEnable(enabled);
  m_touchControl->enableDoubleTap = enabled;
  m_touchControl->enableLeftSwipe = m_touchControl->enableRightSwipe = enabled;
}

void VmpPlayerUIController::mediaPlayed() {
  m_isPlaying = true;
  m_panelView->showPlayNotPause(true);
  // hidePauseAdvt covers the player's own pause ad and the partner's; the native one has its own
  // controller and needs the separate call.
  hidePauseAdvt();
  removeNativePauseAdvt();
}

void VmpPlayerUIController::mediaPaused() {
  m_isPlaying = false;
  m_panelView->showPlayNotPause(false);
}

void VmpPlayerUIController::mediaPlayableDataLack() { m_UIIndicatorView->showDataLackPrompt(); }

void VmpPlayerUIController::playerDataInvalide() {
  showMessage(kTextLoadFailed, &VmpPlayUICallBackProtocol::ui_retryPlay);
}

void VmpPlayerUIController::mediaTasksPlayEnd(int code) {
  // The play is over and its player closed: the bar showed the pause button
  // of a film that had ended, and a tap on it did nothing. It shows play,
  // not to be pressed; the message's button plays again.
  m_isPlaying = false;
  m_panelView->showPlayNotPause(false);
  m_panelView->setPlayPauseEnable(false);
  switch (code) {
  case 0:
    showMessage(kTextFinished, &VmpPlayUICallBackProtocol::ui_retryPlay);
    break;
  case 1:
    showMessage(kTextNoNetwork, &VmpPlayUICallBackProtocol::ui_retryPlay);
    break;
  case 2:
    showMessage(kTextLoadFailed, &VmpPlayUICallBackProtocol::ui_retryPlay);
    break;
  case 3:
    showMessage(kTextDiskFull, &VmpPlayUICallBackProtocol::ui_retryPlay);
    break;
  default:
    // Other codes return to the preparing stage without any message.
    setPlayerStage(1);
    break;
  }
}

// The button's action is a member pointer called on the delegate held now, so a later setDelegate
// does not redirect a message already on screen. Stage 1 also makes double taps and seek drags do
// nothing while the message shows.
void VmpPlayerUIController::showMessage(const char* text, void (VmpPlayUICallBackProtocol::*callback)()) {
  std::weak_ptr<VmpPlayUICallBackProtocol> delegate = m_delegate;
  m_UIIndicatorView->showMessage(text, [delegate, callback] {
    if (auto d = delegate.lock()) ((*d).*callback)();
  });
  setPlayerStage(1);
}

void VmpPlayerUIController::setDuration(double seconds) {
  // NaN, infinite and negative lengths become 0, which keeps the upper bound used by
  // playbackProgressChanged finite.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  m_totalDuration = seconds;
  m_panelView->setDuration(seconds);
}

void VmpPlayerUIController::setPlayableDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  m_playableDuration = seconds;
  m_panelView->setPlayableDuration(seconds);
}

// Local media have no download speed to show. For the rest the value is divided by 1000, so 250000
// is passed on as 250.
void VmpPlayerUIController::setDLSpeed(double speed) {
  if (m_isLoaclMedia) return;
  m_UIIndicatorView->setBuffingSpeedKB(static_cast<float>(speed / 1000));
}

void VmpPlayerUIController::setCurrentTime(double t, bool force) {
  if (!std::isfinite(t)) return;
  if (!force) {
    // A jump the player reports is believed on its third report in a row.
    if (std::fabs(m_curDuration - t) > 11 && g_ignoredJumps < 2) {
      ++g_ignoredJumps;
      return;
    }
    g_ignoredJumps = 0;
  }
  m_curDuration = t;
  m_panelView->setCurrentTime(t);
}

void VmpPlayerUIController::showNextEpisodePrompt(const std::string& title) {
  m_UIIndicatorView->showNextEpisodePrompt(title);
}

// ---- user actions

void VmpPlayerUIController::sliderMovedEnd(VmpSlider& slider) {
  const double to = slider.value();
  // The seek is sent before setCurrentTime, which would overwrite the starting position the
  // delegate is given.
  if (auto d = delegate()) d->ui_seek(m_curDuration, m_playableDuration, to);
  setCurrentTime(to, true);
}

void VmpPlayerUIController::bitRateChanged() {
  m_UIIndicatorView->set_hidden(true);
  if (auto d = delegate()) d->ui_bitRateChanged(m_panelView->currentBitRate());
}

void VmpPlayerUIController::touchControlSingleTaped() {
  // During a pre-roll ad the panel is hidden as a whole, so a tap must not toggle it.
  if (m_uiStage == 2) return;
  showPanelView(!m_panelView->isPanelViewShowing());
}

void VmpPlayerUIController::touchControlDoubleTaped() {
  if (m_uiStage != 3) return;
  auto d = delegate();
  if (!d) return;
  m_isPlaying ? d->ui_pause() : d->ui_play();
}

void VmpPlayerUIController::touchControlPinchedOpen() {
  if (auto d = delegate()) d->ui_playerScaleChanged(true);
}

void VmpPlayerUIController::touchControlPinchedClose() {
  if (auto d = delegate()) d->ui_playerScaleChanged(false);
}

// The buffer view is disabled while the finger drags. touchPlayBackSeek enables it again even if
// the stage has left 3 in the meantime, so it cannot stay disabled.
void VmpPlayerUIController::touchPlaybackProgressChanged(double ratio) {
  playbackProgressChanged(ratio, false);
  m_UIIndicatorView->disableBufferView(true);
}

void VmpPlayerUIController::touchPlayBackSeek(double ratio) {
  playbackProgressChanged(ratio, true);
  m_UIIndicatorView->disableBufferView(false);
}

void VmpPlayerUIController::playbackProgressChanged(double ratio, bool completed) {
  if (m_uiStage != 3) return;
  // A ratio of 1 is 120 seconds. From 300 in a film of 1000, a ratio of 0.25 gives 330; from 20, a
  // ratio of -0.5 gives -40, which is raised to 0. The drag itself does not move m_curDuration
  // until it is completed.
  const double target = std::clamp(m_curDuration + ratio * kDragSeekSeconds, 0.0, std::max(0.0, m_totalDuration));
  m_touchOverlay->showMaskViewWithCurrent(target, m_totalDuration, ratio >= 0);
  if (!completed) return;
  m_touchOverlay->hideMaskView();
  // Saved first, because setCurrentTime replaces m_curDuration and the delegate needs the place
  // the seek began.
  const double from = m_curDuration;
  setCurrentTime(target, true);
  if (auto d = delegate()) d->ui_seek(from, m_playableDuration, target);
}

void VmpPlayerUIController::setShowSmallView(bool small, double duration) {
  if (small == m_curShowSmallView) return;
  // Set before the change runs, since isFullScreen reads this flag and updateGuidanceView depends
  // on it.
  m_curShowSmallView = small;
  setWindowBackground(small ? pui::Color::white() : kPlayerBackground);
  m_touchOverlay->hideMaskView();
  auto change = [this, small] {
    VmpPlayerUITool::setStatusBarHidden(!small && !m_panelView->isPanelViewShowing());
    m_rootView->set_frame(small ? m_rootSmallFrame : m_rootBigFrame);
    m_touchOverlay->setCurShowSmall(small);
    m_UIIndicatorView->setCurShowSmall(small);
    m_panelView->setCurShowSmallView(small);
    VmpPlayerUITool::scaleFill(*m_touchControl, small);
    updateGuidanceView();
    viewWillChangeToSmall(small);
    adViewsChangeToSmall(small);
  };
  // Durations of 0.01 seconds or less are applied directly, without an animation.
  if (duration > 0.01)
    pui::Animator::animate(duration, change);
  else
    change();
  // The lock screen shows only in full screen; the panel is left as it was
  // (a locked player gone small keeps its panel hidden until a tap).
  if (m_isLock) m_lockScreenView->setLockHidden(!(isFullScreen() && (m_uiStage == 1 || m_uiStage == 3)));
}

// ---- buffer timer

void VmpPlayerUIController::startBufferTimer() {
  // Enter types 2, 3 and 4 get no slow-buffering tip. For the others a new stall replaces the
  // running timer, so the ten seconds count from the latest one.
  if (m_enterType == 2 || m_enterType == 3 || m_enterType == 4) return;
  stopBufferTimer();
  std::weak_ptr<VmpPlayerUIController> weak = shared_from_this();
  m_bufferTimer = prl::Timer::scheduled_seconds(kBufferTipSeconds, prl::Repeat::kOnce, [weak](prl::Timer&) {
    auto me = weak.lock();
    if (!me) return;
    // Dropped once fired, so bufferTimerRunning does not report a finished timer.
    me->m_bufferTimer.reset();
    me->m_UIIndicatorView->showBufferTip(me->m_enterType);
  });
}

void VmpPlayerUIController::stopBufferTimer() {
  if (m_bufferTimer) m_bufferTimer->invalidate();
  m_bufferTimer.reset();
}

// ---- appearance

void VmpPlayerUIController::pausePlayerWhendisappear(bool disappearing) {
  auto d = delegate();
  if (disappearing) {
    g_playingWhenDisappeared = m_isPlaying;
    if (m_isPlaying) {
      if (d) d->ui_pause();
      m_isPlaying = false;
    }
  } else if (g_playingWhenDisappeared && !m_isPlaying) {
    if (d) d->ui_play();
    m_isPlaying = true;
  }
}

void VmpPlayerUIController::viewWillAppear() {
  pui::DeviceDisplay::set_idle_timer_disabled(true);
  setWindowBackground(kPlayerBackground);
  pausePlayerWhendisappear(false);
}

void VmpPlayerUIController::viewDidAppear() { m_UIIndicatorView->startAnimation(); }

// Undoes for the next page what the player changed: idle timer, window colour and status bar. The
// pause itself waits for viewDidDisappear.
void VmpPlayerUIController::viewWillDisappear() {
  pui::DeviceDisplay::set_idle_timer_disabled(false);
  setWindowBackground(pui::Color::white());
  VmpPlayerUITool::setStatusBarHidden(false);
}

void VmpPlayerUIController::viewDidDisappear() { pausePlayerWhendisappear(true); }

void VmpPlayerUIController::prepareExit() {
  if (auto d = delegate()) d->ui_stopPlay();
  m_panelView->prepareExit();
  // Without this the buffering tip could still appear after the exit.
  stopBufferTimer();
}
