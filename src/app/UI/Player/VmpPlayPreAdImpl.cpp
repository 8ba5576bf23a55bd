/*
 * Runs the delivered pre-roll ads one by one and then lets the film start. A request leads to
 * reqPreAdvtDeliverFinished, which starts the ad at m_advtCurrentIndex; player events and a
 * one-second tick follow its position, and its end, failure or time-out leads through playNext to
 * the next index. An index without an ad ends the sequence in finishBlock. The player must be
 * closed before another ad starts, because startPlayAdvt leaves a player that is still there
 * alone.
 */
#include "app/UI/Player/VmpPlayPreAdImpl.h"

#include "app/UI/Player/VmpImagePlayer.h"
#include "app/UI/Player/VmpMoviePlayer.h"
#include "platform/PlatformLog.h"
#include "foundation/VmFormat.h"

#include <algorithm>
#include <cmath>

namespace prl = platform::runloop;

VmpPlayPreAdImpl::PlayerFactory& VmpPlayPreAdImpl::playerFactory() {
  // One factory serves all pre-roll objects. It is handed out by reference so that it can be set;
  // while it is empty, the built-in movie and image players are used.
  static PlayerFactory s_factory;
  return s_factory;
}

std::shared_ptr<VmpPlayPreAdImpl> VmpPlayPreAdImpl::initWithPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui) {
  auto ad = std::shared_ptr<VmpPlayPreAdImpl>(new VmpPlayPreAdImpl());
  ad->m_playerUIdelegate = std::move(ui);
  ad->m_preAdCtrl = VmpPreMovieAdController::create();
  return ad;
}

VmpPlayPreAdImpl::~VmpPlayPreAdImpl() {
  stopTick();
  stopPrepareTimer();
  if (m_currentPlayer) {
    // The delegate is removed before the stop so that the player does not call into an object
    // being destroyed. The UI is told nothing here, unlike in closePlayer.
    m_currentPlayer->setDelegate({});
    m_currentPlayer->stop();
  }
}

// ---- requests

void VmpPlayPreAdImpl::playAdWithMediaChannelId(const std::string& channelId, const std::string& mediaId,
                                                const std::string& messageId, bool isLocalMedia) {
  // Holds this object until the call returns: shownOnScreen may end the ad, and the delegate then
  // drops it.
  auto self = shared_from_this();
  if (!shownOnScreen()) return;
  platform::PlatformLog::diagnostic(
      VM::format("pre-roll: deliver asked|media=%1% local=%2%", mediaId, isLocalMedia));
  m_preAdCtrl->setDelegate(std::weak_ptr<VmpPreMovieAdControllerDelegate>(self));
  m_preAdCtrl->requestDeliverWithMtype(channelId, mediaId, isLocalMedia, true, messageId);
}

void VmpPlayPreAdImpl::playAdWithVideoChannelId(const std::string& videoChannelId, const std::string& videoId,
                                                const std::string& mediaChannelId, const std::string& mediaId,
                                                const std::string& messageId) {
  auto self = shared_from_this();
  if (!shownOnScreen()) return;
  m_preAdCtrl->setDelegate(std::weak_ptr<VmpPreMovieAdControllerDelegate>(self));
  m_preAdCtrl->requestDeliverWithVieotype(videoChannelId, videoId, mediaChannelId, mediaId, false, true, messageId);
}

void VmpPlayPreAdImpl::playAdWithLiveChannelId(const std::string& channelId, const std::string& liveId,
                                               const std::string& /*messageId*/) {
  auto self = shared_from_this();
  if (!shownOnScreen()) return;
  m_preAdCtrl->setDelegate(std::weak_ptr<VmpPreMovieAdControllerDelegate>(self));
  m_preAdCtrl->requestDeliverWithLivetype(channelId, liveId, false, false, std::nullopt);
}

bool VmpPlayPreAdImpl::shownOnScreen() {
  // A false answer means that finishBlock has already run, so the caller must simply return and
  // must not report the end again.
  auto u = ui();
  if (u && u->showsPreAdvt()) return true;
  // A player without an ad layer plays the film at once.
  finishBlock();
  return false;
}

void VmpPlayPreAdImpl::reqPreAdvtDeliverFinished(int /*adType*/) {
  auto self = shared_from_this();
  // The total has to be known before the first ad starts, since the remaining time shown is
  // counted down from it. If nothing was delivered, the start below ends the pre-roll at once.
  m_allAdDuration = m_preAdCtrl->getAllAdDuration();
  platform::PlatformLog::diagnostic(VM::format("pre-roll: deliver answered|ads=%1% seconds=%2%",
                                               m_preAdCtrl->advtPlacementCount(), m_allAdDuration));
  startPlayAdvt(currentAd());
}

std::shared_ptr<VmpPrerollAdInfo> VmpPlayPreAdImpl::currentAd() const {
  return m_preAdCtrl->getAdvtPlacementAdvtByIndex(m_advtCurrentIndex);
}

// ---- one ad after the other

void VmpPlayPreAdImpl::startPlayAdvt(const std::shared_ptr<VmpPrerollAdInfo>& ad) {
  // This also clears kPausedByUser, so a pause of the previous ad does not hold up this one.
  // onPlaying acts only from kPaused.
  m_playState = kPaused;
  if (!ad) {
    closePlayer();
    finishBlock();
    return;
  }
  if (m_currentPlayer) return;
  if (VmpPreMovieAdController::isTencentAdInfo(ad))
    playTencentAdvt(ad);
  else
    playCommonAdvt(ad);
  // Set up even if no player could be made above, so that an ad without material is skipped too.
  if (!m_prepareTimer) {
    // Looks every few seconds whether the ad moves on, not only once 3 s
    // after the start: an ad that starts and then freezes (a stalled stream,
    // a player that stops reporting) would otherwise hold the film back for
    // good, the person left before a still picture. Closing the player (an
    // ad's end, a skip, a stop) ends the watch.
    m_watchedPlayTime = m_advtCurrentPlayTime;
    m_loadingLooks = 0;
    std::weak_ptr<VmpPlayPreAdImpl> weak = weak_from_this();
    m_prepareTimer = prl::Timer::scheduled_seconds(kPrepareSeconds, prl::Repeat::kRepeating, [weak](prl::Timer&) {
      if (auto me = weak.lock()) me->onPlayTimeOut();
    });
  }
}

void VmpPlayPreAdImpl::finishBlock() {
  if (auto u = ui()) u->playAdvtFinished();
  // The UI is told each time, the delegate once. The flag is set before the delegate is called,
  // and that call comes last because the delegate may let go of this object.
  if (m_finished) return;
  m_finished = true;
  // Sessions and people reading the diagnostics see when the ads gave way.
  platform::PlatformLog::diagnostic("pre-roll: over, the film starts");
  if (auto d = m_delegate.lock()) d->preAdvtPlayFinished();
}

void VmpPlayPreAdImpl::playCommonAdvt(const std::shared_ptr<VmpPrerollAdInfo>& ad) {
  m_commonPreAdReporter.setAdInfo(ad);
  // The fraction is cut off: an ad of 15.8 seconds counts as 15.
  m_advtCurrentDuration = static_cast<std::int64_t>(ad->time.to_double());
  std::string url = ad->material.value_or("");
  // Material already on disk is played from there in place of its web address.
  if (auto path = m_preAdCtrl->getAdMaterialFilePathWithUrl(ad->material)) url = "file://" + *path;
  std::shared_ptr<VmpPlayer> player;
  if (auto& factory = playerFactory())
    player = factory(url, m_advtCurrentPlayTime, ad->isVideo(), static_cast<double>(m_advtCurrentDuration));
  else if (ad->isVideo())
    player = VmpMoviePlayer::create(url, m_advtCurrentPlayTime, VmpMoviePlayer::kScalingModeAspectFit);
  else
    player = VmpImagePlayer::create(url, m_advtCurrentPlayTime, static_cast<double>(m_advtCurrentDuration));
  usePlayer(std::move(player));
}

void VmpPlayPreAdImpl::playTencentAdvt(const std::shared_ptr<VmpPrerollAdInfo>& ad) {
  auto native = std::dynamic_pointer_cast<VmpTencentPrerollAdInfo>(ad);
  auto u = ui();
  auto controller = u ? u->currentViewController() : nullptr;
  // Without a controller for the network's pages the start time-out ends the ad.
  if (!controller) return;
  m_commonPreAdReporter.setAdInfo(ad);
  // The answer may come after the pre-roll is gone, so the callback must not keep it alive.
  std::weak_ptr<VmpPlayPreAdImpl> weak = weak_from_this();
  m_preAdCtrl->getTencentPreroll(native, controller, [weak](std::optional<std::string> url) {
    if (auto me = weak.lock()) me->onFetchTencentPrerollMaterialWithCompleted(url);
  });
}

void VmpPlayPreAdImpl::onFetchTencentPrerollMaterialWithCompleted(const std::optional<std::string>& url) {
  // Without a picture the start time-out skips the ad.
  auto ad = currentAd();
  if (!url || url->empty() || !ad || m_currentPlayer) return;
  m_advtCurrentDuration = static_cast<std::int64_t>(ad->time.to_double());
  std::shared_ptr<VmpPlayer> player;
  if (auto& factory = playerFactory())
    player = factory(*url, m_advtCurrentPlayTime, false, static_cast<double>(m_advtCurrentDuration));
  else
    player = VmpImagePlayer::create(*url, m_advtCurrentPlayTime, static_cast<double>(m_advtCurrentDuration));
  usePlayer(std::move(player));
}

void VmpPlayPreAdImpl::usePlayer(std::shared_ptr<VmpPlayer> player) {
  if (!player) return;
  // The player is stored and given its delegate before it prepares: onPlayBufferOK does nothing
  // without a current player, and an early event would otherwise be lost.
  m_currentPlayer = std::move(player);
  m_currentPlayer->setDelegate(std::weak_ptr<VmpPlayerDelegate>(shared_from_this()));
  m_currentPlayer->prepareToPlay();
}

void VmpPlayPreAdImpl::onPlayTimeOut() {
  // An ad the user paused (its page is open) waits for the user; one whose
  // player opened its material (a length and a view) gets a few looks to get
  // ready; one that plays must have moved on since the last look. Any other
  // (no material, never ready, frozen) gives way.
  if (m_currentPlayer && (m_playState & kPausedByUser)) return;
  const double position = m_currentPlayer ? m_currentPlayer->currentPlaybackTime() : 0.0;
  if (m_currentPlayer && (m_playState & kPlaying)) {
    // If the last look saw 0 and this one sees 2.5, the ad lives on and 2.5 is stored; if the next
    // look sees 2.5 again, the ad is closed.
    if (position > m_watchedPlayTime) {
      m_watchedPlayTime = position;
      return;
    }
  } else if (m_currentPlayer && m_currentPlayer->duration() > 0 && m_currentPlayer->playerView() &&
             ++m_loadingLooks < kLoadingLooks) {
    // The count rises only while length and view are both there; the look that brings it to
    // kLoadingLooks gives the ad up.
    return;
  }
  // Closing also ends this timer, so the next ad gets a watch of its own with fresh counts.
  closePlayer();
  playNext();
}

void VmpPlayPreAdImpl::playNext() {
  // Must run before the index moves, as it takes off the length of the ad being left: 45 seconds
  // in all less an ad of 15 leaves 30 for the rest.
  if (auto ad = currentAd())
    m_allAdDuration = static_cast<std::int64_t>(static_cast<double>(m_allAdDuration) - ad->time.to_double());
  ++m_advtCurrentIndex;
  // The next ad starts at its beginning, whatever became of this one.
  m_advtCurrentPlayTime = 0;
  // Past the last ad this passes null, which ends the pre-roll.
  startPlayAdvt(currentAd());
}

// ---- player events

void VmpPlayPreAdImpl::onPlayBufferOK() {
  if (!m_currentPlayer) return;
  auto ad = currentAd();
  // An ad taken up again in the middle, say at 7 seconds after a stop in the background, is not
  // reported as started a second time.
  if (m_advtCurrentPlayTime <= 0) {
    m_commonPreAdReporter.startReport();
    if (VmpPreMovieAdController::isTencentAdInfo(ad)) m_preAdCtrl->readyToShowTencentAd(m_currentPlayer->playerView());
  }
  if (auto u = ui()) {
    // With 45 seconds in all and 7 played, 38 are left. The value is held at 0 or more below,
    // because a negative one would turn into a huge unsigned number.
    const auto left = static_cast<std::int64_t>(static_cast<double>(m_allAdDuration) - m_advtCurrentPlayTime);
    u->preAdvtBeganWithIndex(m_advtCurrentIndex, m_currentPlayer->playerView(),
                             static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0)), ad);
  }
  // The player is checked again because the UI was called in between. If the user has paused
  // meanwhile, the ad stays ready and waits for resumePlay.
  if (m_currentPlayer && !(m_playState & kPausedByUser)) m_currentPlayer->play();
}

void VmpPlayPreAdImpl::onPlaying() {
  // Repeated playing events end here, so only the change from paused to playing starts the count.
  if (!(m_playState & kPaused)) return;
  m_playState = kPlaying | (m_playState & kPausedByUser);
  // Shows the remaining time at once instead of after the first tick.
  onCurrentPlayTimeChanged(m_advtCurrentPlayTime);
  startTick();
}

void VmpPlayPreAdImpl::onPlayPaused() {
  if (!(m_playState & kPlaying)) return;
  // The user's own pause flag is left as it is; onPlayTimeOut needs it to tell such a pause from a
  // stall.
  m_playState = (m_playState & ~kPlaying) | kPaused;
  stopTick();
}

void VmpPlayPreAdImpl::onPlayFinished() {
  platform::PlatformLog::diagnostic(VM::format("pre-roll: ad %1% ended", m_advtCurrentIndex));
  m_advtCurrentPlayTime = 0;
  // An ad that ran out is reported with its full length, whereas stopPlay reports the position
  // reached.
  m_commonPreAdReporter.endReport(static_cast<double>(m_advtCurrentDuration));
  m_commonPreAdReporter.reset();
  closePlayer();
  playNext();
}

void VmpPlayPreAdImpl::onPlayFailed() {
  // Has to come before playNext, which sets the position back to 0: the end report needs the point
  // where the ad failed.
  stopPlay();
  playNext();
}

void VmpPlayPreAdImpl::pullOutHeadphone() {
  // The ad goes on playing afterwards, since resumePlay clears the flag that pausePlay has just
  // set.
  pausePlay();
  resumePlay();
}

void VmpPlayPreAdImpl::startTick() {
  // One tick at a time: a second timer would count and report each second twice.
  if (m_currentPlayTmTimer) return;
  std::weak_ptr<VmpPlayPreAdImpl> weak = weak_from_this();
  m_currentPlayTmTimer = prl::Timer::scheduled_seconds(1.0, prl::Repeat::kRepeating, [weak](prl::Timer&) {
    if (auto me = weak.lock()) me->onCurrentPlayTmTimer();
  });
}

void VmpPlayPreAdImpl::stopTick() {
  if (m_currentPlayTmTimer) m_currentPlayTmTimer->invalidate();
  m_currentPlayTmTimer.reset();
}

void VmpPlayPreAdImpl::stopPrepareTimer() {
  if (m_prepareTimer) m_prepareTimer->invalidate();
  m_prepareTimer.reset();
}

void VmpPlayPreAdImpl::onCurrentPlayTmTimer() {
  if (!m_currentPlayer) return;
  const double position = m_currentPlayer->currentPlaybackTime();
  m_advtCurrentPlayTime = position;
  // A player that does not know its length yet answers 0 (or NaN): taken as
  // the ad's length it ended the ad at its first tick, unseen.
  const double length = m_currentPlayer->duration();
  // The shorter length wins. An ad announced with 15 seconds whose file lasts 12.7 counts as 12,
  // and the check below ends it once the position passes 11.9.
  if (length > 0)
    m_advtCurrentDuration = std::min(m_advtCurrentDuration, static_cast<std::int64_t>(length));
  if (static_cast<double>(m_advtCurrentDuration) - position < 0.1)
    onPlayFinished();
  else if (position >= 0)
    onCurrentPlayTimeChanged(position);
}

void VmpPlayPreAdImpl::onCurrentPlayTimeChanged(double position) {
  // Positions reaching here are 0 or more (the caller drops negative ones), where
  // adding a half and cutting is rounding to the nearest second.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  const auto p = static_cast<std::int64_t>(position + 0.5);
  // The rounded second replaces the exact position stored by the tick: 7.4 becomes 7. With 45
  // seconds left for this and the later ads, the UI is then told 38.
  m_advtCurrentPlayTime = static_cast<double>(p);
  if (m_advtCurrentDuration - p >= 0) {
    m_commonPreAdReporter.posReport(p);
    if (auto u = ui()) u->preAdvtRemainingTime(m_allAdDuration - p);
  } else {
    onPlayFinished();
  }
}

// ---- control

void VmpPlayPreAdImpl::closePlayer() {
  // Sent even when there is no player, and with the index of the ad being closed, so playNext must
  // not have moved on yet.
  if (auto u = ui()) u->preAdvtPlayEnd(static_cast<std::uint64_t>(m_advtCurrentIndex));
  stopTick();
  stopPrepareTimer();
  if (m_currentPlayer) {
    // The member is emptied before the stop, and the delegate removed, so that nothing the stop
    // sets off can reach the old player or count as a normal end.
    auto player = std::move(m_currentPlayer);
    player->setDelegate({});
    player->stop();
  }
}

void VmpPlayPreAdImpl::stopPlay() {
  // Keeps the object alive through the UI calls. The pre-roll's own delegate is not told: whoever
  // stops the ad has to go on from there.
  auto self = shared_from_this();
  closePlayer();
  if (auto u = ui()) u->playAdvtFinished();
  m_commonPreAdReporter.endReport(m_advtCurrentPlayTime);
  m_commonPreAdReporter.reset();
  m_preAdCtrl->setDelegate({});
  m_preAdCtrl->cancelDeliverRequest();
}

void VmpPlayPreAdImpl::stopPlayWhileAppEnterBack() {
  // Unlike stopPlay this leaves the reporter and the position alone, so reStartPlay can take up
  // the same ad where it was.
  closePlayer();
  if (auto u = ui()) u->playAdvtFinished();
  m_preAdCtrl->setDelegate({});
  m_preAdCtrl->cancelDeliverRequest();
}

void VmpPlayPreAdImpl::reStartPlay() {
  auto self = shared_from_this();
  // While the network's own page is open the ad stays down; the callback given in clickAd starts
  // it again.
  if (m_preAdCtrl->isTencentAdOpened(m_advtCurrentIndex)) return;
  startPlayAdvt(currentAd());
}

void VmpPlayPreAdImpl::pausePlay() {
  // The flag is set even without a player, so that one still on its way does not begin by itself
  // when ready.
  m_playState |= kPausedByUser;
  if (m_currentPlayer) m_currentPlayer->pause();
}

void VmpPlayPreAdImpl::resumePlay() {
  m_playState &= ~kPausedByUser;
  if (m_currentPlayer) m_currentPlayer->play();
}

void VmpPlayPreAdImpl::addMovieObservers(bool observe) {
  if (m_currentPlayer) m_currentPlayer->addMovieObservers(observe);
}

void VmpPlayPreAdImpl::clickAd() {
  auto ad = currentAd();
  if (!ad) return;
  if (VmpPreMovieAdController::isTencentAdInfo(ad)) {
    std::weak_ptr<VmpPlayPreAdImpl> weak = weak_from_this();
    m_preAdCtrl->openTencentAd([weak] {
      auto me = weak.lock();
      if (!me) return;
      // The player may have been closed while the page was open, for example by
      // stopPlayWhileAppEnterBack; the ad is then built again at its old position.
      if (me->m_currentPlayer)
        me->resumePlay();
      else
        me->reStartPlay();
    });
    adAppearSuccessed();
    return;
  }
  auto u = ui();
  // If the page could not be opened, the ad plays on and no click is reported.
  if (u && u->openWeb(ad->click_link.value_or(""), ad->adOpenType())) adAppearSuccessed();
}

void VmpPlayPreAdImpl::adAppearSuccessed() {
  // The pause counts as the user's, which keeps onPlayTimeOut from skipping the ad while its page
  // is open.
  pausePlay();
  m_commonPreAdReporter.clickReport();
}
