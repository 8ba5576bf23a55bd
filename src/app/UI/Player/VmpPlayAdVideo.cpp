/*
 * Plays one ad video and reports its progress to the player UI. playAdWithUrl() creates and
 * prepares a player; play() follows in onPlayBufferOK(), reached from the player's own event or
 * from a one-second buffer timer. A second timer updates the UI while playing and detects the end.
 * m_playState decides whether a filled buffer may start playback, and m_advtCurrentPlayTime
 * carries the position from one player to the next.
 */
#include "app/UI/Player/VmpPlayAdVideo.h"

#include "app/UI/Player/VmpMoviePlayer.h"

namespace prl = platform::runloop;

// One factory shared by all ad videos, returned by reference so that it can be replaced; while it
// is empty, the movie player is used.
VmpPlayAdVideo::PlayerFactory& VmpPlayAdVideo::playerFactory() {
  static PlayerFactory s_factory;
  return s_factory;
}

std::shared_ptr<VmpPlayAdVideo> VmpPlayAdVideo::initWithPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui,
                                                                         std::shared_ptr<VmpAppContext> context) {
  auto ad = std::shared_ptr<VmpPlayAdVideo>(new VmpPlayAdVideo());
  ad->m_playerUIdelegate = std::move(ui);
  ad->m_appContext = context ? std::move(context) : VmpAppContext::create();
  // Possible only after construction, because a weak pointer to the ad needs its shared_ptr to
  // exist.
  ad->m_appContext->setDelegate(std::weak_ptr<VmpAppContextDelegate>(ad));
  return ad;
}

VmpPlayAdVideo::~VmpPlayAdVideo() {
  stopTimer(m_currentPlayTmTimer);
  stopTimer(m_currentPlayBufferTimer);
  if (m_currentPlayer) {
    m_currentPlayer->setDelegate({});
    m_currentPlayer->stop();
  }
}

// URL and title are stored before the network check, so reStartPlayWhileIn3GNetWork() can repeat
// the request after the user agrees. The new player starts at m_advtCurrentPlayTime: zero after
// stopPlay(), or the last known position when closePlayer() alone ended the previous one.
void VmpPlayAdVideo::playAdWithUrl(const std::string& url, const std::string& title) {
  m_currentPlayUrl = url;
  m_currentAdTitle = title;
  if (m_appContext->is3GNetWork() && !m_isPlayAbleIn3GNetWork) {
    if (auto u = ui()) u->waitConfirm3GPlay(nullptr);
    return;
  }
  initlizePlayerUI();
  closePlayer();
  if (auto& factory = playerFactory())
    m_currentPlayer = factory(url, m_advtCurrentPlayTime);
  else
    m_currentPlayer = VmpMoviePlayer::create(url, m_advtCurrentPlayTime, VmpMoviePlayer::kScalingModeAspectFit);
  if (!m_currentPlayer) return;
  m_currentPlayer->setDelegate(std::weak_ptr<VmpPlayerDelegate>(shared_from_this()));
  m_currentPlayer->prepareToPlay();
  if (auto u = ui()) u->setMediaPlayer(m_currentPlayer->playerView());
  startTimer(m_currentPlayBufferTimer, &VmpPlayAdVideo::onCurrentPlayBufferTimer);
}

// The permission stays set, so later plays on this object skip the question as well.
void VmpPlayAdVideo::reStartPlayWhileIn3GNetWork() {
  m_isPlayAbleIn3GNetWork = true;
  playAdWithUrl(m_currentPlayUrl, m_currentAdTitle);
}

void VmpPlayAdVideo::initlizePlayerUI() {
  VmpPlayerInfo info;
  info.title = m_currentAdTitle;
  info.isFirstPlay = true;
  if (auto u = ui()) u->startPlayMediaTaskInit(info);
}

void VmpPlayAdVideo::stopPlay() {
  m_advtCurrentPlayTime = 0;
  closePlayer();
}

// The flag matters even without a running player: it keeps onPlayBufferOK() from starting playback
// the user has paused.
void VmpPlayAdVideo::pausePlay() {
  m_playState |= kPausedByUser;
  if (m_currentPlayer) m_currentPlayer->pause();
}

void VmpPlayAdVideo::resumePlay() {
  m_playState &= ~kPausedByUser;
  if (m_currentPlayer) m_currentPlayer->play();
}

// A target within the last 3 s counts as the end. With a 30 s ad, 28 finishes it, while 27 leaves
// exactly 3 and still seeks. Buffering is entered before the seek, so play() waits until the new
// position has data.
void VmpPlayAdVideo::seekFromTime(double, double, double toTime) {
  if (!m_currentPlayer) return;
  if (m_currentPlayer->duration() - toTime < 3) {
    onPlayFinished();
    return;
  }
  onPlayBuffering();
  m_currentPlayer->seekTo(toTime);
}

void VmpPlayAdVideo::addMovieObservers(bool observe) {
  if (m_currentPlayer) m_currentPlayer->addMovieObservers(observe);
}

// Clears m_currentPlayer and the delegate before stop(), so nothing that happens during the stop
// can reach this object's handlers or a half-closed player. The position is left alone; callers
// that want to start over reset it themselves.
void VmpPlayAdVideo::closePlayer() {
  stopTimer(m_currentPlayTmTimer);
  stopTimer(m_currentPlayBufferTimer);
  if (!m_currentPlayer) return;
  auto player = std::move(m_currentPlayer);
  player->setDelegate({});
  player->stop();
}

// Returns the bytes received since the previous call, which is a rate per second only because the
// timers call it a second apart. A negative stored count means no baseline yet: a first count of
// 1000 gives 0, then 51000 gives 50000.
double VmpPlayAdVideo::getDownloadSpeed() {
  if (!m_currentPlayer) return 0;
  const std::int64_t bytes = m_currentPlayer->numberOfBytesTransferred();
  if (m_numberOfBytesTransferred < 0) {
    m_numberOfBytesTransferred = bytes;
    return 0;
  }
  const std::int64_t diff = bytes - m_numberOfBytesTransferred;
  m_numberOfBytesTransferred = bytes;
  return static_cast<double>(diff);
}

// A running timer is kept, so repeated buffering events do not stack timers or restart the
// interval. The callback holds the ad weakly and does not keep it alive.
void VmpPlayAdVideo::startTimer(std::shared_ptr<prl::Timer>& timer, void (VmpPlayAdVideo::*tick)()) {
  if (timer) return;
  std::weak_ptr<VmpPlayAdVideo> weak = weak_from_this();
  timer = prl::Timer::scheduled_seconds(1.0, prl::Repeat::kRepeating, [weak, tick](prl::Timer&) {
    if (auto me = weak.lock()) ((*me).*tick)();
  });
}

void VmpPlayAdVideo::stopTimer(std::shared_ptr<prl::Timer>& timer) {
  if (timer) timer->invalidate();
  timer.reset();
}

void VmpPlayAdVideo::onCurrentPlayBufferTimer() {
  if (!m_currentPlayer) return;
  m_advtCurrentPlayTime = m_currentPlayer->currentPlaybackTime();
  const double playable = m_currentPlayer->playableDuration();
  if (auto u = ui()) {
    u->setPlayableDuration(playable);
    u->setDLSpeed(getDownloadSpeed());
  }
  // More than 5 s must be ready ahead of the position: at 12 s, 17 playable is not enough but 18
  // is.
  if (playable > 0 && playable - m_advtCurrentPlayTime > 5) onPlayBufferOK();
}

void VmpPlayAdVideo::onCurrentPlayTmTimer() {
  if (!m_currentPlayer) return;
  m_advtCurrentPlayTime = m_currentPlayer->currentPlaybackTime();
  const double duration = m_currentPlayer->duration();
  const double playable = m_currentPlayer->playableDuration();
  // Treats the last 0.1 s as the end. Returning is required, since onPlayFinished() has closed the
  // player; the duration test skips this while the length is still unknown.
  if (duration > 0 && duration - m_advtCurrentPlayTime < 0.1) {
    onPlayFinished();
    return;
  }
  if (auto u = ui()) {
    u->setCurrentTime(m_advtCurrentPlayTime, false);
    u->setPlayableDuration(playable);
    u->setDLSpeed(getDownloadSpeed());
  }
}

void VmpPlayAdVideo::onPlayBuffering() {
  startTimer(m_currentPlayBufferTimer, &VmpPlayAdVideo::onCurrentPlayBufferTimer);
  // During the first load playback has not begun, so there is nothing to pause; only the timer
  // above is needed.
  if (m_playState & kFirstBuffering) return;
  m_playState = (m_playState | kBuffering) & ~kBuffered;
  if (m_currentPlayer) m_currentPlayer->pause();
  if (auto u = ui()) u->mediaPlayBufferBegin();
}

// May come from the timer or the player. Stopping the timer first prevents another report a second
// later.
void VmpPlayAdVideo::onPlayBufferOK() {
  stopTimer(m_currentPlayBufferTimer);
  m_playState = (m_playState & ~(kFirstBuffering | kBuffering)) | kBuffered;
  if (auto u = ui()) u->mediaPlayBufferEnd(true);
  if (m_currentPlayer && !(m_playState & kPausedByUser)) m_currentPlayer->play();
}

void VmpPlayAdVideo::onPlaying() {
  m_playState &= ~kPausedByUser;
  if (auto u = ui()) u->mediaPlayed();
  startTimer(m_currentPlayTmTimer, &VmpPlayAdVideo::onCurrentPlayTmTimer);
}

// Also follows the pause made by onPlayBuffering(), so it must not set kPausedByUser; otherwise
// playback would not resume once the buffer is full.
void VmpPlayAdVideo::onPlayPaused() {
  if (auto u = ui()) u->mediaPaused();
  stopTimer(m_currentPlayTmTimer);
}

void VmpPlayAdVideo::onPlayDuration(double seconds) {
  if (auto u = ui()) u->setDuration(seconds);
}

void VmpPlayAdVideo::onPlayFinished() {
  // Keeps this object alive if the UI drops its owner inside mediaTasksPlayEnd().
  auto self = shared_from_this();
  closePlayer();
  m_advtCurrentPlayTime = 0;
  if (auto u = ui()) u->mediaTasksPlayEnd(0);
}

void VmpPlayAdVideo::onPlayFailed() {
  auto self = shared_from_this();
  closePlayer();
  m_advtCurrentPlayTime = 0;
  if (auto u = ui()) u->mediaTasksPlayEnd(2);
}

// The position from the last timer tick is kept, so a later play can continue from there.
void VmpPlayAdVideo::onAppDidEnterBackground() { closePlayer(); }

void VmpPlayAdVideo::onAppWillEnterForeground() {
  // Set before the restart, so that a filled buffer does not start the ad by itself; resumePlay()
  // clears it.
  m_playState |= kPausedByUser;
  reStartPlay();
}
