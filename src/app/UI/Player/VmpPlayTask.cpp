/*
 * Drives one film from the kernel task through the pre-roll to the movie player, and keeps UI,
 * history and stop reports in step. Starting needs two answers in either order, the server port
 * and the end of the pre-roll: addPlayTaskSucess and preAdvtPlayFinished both lead to playMovie,
 * which returns while the port is still unknown. From then on the player's callbacks and three
 * repeating timers move the flags in m_playState. The stopPlayWhile functions end a play through
 * closePlayer; their order matters, because reports and saved positions read the player and the
 * record that later steps drop.
 */
#include "app/UI/Player/VmpPlayTask.h"

#include "app/UI/Player/VmpMoviePlayer.h"
#include "app/UI/Player/VmpPlayUtility.h"
#include "app/UI/Player/VmpPlayerHttpServer.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpMarkParam.h"
#include "foundation/VmFormat.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"

#include <cmath>
#include <limits>

namespace pfd = platform::foundation;

namespace {

// Host of "scheme://host[:port]/..."; "" without one.
std::string hostOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto start = scheme + 3;
  const auto end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Converting a double outside the int32 range is undefined, so both ends are clamped before the
// cast. NaN and both infinities give 0, not a limit; 12.9 gives 12 and -1.5 gives -1.
int32_t truncatedSeconds(double s) {
  if (!std::isfinite(s)) return 0;
  if (s >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (s <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(s);
}

} // namespace

// Must run once a shared_ptr owns the task, since it calls shared_from_this; a constructor could
// not do this work.
void VmpPlayTask::init() {
  m_deps = VmpPlayTaskDeps::current();
  m_downloadPlayTaskMgr =
      m_deps.makeKernel ? m_deps.makeKernel() : std::make_shared<VmpDownloadPlayTaskKernel>();
  std::function<std::int64_t()> appState;
  if (m_deps.isInBackground) {
    // The context expects a state number, so the yes/no hook is mapped to 2 for background and 0
    // otherwise. Without the hook an empty function is passed on.
    appState = [bg = m_deps.isInBackground] { return bg() ? std::int64_t{2} : std::int64_t{0}; };
  }
  m_appContext = VmpAppContext::create(std::move(appState));
  m_appContext->setDelegate(std::weak_ptr<VmpAppContextDelegate>(shared_from_this()));
  m_playState = kClosed;
  m_isPlayPreAd = true;
  m_isPlayAbleIn3GNetWork = false;
  // -1 means the kernel has not answered yet; playMovie waits on it and treats 0 as a failed add.
  m_playerServerPort = -1;
}

// Only cuts the callbacks. Saving the position, reporting the stop and removing the kernel task
// belong to the stopPlayWhile functions, and none of them runs from here.
VmpPlayTask::~VmpPlayTask() {
  for (auto* t : {&m_playingTimer, &m_bufferTimer, &m_timeOut}) {
    if (*t) (*t)->invalidate();
  }
  if (m_currentPlayer) m_currentPlayer->setDelegate({});
}

// ---- environment ----

bool VmpPlayTask::isNoNetwork() const {
  // A status source set in m_deps replaces the app context's value. 3 is read as no network here,
  // and 2 as cellular in isCellular.
  return (m_deps.networkStatus ? m_deps.networkStatus() : m_appContext->networdStatus()) == 3;
}
bool VmpPlayTask::isCellular() const {
  return (m_deps.networkStatus ? m_deps.networkStatus() : m_appContext->networdStatus()) == 2;
}
bool VmpPlayTask::isInBackground() const {
  return m_deps.isInBackground ? m_deps.isInBackground() : m_appContext->isAppEnterBackground();
}
std::shared_ptr<VmpPlayHistoryManager> VmpPlayTask::historyManager() const {
  return m_deps.history ? m_deps.history() : VmpPlayHistoryManager::sharedInstance();
}
// May return null when no factory is set; playPreAd then goes straight on to the film.
std::shared_ptr<VmpPlayPreAd> VmpPlayTask::makePreAd() {
  return m_deps.makePreAd ? m_deps.makePreAd() : nullptr;
}
std::shared_ptr<VmpPlayPauseAd> VmpPlayTask::makePauseAd() {
  return m_deps.makePauseAd ? m_deps.makePauseAd() : nullptr;
}
void VmpPlayTask::postNotification(const std::string& name, pfd::Dictionary info) {
  VmpAppStores::center().post(name, pfd::Value(), std::move(info));
}

void VmpPlayTask::postNotificationFromSelf(const std::string& name, pfd::Dictionary info) {
  // Posted without its sender, an observer that asks for one task's news
  // (the media page, of the task that plays its episodes) heard nothing.
  VmpAppStores::center().post(name, pfd::Value(std::static_pointer_cast<pfd::Object>(shared_from_this())),
                              std::move(info));
}

// ---- start ----

void VmpPlayTask::startPlay() {
  // A second call for the same play must not add the kernel task again. On cellular the first call
  // adds it and stops at isPlayable to ask the user; after consent reStartPlayWhileIn3GNetWork
  // calls again and finds the record in place.
  if (!m_currentPlayTask) {
    updatePlayHistory();
    addPlayTask();
  }
  if (!isPlayable()) return;
  // Set before the steps below: initlizePlayerUI reads kFirstBuffering, and a pre-roll with
  // nothing to show can call back into playMovie before playPreAd returns, where a closed state
  // would stop the film. kPaused lets the first onPlaying count as a change.
  m_playState = kPaused | kFirstBuffering;
  updatePlayIndex();
  updatePlayNextAndPrev();
  initlizePlayerUI();
  initlizePlayReport();
  if (m_isPlayPreAd) playPreAd();
}

// Restarts nothing itself; whoever observes kRetryMediaPlay has to act on it.
void VmpPlayTask::reStartPlay() { postNotification(kRetryMediaPlay); }

void VmpPlayTask::reStartPlayWhileIn3GNetWork() {
  m_isPlayAbleIn3GNetWork = true;
  startPlay();
}

void VmpPlayTask::reStartPlayWhileChangeClarity(const std::string& clarityName) {
  if (!m_currentPlayTask) return;
  // Cloned before the stop, because stopPlayWhileChangeClarity gives up the current record.
  auto record = m_currentPlayTask->cloneTaskWithClarityName(clarityName);
  if (!record) return; // an unknown clarity leaves the play as it is
  updatePlayHistoryClarity(record->clarityCode);
  stopPlayWhileChangeClarity();
  // kBuffering instead of kFirstBuffering, so the UI treats this as a continued play. The pre-roll
  // was dropped by the stop, so the film opens as soon as addPlayTaskSucess brings the new port.
  m_playState = kPaused | kBuffering;
  addPlayTask(record);
  initlizePlayerUI();
  initlizePlayReport();
}

void VmpPlayTask::reStartPlayWhileAppEnterForgroud() {
  if (!m_currentPlayTask || !isPlayable()) return;
  m_playState = kPaused | kBuffering;
  // The film is not opened here while a pre-roll is held; it follows through preAdvtPlayFinished
  // when the block ends.
  if (m_playPreAd) {
    m_playPreAd->reStartPlay();
    return;
  }
  // kUserPaused makes the film load but stay still on return: playBufferOkToPlay skips play()
  // until resumePlay clears the flag. The port survived the background stop, so playMovie can open
  // the film at once.
  m_playState = kUserPaused | kPaused | kBuffering;
  initlizePlayReport();
  playMovie();
}

// Has a side effect: on cellular without consent it asks the user through the UI and returns
// false. The order matters: background refuses without asking, and a downloaded record passes
// before the network is looked at.
bool VmpPlayTask::isPlayable() {
  if (isInBackground()) return false;
  if (recordIsDownloaded() || !isCellular() || m_isPlayAbleIn3GNetWork) return true;
  if (auto u = ui()) u->waitConfirm3GPlay(nullptr);
  return false;
}

// The port is kept even when the film can't start yet. With a pre-roll held, preAdvtPlayFinished
// opens the film; in the background, the return to the foreground does. A port of 0 that arrives
// during a pre-roll therefore shows as a failure only after the block ends.
void VmpPlayTask::addPlayTaskSucess(int32_t port) {
  m_playerServerPort = port;
  platform::PlatformLog::diagnostic(
      VM::format("play: kernel task added|port=%1% preroll=%2%", port, m_playPreAd != nullptr));
  m_downloadPlayTaskMgr->setDelegate({});
  if (m_playPreAd) return;
  if (isInBackground()) return;
  playMovie();
}

std::string VmpPlayTask::generatePlayContentUrl(int32_t port) {
  if (!m_currentPlayTask) return {};
  return VmpPlayUtility::mediaPlayContentUrl(*m_currentPlayTask, port,
                                             VmpPlayerHttpServer::shared());
}

// Reached from several paths, so it must tolerate early and repeated calls: a closed play, an
// unanswered port, an empty url or an existing player all leave things as they are.
void VmpPlayTask::playMovie() {
  if (isClosed() || m_playerServerPort == -1) return;
  if (m_playerServerPort == 0) {
    stopPlayWhileAddPlayTaskFailed();
    return;
  }
  const std::string url = generatePlayContentUrl(m_playerServerPort);
  if (url.empty() || m_currentPlayer) return;
  queryPlayTask();
  startDownloadPlayTask();
  // The kernel is pointed at the resume position before the player opens the url, so that the data
  // fetched matches where playback begins.
  setPlayTaskDownloadPos(getPlayHistoryTime());
  const double start = getPlayHistoryTime();
  m_currentPlayer =
      m_deps.makePlayer ? m_deps.makePlayer(url, start, 1) : VmpMoviePlayer::create(url, start, 1);
  if (!m_currentPlayer) return;
  if (auto u = ui()) u->setMediaPlayer(m_currentPlayer->playerView());
  updatePlayerUI();
  if (m_sqReportManager) {
    m_sqReportManager->onPlayStart(
        m_currentPlayTask ? m_currentPlayTask->hashId.get() : std::string(),
        m_currentPlayTask ? m_currentPlayTask->clarityCode.get() : std::string(), hostOf(url));
  }
  // Set before prepareToPlay, so that no event raised while preparing is lost.
  m_currentPlayer->setDelegate(std::weak_ptr<VmpPlayerDelegate>(shared_from_this()));
  platform::PlatformLog::diagnostic("play: film prepares");
  m_currentPlayer->prepareToPlay();
  // Start of the span that closePlayer reports as watch time.
  m_prepareToPlayTime = platform::Clock::current()->now();
  startBufferTimer();
}

void VmpPlayTask::initlizePlayerUI() {
  VmpPlayerInfo info;
  info.title = m_currentPlayTask ? m_currentPlayTask->title() : std::string();
  info.isFirstPlay = (m_playState & kFirstBuffering) != 0;
  info.isLocalMedia = recordIsDownloaded();
  info.initPlayTime = getPlayHistoryTime();
  if (auto u = ui()) u->startPlayMediaTaskInit(info);
}

// ---- player events ----

void VmpPlayTask::onPlayBuffering() {
  // The timer starts even when the state doesn't change, as a seek during loading still needs
  // polling. The UI and the report hear of it just on leaving kBuffered, so two calls in a row
  // announce one buffering.
  startBufferTimer();
  if (m_playState & kBuffered) {
    m_playState = (m_playState & ~(kBuffered | kBuffering)) | kBuffering;
    if (auto u = ui()) u->mediaPlayBufferBegin();
    if (m_sqReportManager) m_sqReportManager->onPlayBuffering(getCurrentPlayTime());
  }
}

// Arrives from the player or from onBufferTick. Once a buffering flag has been turned into
// kBuffered, a further call falls to the last branch and returns, so play() and the report are not
// repeated.
void VmpPlayTask::onPlayBufferOK() {
  stopBufferTimer();
  stopTimeOut();
  bool first;
  if (m_playState & kFirstBuffering) {
    m_playState = (m_playState & ~(kFirstBuffering | kBuffered)) | kBuffered;
    first = true;
  } else if (m_playState & kBuffering) {
    m_playState = (m_playState & ~(kBuffering | kBuffered)) | kBuffered;
    first = false;
  } else {
    return;
  }
  if (auto u = ui()) u->mediaPlayBufferEnd(first);
  playBufferOkToPlay();
  if (m_sqReportManager) m_sqReportManager->onPlayBufferOK();
}

void VmpPlayTask::onPlaying() {
  stopBufferTimer();
  stopTimeOut();
  startPlayingTimer();
  if (m_playState & kPaused) {
    // Clears kUserPaused too: a film that is really running no longer counts as paused by the
    // user.
    m_playState = (m_playState & ~(kPlaying | kPaused | kUserPaused)) | kPlaying;
    if (auto u = ui()) u->mediaPlayed();
  }
}

// Leaves kUserPaused alone, which keeps a pause for buffering apart from one the user asked for;
// onPlayBufferOK resumes just the first kind.
void VmpPlayTask::onPlayPaused() {
  stopPlayingTimer();
  if (m_playState & kPlaying) {
    m_playState = (m_playState & ~(kPlaying | kPaused)) | kPaused;
    if (auto u = ui()) u->mediaPaused();
  }
}

// An empty retry url, which is also what a missing player gives, ends the play. Otherwise the same
// player is reused with the new url, so its delegate stays in place.
void VmpPlayTask::onPlayFailed() {
  const std::string retry =
      m_currentPlayer ? VmpPlayUtility::loopbackRetryUrl(m_currentPlayer->contentURL()) : "";
  if (retry.empty()) {
    stopPlayWhilePlayFailed();
    return;
  }
  m_currentPlayer->setContentURL(retry);
  m_currentPlayer->prepareToPlay();
  m_currentPlayer->play();
}

void VmpPlayTask::onPlayDuration(double seconds) {
  if (auto u = ui()) u->setDuration(seconds);
}

bool VmpPlayTask::pausePlay() {
  // Taken before the flag changes, to tell whether the film was running. kUserPaused is set even
  // when it wasn't, so a film still loading stays paused once buffered. True is returned only if
  // the film's own player was paused.
  const int64_t before = m_playState;
  m_playState |= kUserPaused;
  if (m_playPreAd) {
    m_playPreAd->pausePlay();
    return false;
  }
  if ((before & kPlaying) && m_currentPlayer) {
    m_currentPlayer->pause();
    if (m_sqReportManager) m_sqReportManager->pauseButtonClicked();
    return true;
  }
  return false;
}

bool VmpPlayTask::resumePlay() {
  const int64_t before = m_playState;
  // Cleared even with nothing to resume, so that a film still loading starts by itself when its
  // buffer is ready.
  m_playState &= ~kUserPaused;
  if (m_playPreAd) {
    m_playPreAd->resumePlay();
    return false;
  }
  if ((before & kPaused) && m_currentPlayer) {
    m_currentPlayer->play();
    if (m_sqReportManager) m_sqReportManager->playButtonClicked();
    return true;
  }
  return false;
}

void VmpPlayTask::playBufferOkToPlay() {
  if (!(m_playState & kUserPaused) && m_currentPlayer) m_currentPlayer->play();
}

void VmpPlayTask::seekPlayFromTime(double fromTime, double bufferTime, double toTime) {
  const double d = m_currentPlayer ? m_currentPlayer->duration() : 0.0;
  // A target this close to the end counts as finishing. An unknown duration of 0 skips the test.
  if (d > 0 && d - toTime < kSeekFinishSeconds) {
    onPlayFinished();
    return;
  }
  if (m_sqReportManager) m_sqReportManager->onPlayDrag(fromTime, bufferTime, toTime);
  setPlayTaskDownloadPos(toTime);
  // Saved before the player check: with no player yet, this is the position playMovie will start
  // from.
  savePlayHistotyPlayTime(toTime, getPlayDuration());
  if (!m_currentPlayer) return;
  if (recordIsDownloaded()) {
    m_currentPlayer->seekTo(toTime);
    return;
  }
  // A streamed film may lack data at the target, so it pauses and enters buffering; onPlayBufferOK
  // plays it again unless the user has paused. A downloaded film needs no such wait.
  m_currentPlayer->pause();
  m_currentPlayer->seekTo(toTime);
  onPlayBuffering();
}

void VmpPlayTask::changePlayerScale(bool fill) {
  if (m_currentPlayer) m_currentPlayer->setScalingMode(fill ? 2 : 1);
}

void VmpPlayTask::addMovieObservers(bool observe) {
  if (m_currentPlayer) {
    m_currentPlayer->addMovieObservers(observe);
  } else if (m_playPreAd) {
    m_playPreAd->addMovieObservers(observe);
  }
}

void VmpPlayTask::lastPlayFinished() {
  if (auto u = ui()) {
    u->setCurrentTime(getPlayDuration(), false);
    u->mediaTasksPlayEnd(0);
  }
}

// ---- times ----

double VmpPlayTask::getPlayDuration() const {
  // Falls back to the saved duration while the player doesn't know its length or is gone;
  // lastPlayFinished can still show the end position that way.
  if (m_currentPlayer && m_currentPlayer->duration() > 0) return m_currentPlayer->duration();
  return m_currentPlayHistory ? m_currentPlayHistory->mediaDuration : 0.0;
}

double VmpPlayTask::getCurrentPlayTime() const {
  // A player at 0 is taken as not started. With 600 s saved and a stop during loading, this
  // returns 600, so saving it doesn't lose the place.
  if (m_currentPlayer && m_currentPlayer->currentPlaybackTime() > 0)
    return m_currentPlayer->currentPlaybackTime();
  return getPlayHistoryTime();
}

double VmpPlayTask::getPlayHistoryTime() const {
  // stopPlayWhilePlayFinished stores -1 for a film watched to its end; read as 0, the next play
  // starts from the beginning.
  if (!m_currentPlayHistory || m_currentPlayHistory->playPositionTime < 0) return 0.0;
  return m_currentPlayHistory->playPositionTime;
}

double VmpPlayTask::getPlayableDuration() const {
  if (!m_currentPlayer) return 0.0;
  return recordIsDownloaded() ? m_currentPlayer->duration() : m_currentPlayer->playableDuration();
}

// ---- timers ----

namespace {
// The timer holds the task weakly, so a running timer doesn't keep it alive. The lock holds it for
// the whole tick, even if the tick drops the last other owner.
std::shared_ptr<platform::runloop::Timer> repeating(double seconds, std::weak_ptr<VmpPlayTask> weak,
                                                    void (VmpPlayTask::*tick)()) {
  return platform::runloop::Timer::scheduled_seconds(seconds, platform::runloop::Repeat::kRepeating,
                                                     [weak, tick](platform::runloop::Timer&) {
                                                       if (auto self = weak.lock())
                                                         ((*self).*tick)();
                                                     });
}
// Emptying the pointer matters as much as invalidating it: the start functions create a timer only
// when theirs is null.
void stopTimer(std::shared_ptr<platform::runloop::Timer>& timer) {
  if (timer) timer->invalidate();
  timer.reset();
}
} // namespace

void VmpPlayTask::startTimeOut() {
  // A running time-out is left alone, so repeated buffering events don't push it back.
  if (!m_timeOut) m_timeOut = repeating(kTimeOutSeconds, weak_from_this(), &VmpPlayTask::onTimeOut);
}
void VmpPlayTask::stopTimeOut() { stopTimer(m_timeOut); }
void VmpPlayTask::startBufferTimer() {
  if (!m_bufferTimer)
    m_bufferTimer = repeating(kTickSeconds, weak_from_this(), &VmpPlayTask::onBufferTick);
  // Stopping the buffer timer does not stop this one; callers that end the wait stop both.
  startTimeOut();
}
void VmpPlayTask::stopBufferTimer() { stopTimer(m_bufferTimer); }
void VmpPlayTask::startPlayingTimer() {
  if (!m_playingTimer)
    m_playingTimer = repeating(kTickSeconds, weak_from_this(), &VmpPlayTask::onPlayingTick);
}
void VmpPlayTask::stopPlayingTimer() { stopTimer(m_playingTimer); }

void VmpPlayTask::onTimeOut() {
  const double b = getPlayableDuration();
  const double c = m_currentPlayer ? m_currentPlayer->currentPlaybackTime() : 0.0;
  // Playback has begun and enough lies ahead, so a lost network doesn't matter yet. Otherwise the
  // play ends only without a network and for a film that isn't downloaded; in other cases the
  // repeating timer looks again.
  if (b > 0 && c > 0 && b - c > kEndSlackSeconds) return;
  if (isNoNetwork() && !recordIsDownloaded()) stopPlayWhileNoNetwork();
}

void VmpPlayTask::onBufferTick() {
  const double b = getPlayableDuration();
  const double c = m_currentPlayer ? m_currentPlayer->currentPlaybackTime() : 0.0;
  // Ends buffering by measurement, even if the player sends no event of its own. The call stops
  // the timer this tick came from; the UI updates below still run.
  if (b > 0 && b - c > kBufferAheadSeconds) onPlayBufferOK();
  updatePlayerUISpeed();
  updatePlayerUIPlayAble();
}

void VmpPlayTask::onPlayingTick() {
  if (!m_currentPlayer) return;
  const double d = m_currentPlayer->duration();
  const double b = getPlayableDuration();
  const double c = m_currentPlayer->currentPlaybackTime();
  updatePlayerUISpeed();
  updatePlayerUIPlayAble();
  if (auto u = ui()) u->setCurrentTime(c, false);
  if (d > 0) {
    // Truncation makes the match a whole second wide, so a tick need not land exactly. In a 100 s
    // film at 84.5 s, 15.5 becomes 15 and the prompt shows; films of 60 s or less use 5.
    const auto remaining = static_cast<int64_t>(d - c);
    if ((d > 60 && remaining == 15) || (d <= 60 && remaining == 5)) {
      if (auto title = getPlayNextTitle()) {
        if (auto u = ui()) u->showNextEpisodePrompt(*title);
      }
    }
    // Ends the film by position, without waiting for the player's own event. The return keeps the
    // network check below off a play that has just ended.
    if (d - c <= kEndSlackSeconds) {
      onPlayFinished();
      return;
    }
  }
  if (b > 0 && b - c <= kEndSlackSeconds && isNoNetwork() && !recordIsDownloaded())
    stopPlayWhileNoNetwork();
}

void VmpPlayTask::updatePlayerUISpeed() {
  queryPlayTask();
  if (auto u = ui())
    u->setDLSpeed(m_currentPlayTask ? m_currentPlayTask->downloadSpeed.load() : 0.0f);
}

void VmpPlayTask::updatePlayerUIPlayAble() {
  const double playable = getPlayableDuration();
  if (m_currentPlayTask) {
    // The record keeps the largest value seen, while the UI gets the present one: with 120
    // recorded and 90 measured, the record stays at 120 and the UI shows 90.
    m_currentPlayTask->setPlayAbleDuration(
        std::max(m_currentPlayTask->playAbleDuration(), static_cast<float>(playable)));
  }
  if (auto u = ui()) u->setPlayableDuration(playable);
}

// ---- stops ----

void VmpPlayTask::closePlayer() {
  // Set first, so that a playMovie call reached during the teardown does nothing.
  m_playState = kClosed;
  stopPlayingTimer();
  stopBufferTimer();
  stopTimeOut();
  if (auto u = ui()) u->setMediaPlayer(nullptr);
  if (m_currentPlayer) {
    // Detached before stop(), so that events raised by stopping don't come back as a pause, an end
    // or a failure.
    m_currentPlayer->setDelegate({});
    m_currentPlayer->stop();
    m_currentPlayer.reset();
  }
  // Clock time since prepareToPlay, pauses and buffering included: closed 330 s after preparing
  // gives 330. abs covers a clock that was set back. A play that never prepared reports 0, and so
  // does a second close, because the start time is reset below.
  double watch = 0;
  if (m_prepareToPlayTime) {
    watch = std::abs(
        std::chrono::duration<double>(platform::Clock::current()->now() - *m_prepareToPlayTime)
            .count());
  }
  if (m_deps.watchDuration) {
    m_deps.watchDuration(watch);
  } else {
    VmpMarkParam::watchDuartion(watch);
  }
  m_prepareToPlayTime.reset();
}

void VmpPlayTask::saveCurrentPosition() {
  savePlayHistotyPlayTime(getCurrentPlayTime(), getPlayDuration());
}

void VmpPlayTask::stopPlayWhilePlayFinished() {
  // Comes first because it reads the position from the live player. The save needs both the
  // player's duration and the record, so closePlayer and removePlayTask follow it.
  reportWhilePlayStop(VmpPlayReportMgrBase::kFinished);
  stopPlayPreAd();
  savePlayHistotyPlayTime(-1.0, getPlayDuration());
  closePlayer();
  removePlayTask();
}

void VmpPlayTask::stopPlayWhileQuitPlayer() {
  reportWhilePlayStop(VmpPlayReportMgrBase::kUserQuit);
  stopPlayPreAd();
  saveCurrentPosition();
  closePlayer();
  removePlayTask();
}

void VmpPlayTask::stopPlayWhilePlayChanged() {
  // Both are set back for the next item: it may show a pre-roll and must ask again before using
  // cellular data.
  m_isPlayPreAd = true;
  m_isPlayAbleIn3GNetWork = false;
  stopPlayPreAd();
  if (m_currentPlayer) reportWhilePlayStop(VmpPlayReportMgrBase::kReplaced);
  saveCurrentPosition();
  closePlayer();
  removePlayTask();
}

void VmpPlayTask::stopPlayWhileChangeClarity() {
  reportWhilePlayStop(VmpPlayReportMgrBase::kClarityChanged);
  stopPlayPreAd();
  saveCurrentPosition();
  closePlayer();
  removePlayTask();
}

void VmpPlayTask::stopPlayWhilePlayFailed() {
  // The next start goes without a pre-roll, so a retry after a failure leads directly to the film.
  m_isPlayPreAd = false;
  reportWhilePlayStop(VmpPlayReportMgrBase::kPlayFailed);
  closePlayer();
  removePlayTask();
  if (auto u = ui()) u->mediaTasksPlayEnd(2);
}

// Unlike the other stops it keeps the record, the port and the pre-roll object, which
// reStartPlayWhileAppEnterForgroud needs to go on without a new kernel task.
void VmpPlayTask::stopPlayWhileAppEnterBack() {
  stopDownloadPlayTask();
  reportWhilePlayStop(VmpPlayReportMgrBase::kBackground);
  if (m_playPreAd) m_playPreAd->stopPlayWhileAppEnterBack();
  saveCurrentPosition();
  closePlayer();
}

void VmpPlayTask::stopPlayWhileAddPlayTaskFailed() {
  closePlayer();
  reportWhilePlayStop(VmpPlayReportMgrBase::kAddTaskFailed);
  // 2 is the general failure, 1 means no network and 3 a full disk. The record's download state
  // has to be read before removePlayTask gives the record up.
  int code = 2;
  if (isNoNetwork()) {
    code = 1;
  } else if (m_currentPlayTask && m_currentPlayTask->downloadState == kDownloadStateNoDiskSpace) {
    code = 3;
  }
  removePlayTask();
  if (auto u = ui()) u->mediaTasksPlayEnd(code);
}

void VmpPlayTask::stopPlayWhileMeidaProfileFailed() {
  closePlayer();
  reportWhilePlayStop(VmpPlayReportMgrBase::kProfileFailed);
  removePlayTask();
  if (auto u = ui()) u->mediaTasksPlayEnd(1);
}

void VmpPlayTask::stopPlayWhileNoNetwork() {
  m_isPlayPreAd = false;
  // With the start time gone, closePlayer reports a watch time of 0 for this play.
  m_prepareToPlayTime.reset();
  saveCurrentPosition();
  closePlayer();
  removePlayTask();
  if (auto u = ui()) u->mediaTasksPlayEnd(1);
}

// ---- background ----

void VmpPlayTask::onAppDidEnterBackground() {
  // Remembered for the return, because the route may change in between. A film on AirPlay plays on
  // in the background, so nothing was closed and onAppWillEnterForeground has nothing to restart.
  m_isAirPlayVideoActive = m_deps.isAirPlayRoute && m_deps.isAirPlayRoute();
  if (!m_isAirPlayVideoActive) stopPlayWhileAppEnterBack();
}

void VmpPlayTask::onAppWillEnterForeground() {
  if (!m_isAirPlayVideoActive) reStartPlayWhileAppEnterForgroud();
  m_isAirPlayVideoActive = false;
}

// ---- reports ----

void VmpPlayTask::initlizePlayReport() {
  VmpPlayStartInfo info;
  info.playPos = getPlayHistoryTime();
  if (m_currentPlayTask) {
    info.mediaId = m_currentPlayTask->mediaId;
    info.episodeId = m_currentPlayTask->episodeId;
    info.hashId = m_currentPlayTask->hashId;
    info.channelID = m_currentPlayTask->channelId;
  }
  info.clarity = m_currentPlayHistory ? m_currentPlayHistory->clarityCode : std::string();
  info.mediaType = 1;
  info.messageID = m_messageId;
  info.lianBo = m_isEpisodic;
  m_sqReportManager =
      m_deps.makeReport ? m_deps.makeReport(info) : std::make_shared<VmpPlayReportMgr>(info);
  if (m_sqReportManager) m_sqReportManager->validate = !recordIsDownloaded();
  // Applies to one report: it is copied into lianBo above and cleared, so the next play has to set
  // it again.
  m_isEpisodic = false;
}

void VmpPlayTask::reportWhilePlayStop(int reason) {
  if (!m_sqReportManager) return;
  m_sqReportManager->onPlayStop(getCurrentPlayTime(), reason);
  // Dropping the manager limits a play to one stop report; quitting after a background stop sends
  // no second one.
  m_sqReportManager.reset();
}

// ---- ads ----

void VmpPlayTask::playPreAd() {
  if (!m_playPreAd) {
    auto ad = makePreAd();
    if (!ad) {
      preAdvtPlayFinished();
      return;
    }
    ad->setDelegate(std::weak_ptr<VmpPlayPreAdDelegate>(shared_from_this()));
    m_playPreAd = std::move(ad);
  }
  // The local copy keeps the ad alive during the request: a block with nothing to play can call
  // preAdvtPlayFinished from inside it, which resets m_playPreAd.
  auto ad = m_playPreAd;
  requestPreAd(*ad);
}

void VmpPlayTask::requestPreAd(VmpPlayPreAd& ad) {
  ad.playAdWithMediaChannelId(m_currentPlayTask ? m_currentPlayTask->channelId : std::string(),
                              m_currentPlayTask ? m_currentPlayTask->mediaId : std::string(),
                              m_messageId, recordIsDownloaded());
}

void VmpPlayTask::stopPlayPreAd() {
  if (!m_playPreAd) return;
  // Moved out before stopPlay, so code reached from that call finds no pre-roll, while the local
  // still owns the object.
  auto ad = std::move(m_playPreAd);
  ad->stopPlay();
}

void VmpPlayTask::clickPreAd() {
  if (m_playPreAd) m_playPreAd->clickAd();
}

// The pause ad is created on first use and kept for later pauses until stopPlayPauseAd releases
// it.
void VmpPlayTask::playPauseAd() {
  if (!m_playPauseAd) {
    m_playPauseAd = makePauseAd();
    if (!m_playPauseAd) return;
    m_playPauseAd->setPlayerUIdelegate(m_playerUIdelegate);
  }
  auto ad = m_playPauseAd;
  requestPauseAd(*ad);
}

void VmpPlayTask::requestPauseAd(VmpPlayPauseAd& ad) {
  ad.playAdWithChannelId(m_currentPlayTask ? m_currentPlayTask->channelId : std::string(),
                         m_currentPlayTask ? m_currentPlayTask->mediaId : std::string(),
                         recordIsDownloaded());
}

void VmpPlayTask::stopPlayPauseAd() {
  if (!m_playPauseAd) return;
  auto ad = std::move(m_playPauseAd);
  ad->stopPlay();
}

void VmpPlayTask::showCommonPauseAd() {
  if (m_playPauseAd) m_playPauseAd->showCommonAd();
}
void VmpPlayTask::showTaobaoPauseAd() {
  if (m_playPauseAd) m_playPauseAd->showTaobaoAd();
}
void VmpPlayTask::clickCommonPauseAd() {
  if (m_playPauseAd) m_playPauseAd->clickCommonAd();
}
void VmpPlayTask::clickTaobaoPauseAd() {
  if (m_playPauseAd) m_playPauseAd->clickTaobaoAd();
}

void VmpPlayTask::preAdvtPlayFinished() {
  // Released before the film is tried. If the port is still -1, playMovie returns, and
  // addPlayTaskSucess opens the film later because it no longer finds a pre-roll.
  m_playPreAd.reset();
  playMovie();
}

// ---- history ----

void VmpPlayTask::savePlayHistotyPlayTime(double position, double duration) {
  // Compared in whole seconds, so 0.9 counts as 0 and an early stop doesn't overwrite an older
  // position. The finished mark of -1 passes, provided the duration is at least one second.
  if (static_cast<int64_t>(position) == 0 || static_cast<int64_t>(duration) == 0) return;
  if (!m_currentPlayHistory || !m_currentPlayTask) return;
  m_currentPlayHistory->playPositionTime = position;
  m_currentPlayHistory->mediaDuration = duration;
  m_currentPlayHistory->clarityCode = m_currentPlayTask->clarityCode;
  m_currentPlayHistory->clarityName = m_currentPlayTask->clarityName;
  if (auto mgr = historyManager()) mgr->savePlayHistory(m_currentPlayHistory);
}

void VmpPlayTask::updatePlayHistoryClarity(const std::string& code) {
  if (m_currentPlayHistory) m_currentPlayHistory->clarityCode = code;
}

// ---- kernel task ----

void VmpPlayTask::addPlayTask(const std::shared_ptr<VmpTaskEntity>& record) {
  // Set before the add, so that the kernel's answer has a receiver.
  m_downloadPlayTaskMgr->setDelegate(
      std::weak_ptr<VmpDownloadPlayTaskDelegate>(shared_from_this()));
  m_currentPlayTask = m_downloadPlayTaskMgr->addPlayMediaTask(record);
}

// The record goes with the stop, so that a stop reaching the task queue
// after the next play's add ends this play and not that one.
void VmpPlayTask::removePlayTask() {
  auto record = std::move(m_currentPlayTask);
  // Resetting the port makes playMovie wait for the next add, and clearing the delegate keeps a
  // late answer for this play from being taken as the next one's.
  m_playerServerPort = -1;
  m_downloadPlayTaskMgr->setDelegate({});
  m_downloadPlayTaskMgr->removePlayTask(record);
}

void VmpPlayTask::startDownloadPlayTask() { m_downloadPlayTaskMgr->startDownloadPlayTask(); }
void VmpPlayTask::stopDownloadPlayTask() { m_downloadPlayTaskMgr->stopDownloadPlayTask(); }
void VmpPlayTask::setPlayTaskDownloadPos(double seconds) {
  // The kernel takes whole seconds: a resume at 754.6 goes out as 754, so its data begins no later
  // than the player's position.
  m_downloadPlayTaskMgr->setPlayTaskDownloadPos(truncatedSeconds(seconds));
}
void VmpPlayTask::queryPlayTask() { m_downloadPlayTaskMgr->queryPlayTask(); }
