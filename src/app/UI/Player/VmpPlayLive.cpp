#include "app/UI/Player/VmpPlayLive.h"

#include "app/CommonService/VmpLivePlayReportMgr.h"
#include "app/UI/Player/VmpPlayUtility.h"

void VmpPlayLive::playWithLiveId(std::string liveId, std::string liveName, std::string channelId) {
  m_liveId = std::move(liveId);
  m_liveName = std::move(liveName);
  m_channelId = std::move(channelId);
  startPlay();
}

void VmpPlayLive::addPlayTask() {
  m_downloadPlayTaskMgr->setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate>(shared_from_this()));
  m_currentPlayTask = m_downloadPlayTaskMgr->addPlayTaskWithLiveId(m_liveId, m_liveName, m_channelId);
}

void VmpPlayLive::initlizePlayReport() {
  m_sqReportManager =
      m_deps.makeLiveReport ? m_deps.makeLiveReport(m_channelId) : std::make_shared<VmpLivePlayReportMgr>(m_channelId);
}

void VmpPlayLive::requestPreAd(VmpPlayPreAd& ad) { ad.playAdWithLiveChannelId(m_channelId, m_liveId, ""); }
void VmpPlayLive::requestPauseAd(VmpPlayPauseAd& ad) { ad.playAdWithLiveChannelId(m_channelId, m_liveId); }

void VmpPlayLive::initlizePlayerUI() {
  VmpPlayerInfo info;
  info.title = m_currentPlayTask ? m_currentPlayTask->title() : std::string();
  info.isFirstPlay = true;
  if (auto u = ui()) u->startPlayMediaTaskInit(info);
}

void VmpPlayLive::updatePlayerUI() {
  VmpPlayerInfo info;
  if (m_currentPlayTask) {
    info.bitrateList = m_currentPlayTask->supportedClarities;
    info.curBitrate = m_currentPlayTask->clarityName;
  }
  if (auto u = ui()) u->playMedia(info);
}

std::string VmpPlayLive::generatePlayContentUrl(int32_t port) {
  return m_currentPlayTask ? VmpPlayUtility::livePlayContentUrl(*m_currentPlayTask, port) : std::string();
}

void VmpPlayLive::pullOutHeadphone() {
  // The paused bit comes only with the player's own notification, so a plain
  // resumePlay() right after pausePlay() would find the movie still playing
  // and leave the stream paused. Restart the player directly instead.
  if (pausePlay()) {
    m_playState &= ~kUserPaused;
    if (m_currentPlayer) m_currentPlayer->play();
    if (m_sqReportManager) m_sqReportManager->playButtonClicked();
    return;
  }
  resumePlay();
}

void VmpPlayLive::stopPlayWhileAppEnterBack() {
  m_stoppedByBackground = !isClosed() || m_currentPlayTask != nullptr;
  reportWhilePlayStop(VmpPlayReportMgrBase::kBackground);
  removePlayTask();
  if (m_playPreAd) m_playPreAd->stopPlayWhileAppEnterBack();
  closePlayer();
}

void VmpPlayLive::reStartPlayWhileAppEnterForgroud() {
  // Only a play the background interrupted comes back; a channel that was
  // not playing must not get a new kernel task on every return.
  if (!m_stoppedByBackground) return;
  m_stoppedByBackground = false;
  m_playState = kPaused | kFirstBuffering;
  if (m_playPreAd) m_playPreAd->reStartPlay();
  addPlayTask();
  initlizePlayerUI();
  initlizePlayReport();
}
