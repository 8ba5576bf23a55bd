#include "app/UI/Player/VmpPlayManager.h"

#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"

namespace pfd = platform::foundation;

namespace {
std::shared_ptr<VmpPlayManager>& playManagerSharedSlot() {
  static std::shared_ptr<VmpPlayManager> instance;
  return instance;
}
} // namespace

std::shared_ptr<VmpPlayManager> VmpPlayManager::sharedInstance() {
  auto& slot = playManagerSharedSlot();
  if (!slot) slot = create();
  return slot;
}

void VmpPlayManager::releaseInstance() { playManagerSharedSlot().reset(); }

void VmpPlayManager::setPlayerUIdelegate(const std::shared_ptr<PlayUIOperations>& ui) {
  m_playerUIdelegate = ui;
  if (ui) ui->setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol>(shared_from_this()));
}

void VmpPlayManager::stopAnotherKind(const std::shared_ptr<VmpPlayTask>& slot) {
  if (m_playTask && m_playTask != slot) m_playTask->stopPlayWhilePlayChanged();
}

template <class T>
std::shared_ptr<T>& VmpPlayManager::takeSlot(std::shared_ptr<T>& slot) {
  if (!slot) {
    m_playMedia.reset();
    m_playVideo.reset();
    m_playLocal.reset();
    m_playLive.reset();
    slot = VmpPlayTask::create<T>();
  }
  slot->setPlayerUIdelegate(m_playerUIdelegate);
  return slot;
}

void VmpPlayManager::becameCurrent(std::shared_ptr<VmpPlayTask> task) {
  m_playTask = std::move(task);
  m_startPlayTime = platform::Clock::current()->now();
}

void VmpPlayManager::playAdWithUrl(const std::string& url, const std::string& title) {
  if (m_playAd || !m_adFactory) return;
  m_playAd = m_adFactory(m_playerUIdelegate);
  if (m_playAd) m_playAd->playAdWithUrl(url, title);
}

void VmpPlayManager::playMediaWithMediaId(const std::string& mediaId) {
  auto task = takeSlot(m_playMedia);
  task->setMediaPageDelegate(m_mediaPageDelegate);
  task->playMediaWithMediaId(mediaId);
  becameCurrent(task);
}

void VmpPlayManager::playMediaWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> profile,
                                               std::shared_ptr<VmpEntityMediaEpisodes> episodeList,
                                               std::shared_ptr<VmpMediaEpisodeEntity> episode,
                                               std::string messageId) {
  stopAnotherKind(m_playMedia);
  auto task = takeSlot(m_playMedia);
  task->setMediaPageDelegate(m_mediaPageDelegate);
  task->playWithMediaProfile(std::move(profile), std::move(episodeList), std::move(episode), std::move(messageId));
  becameCurrent(task);
}

void VmpPlayManager::playVideoWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> profile,
                                               std::shared_ptr<VmpEntityVideoProfile> videoProfile,
                                               std::vector<VmpPlayVideo::Video> videoList, std::string messageId) {
  stopAnotherKind(m_playVideo);
  auto task = takeSlot(m_playVideo);
  task->setMediaPageDelegate(m_mediaPageDelegate);
  task->playWithMediaProfile(std::move(profile), std::move(videoProfile), std::move(videoList), std::move(messageId));
  becameCurrent(task);
}

void VmpPlayManager::playLocalMedia(const std::shared_ptr<VmpTaskEntity>& record) {
  stopAnotherKind(m_playLocal);
  auto task = takeSlot(m_playLocal);
  task->playWithTaskEntity(record);
  becameCurrent(task);
  VmpAppStores::center().post(kRequestLocalMediaEpisode);
}

void VmpPlayManager::playLiveWithLiveId(const std::string& liveId, const std::string& liveName,
                                        const std::string& channelId) {
  stopAnotherKind(m_playLive);
  if (m_playLive && m_playLive->liveId() != liveId) {
    m_playLive->stopPlayWhilePlayChanged();
    m_playLive.reset();
    m_playTask.reset();
  }
  auto task = takeSlot(m_playLive);
  task->playWithLiveId(liveId, liveName, channelId);
  becameCurrent(task);
}

void VmpPlayManager::stopPlay() {
  if (m_playAd) {
    m_playAd->stopPlay();
    m_playAd.reset();
  }
  if (m_playTask) {
    m_playTask->stopPlayWhilePlayChanged();
    m_playTask.reset();
  }
}

void VmpPlayManager::quitPlay() {
  stopPlay();
  m_playLocal.reset();
  m_playMedia.reset();
  m_playVideo.reset();
  m_playLive.reset();
  m_playerUIdelegate.reset();
  notifyPlayDuration();
}

void VmpPlayManager::savePlayPosition() {
  if (isInPlayerUI() && m_playTask) m_playTask->saveCurrentPosition();
}

void VmpPlayManager::notifyPlayDuration() {
  // No play since launch counts as no time played.
  double seconds = 0;
  if (m_startPlayTime) {
    seconds = std::chrono::duration<double>(platform::Clock::current()->now() - *m_startPlayTime).count();
  }
  // The manager is the sender: an observer that listens to this manager
  // only heard nothing when it went without one.
  VmpAppStores::center().post(kPlayerExitedNotification,
                              pfd::Value(std::static_pointer_cast<pfd::Object>(shared_from_this())),
                              pfd::Dictionary{{kPlayerPlayDuration, pfd::Value(seconds)}});
}

bool VmpPlayManager::isPlaying() const {
  if (!m_playTask) return false;
  return m_playTask->isPlayingPreAd() || (m_playTask->playState() & VmpPlayTask::kPlaying) != 0;
}

bool VmpPlayManager::isFullScreen() const {
  auto ui = m_playerUIdelegate.lock();
  return ui && ui->isFullScreen();
}

void VmpPlayManager::videoList(std::vector<VmpPlayVideo::Video> list) {
  if (m_playVideo) m_playVideo->videoList(std::move(list));
}

std::shared_ptr<VmpTaskEntity> VmpPlayManager::localCurrentPlayTask() const {
  return m_playLocal ? m_playLocal->localCurrentPlayTask() : nullptr;
}

void VmpPlayManager::pausePlay() {
  if (m_playAd) {
    m_playAd->pausePlay();
  } else if (m_playTask) {
    m_playTask->pausePlay();
  }
}

void VmpPlayManager::resumePlay() {
  if (m_playAd) {
    m_playAd->resumePlay();
  } else if (m_playTask) {
    m_playTask->resumePlay();
  }
}

void VmpPlayManager::ui_retryPlay() {
  if (m_playAd) {
    m_playAd->reStartPlay();
  } else if (m_playTask) {
    m_playTask->reStartPlay();
  }
}

void VmpPlayManager::ui_3GPlay() {
  if (m_playAd) {
    m_playAd->reStartPlayWhileIn3GNetWork();
  } else if (m_playTask) {
    m_playTask->reStartPlayWhileIn3GNetWork();
  }
}

void VmpPlayManager::ui_preAdvtClicked() {
  if (m_playTask) m_playTask->clickPreAd();
}

void VmpPlayManager::ui_pauseAdvtLoaded(bool loaded) {
  if (loaded && m_playTask) m_playTask->showCommonPauseAd();
}

void VmpPlayManager::ui_pauseAdvtClicked() {
  if (m_playTask) m_playTask->clickCommonPauseAd();
}

void VmpPlayManager::ui_taobaoPauseAdvtLoaded(bool loaded) {
  if (loaded && m_playTask) m_playTask->showTaobaoPauseAd();
}

void VmpPlayManager::ui_taobaoPauseAdvtClicked() {
  if (m_playTask) m_playTask->clickTaobaoPauseAd();
}

void VmpPlayManager::ui_pause() {
  if (m_playAd) {
    m_playAd->pausePlay();
    return;
  }
  if (m_playTask && m_playTask->pausePlay()) m_playTask->playPauseAd();
}

void VmpPlayManager::ui_play() {
  if (m_playAd) {
    m_playAd->resumePlay();
    return;
  }
  if (m_playTask && m_playTask->resumePlay()) m_playTask->stopPlayPauseAd();
}

void VmpPlayManager::ui_seek(double fromTime, double bufferTime, double toTime) {
  if (m_playAd) m_playAd->seekFromTime(fromTime, bufferTime, toTime);
  if (m_playTask) m_playTask->seekPlayFromTime(fromTime, bufferTime, toTime);
}

void VmpPlayManager::ui_bitRateChanged(const std::string& clarityName) {
  if (m_playTask) m_playTask->reStartPlayWhileChangeClarity(clarityName);
}

void VmpPlayManager::ui_playerScaleChanged(bool fill) {
  if (m_playTask) m_playTask->changePlayerScale(fill);
}

void VmpPlayManager::ui_playPrev() {
  if (!m_playTask) return;
  m_playTask->stopPlayWhilePlayChanged();
  m_playTask->playPrev();
}

void VmpPlayManager::ui_playNext() {
  if (!m_playTask) return;
  m_playTask->stopPlayWhilePlayChanged();
  m_playTask->playNext();
}

std::vector<std::shared_ptr<VmpTaskEntity>> VmpPlayManager::ui_selectEposides() {
  return m_playTask ? m_playTask->allEposides() : std::vector<std::shared_ptr<VmpTaskEntity>>{};
}

void VmpPlayManager::ui_addMovieObservers() {
  if (m_playAd) {
    m_playAd->addMovieObservers(true);
  } else if (m_playTask) {
    m_playTask->addMovieObservers(true);
  }
}

void VmpPlayManager::ui_removeMovieObservers() {
  if (m_playAd) {
    m_playAd->addMovieObservers(false);
  } else if (m_playTask) {
    m_playTask->addMovieObservers(false);
  }
}
