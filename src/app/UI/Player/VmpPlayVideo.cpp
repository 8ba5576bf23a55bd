/*
 * Plays one short video and handles moves to its neighbours in the list. playWithMediaProfile()
 * stores the profiles and list, then either refreshes the running play or stops it and starts
 * anew; the overrides give the base task its kernel task, history, report, ads and address. A move
 * does not start playback here: moveTo() records the target and posts a notification.
 * updatePlayNextAndPrev() has to run before updatePlayerUI(), which reads the neighbours it sets.
 */
#include "app/UI/Player/VmpPlayVideo.h"

#include "app/UI/Player/VmpPlayUtility.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"

// Handed out by reference so callers both read and assign it; an empty string means no choice yet.
std::string& VmpPlayVideo::rememberedClarityCode() {
  static std::string code;
  return code;
}

void VmpPlayVideo::playWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> mediaProfile,
                                        std::shared_ptr<VmpEntityVideoProfile> videoProfile,
                                        std::vector<Video> videoList, std::string messageId) {
  // Checked before anything is stored, so a profile without an id does not replace the current
  // one.
  if (!videoProfile || !videoProfile->videoId) {
    stopPlayWhileMeidaProfileFailed();
    return;
  }
  m_videoProfile = videoProfile;
  m_mediaProfile = std::move(mediaProfile);
  m_allVideoList = std::move(videoList);
  m_messageId = std::move(messageId);
  if (!isClosed()) {
    // The same video asked for again while open is only refreshed with the new profile and list;
    // playback is not restarted.
    if (m_currentPlayVideo && m_currentPlayVideo->videoId == videoProfile->videoId) {
      m_currentPlayVideo = videoProfile;
      updatePlayIndex();
      updatePlayNextAndPrev();
      updatePlayerUI();
      return;
    }
    // During this stop m_currentPlayVideo still names the old video, while the profiles, list and
    // message id are already the new ones.
    stopPlayWhilePlayChanged();
  }
  m_currentPlayVideo = videoProfile;
  startPlay();
}

void VmpPlayVideo::videoList(std::vector<Video> list) {
  m_allVideoList = std::move(list);
  updatePlayNextAndPrev();
  updatePlayerUI();
}

void VmpPlayVideo::addPlayTask() {
  // Set before the task is added, so the manager already knows whom to call. shared_from_this()
  // requires this object to be owned by a shared_ptr.
  m_downloadPlayTaskMgr->setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate>(shared_from_this()));
  // The clarity comes from the history, so updatePlayHistory() has to run first for a stored
  // choice to count; otherwise an empty code is passed.
  m_currentPlayTask = m_downloadPlayTaskMgr->addPlayTaskWithVideo(
      m_currentPlayVideo, videoChannelId(), m_currentPlayHistory ? m_currentPlayHistory->clarityCode : std::string());
}

void VmpPlayVideo::addPlayTask(const std::shared_ptr<VmpTaskEntity>& record) {
  m_downloadPlayTaskMgr->setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate>(shared_from_this()));
  m_currentPlayTask = m_downloadPlayTaskMgr->addPlayVideoTask(record);
}

void VmpPlayVideo::updatePlayHistory() {
  if (!m_currentPlayVideo) return;
  m_currentPlayHistory = historyManager()->getPlayHistoryWithMediaId(m_currentPlayVideo->videoId.value_or(""));
  if (!m_currentPlayHistory) {
    m_currentPlayHistory = VmpPlayHistoryManager::createPlayHistoryWithVideo(*m_currentPlayVideo, videoChannelId());
  }
  // The choice remembered for the process wins over the one stored with this video, and also over
  // a freshly created history.
  if (!rememberedClarityCode().empty()) m_currentPlayHistory->clarityCode = rememberedClarityCode();
}

void VmpPlayVideo::updatePlayHistoryClarity(const std::string& code) {
  VmpPlayTask::updatePlayHistoryClarity(code);
  // Storing an empty code makes updatePlayHistory() keep each video's own clarity again.
  rememberedClarityCode() = code;
}

void VmpPlayVideo::updatePlayIndex() {
  if (m_currentPlayVideo && m_currentPlayVideo->videoId) {
    postNotificationFromSelf(kNewEpisodeBeginPlay, {{"videoId", *m_currentPlayVideo->videoId}});
  }
}

void VmpPlayVideo::updatePlayNextAndPrev() {
  if (!m_currentPlayVideo || !m_currentPlayVideo->videoId) return;
  if (m_allVideoList.empty()) {
    m_nextPlayVideo = nullptr;
    return;
  }
  // The position is found by the id of the running task, not of m_currentPlayVideo. With A, B, C
  // and a task on B, the neighbours are A and C; on C there is no next.
  const std::string playedId = m_currentPlayTask ? m_currentPlayTask->videoId : std::string();
  for (std::size_t i = 0; i < m_allVideoList.size(); ++i) {
    if (m_allVideoList[i] && m_allVideoList[i]->videoId.value_or("") == playedId) {
      m_prevPlayVideo = i > 0 ? m_allVideoList[i - 1] : nullptr;
      m_nextPlayVideo = i + 1 < m_allVideoList.size() ? m_allVideoList[i + 1] : nullptr;
      return;
    }
  }
  // The played video is not in the list, so the list starts from its first entry.
  m_nextPlayVideo = m_allVideoList.front();
}

// Each question is put to the page only after it says it answers it. Covers continuations outside
// the list, in the order playNext() tries them.
bool VmpPlayVideo::hasNext() {
  auto p = page();
  if (!p) return false;
  if (p->answersHasMediaAdvance() && p->hasMediaAdvance()) return true;
  return p->answersHasRelates() && p->hasRelates();
}

void VmpPlayVideo::updatePlayerUI() {
  VmpPlayerInfo info;
  if (m_currentPlayTask) {
    info.bitrateList = m_currentPlayTask->supportedClarities;
    info.curBitrate = m_currentPlayTask->clarityName;
  }
  info.isPlayPrev = m_prevPlayVideo != nullptr;
  // Next stays available at the end of the list when the page can continue with something else.
  info.isPlayNext = m_nextPlayVideo != nullptr || hasNext();
  if (auto u = ui()) u->playMedia(info);
}

void VmpPlayVideo::initlizePlayReport() {
  VmpPlayStartInfo info;
  info.playPos = getPlayHistoryTime();
  info.videoId = m_currentPlayVideo ? m_currentPlayVideo->videoId.value_or("") : std::string();
  info.clarity = m_currentPlayHistory ? m_currentPlayHistory->clarityCode : std::string();
  info.mediaType = 2;
  info.messageID = m_messageId;
  // moveTo() sets this flag and it is cleared below, so only the first report after a move carries
  // it.
  info.lianBo = m_isEpisodic;
  info.channelID = videoChannelId();
  m_sqReportManager = m_deps.makeReport ? m_deps.makeReport(info) : std::make_shared<VmpPlayReportMgr>(info);
  // An injected factory may return null, hence the check.
  if (m_sqReportManager) m_sqReportManager->validate = true;
  m_isEpisodic = false;
}

void VmpPlayVideo::requestPreAd(VmpPlayPreAd& ad) {
  ad.playAdWithVideoChannelId(videoChannelId(), m_currentPlayVideo ? m_currentPlayVideo->videoId.value_or("") : "",
                              m_mediaProfile ? m_mediaProfile->channelId.value_or("") : "",
                              m_mediaProfile ? m_mediaProfile->mediaId.value_or("") : "", m_messageId);
}

void VmpPlayVideo::requestPauseAd(VmpPlayPauseAd& ad) {
  ad.playAdWithVideoChannelId(videoChannelId(), m_currentPlayVideo ? m_currentPlayVideo->videoId.value_or("") : "",
                              m_mediaProfile ? m_mediaProfile->channelId.value_or("") : "",
                              m_mediaProfile ? m_mediaProfile->mediaId.value_or("") : "");
}

std::string VmpPlayVideo::generatePlayContentUrl(int32_t port) {
  return m_currentPlayTask ? VmpPlayUtility::videoPlayContentUrl(*m_currentPlayTask, port) : std::string();
}

void VmpPlayVideo::moveTo(const Video& video) {
  m_isEpisodic = true;
  // Assigned before posting, so an observer that asks for the current video gets the new one.
  m_currentPlayVideo = video;
  platform::foundation::Value object;
  if (video) object = platform::foundation::Value(std::static_pointer_cast<platform::foundation::Object>(video));
  VmpAppStores::center().post(kPlayFinishedNotification, object);
}

void VmpPlayVideo::playPrev() {
  if (m_prevPlayVideo) moveTo(m_prevPlayVideo);
}

// Tries the list first, then the page's media advance, then its related videos, and reports the
// last play finished when none applies.
void VmpPlayVideo::playNext() {
  if (m_nextPlayVideo) {
    moveTo(m_nextPlayVideo);
    return;
  }
  auto p = page();
  if (p && p->answersHasMediaAdvance() && p->hasMediaAdvance() && p->answersPlayMediaAdvance()) {
    p->playMediaAdvance();
  } else if (p && p->answersHasRelates() && p->hasRelates()) {
    p->playRelates();
  } else {
    lastPlayFinished();
  }
}

void VmpPlayVideo::onPlayFinished() {
  // Stopping comes first, while the finished video is still current; playNext() may replace it.
  stopPlayWhilePlayFinished();
  playNext();
}

std::optional<std::string> VmpPlayVideo::getPlayNextTitle() {
  // Only a neighbour from the list has a title here; a continuation offered by the page yields
  // none.
  if (!m_nextPlayVideo || !m_nextPlayVideo->name) return std::nullopt;
  return *m_nextPlayVideo->name;
}
