/*
 * Turns a media profile or a bare media id into one episode and starts it. Both entry points store
 * the profile first and pass the episode they settle on to playEpisode, which gives up on null,
 * refreshes the play if that episode is already open, or stops the old one and starts the new. The
 * neighbours found by updatePlayNextAndPrev feed the player buttons, playPrev, playNext and the
 * next title, so they have to be brought up to date before these are used.
 */
#include "app/UI/Player/VmpPlayMedia.h"

#include "app/Download/VmpTaskManager.h"
#include "platform/Value.h"

#include <algorithm>

std::shared_ptr<VmpMediaEpisodeEntity> VmpPlayMedia::createEpisodeWithHistory(const VmpPlayHistory* history) {
  if (!history) return nullptr;
  // A new object with just id, number and name: episodes from different sources are therefore
  // compared by episodeId, not by pointer.
  auto e = std::make_shared<VmpMediaEpisodeEntity>();
  e->episodeId = history->episodeId;
  e->setNum(history->episodeNum);
  e->name = history->episodeName;
  return e;
}

std::shared_ptr<VmpMediaEpisodeEntity> VmpPlayMedia::createEpisodeWithTask(const VmpTaskEntity* task) {
  if (!task) return nullptr;
  auto e = std::make_shared<VmpMediaEpisodeEntity>();
  e->episodeId = task->episodeId;
  e->setNum(task->episodeNum());
  e->name = task->episodeName;
  return e;
}

void VmpPlayMedia::fetchHistoryForProfile() {
  const std::string mediaId = m_mediaProfile ? m_mediaProfile->mediaId.value_or("") : std::string();
  // A record already held for this media is kept; one left from another media is looked up anew. A
  // missing profile or id counts as an empty id.
  if (!m_currentPlayHistory || m_currentPlayHistory->mediaId != mediaId) {
    m_currentPlayHistory = historyManager()->getPlayHistoryWithMediaId(mediaId);
  }
}

void VmpPlayMedia::playWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> profile,
                                        std::shared_ptr<VmpEntityMediaEpisodes> episodeList,
                                        std::shared_ptr<VmpMediaEpisodeEntity> episode, std::string messageId) {
  m_mediaProfile = std::move(profile);
  m_curPlayEpisodeList = std::move(episodeList);
  m_messageId = std::move(messageId);
  // Profile and list must be in place by now: without a given episode, the choice takes the media
  // id from the one and the first episode from the other.
  playEpisode(updateCurrentPlayEpisode(episode));
}

void VmpPlayMedia::playMediaWithMediaId(const std::string& mediaId) {
  m_mediaProfile = std::make_shared<VmpEntityMediaProfile>();
  m_mediaProfile->mediaId = mediaId;
  playEpisode(getCurrentPlayEpisode());
}

std::shared_ptr<VmpMediaEpisodeEntity>
VmpPlayMedia::updateCurrentPlayEpisode(const std::shared_ptr<VmpMediaEpisodeEntity>& given) {
  if (given) return given;
  fetchHistoryForProfile();
  if (m_currentPlayHistory) return createEpisodeWithHistory(m_currentPlayHistory.get());
  return m_curPlayEpisodeList ? m_curPlayEpisodeList->getFirstEpisodeEntity() : nullptr;
}

std::shared_ptr<VmpMediaEpisodeEntity> VmpPlayMedia::getCurrentPlayEpisode() {
  // The profile is read unchecked, so it must be set before the call. The tasks are kept even when
  // the history decides, because updatePlayNextAndPrev walks them when there is no episode list.
  const std::string mediaId = m_mediaProfile->mediaId.value_or("");
  m_localPlayTasks = VmpTaskManager::getTasksWithMediaId(mediaId).value_or(VmpTaskManager::Tasks{});
  m_currentPlayHistory = historyManager()->getPlayHistoryWithMediaId(mediaId);
  if (m_currentPlayHistory) return createEpisodeWithHistory(m_currentPlayHistory.get());
  return m_localPlayTasks.empty() ? nullptr : createEpisodeWithTask(m_localPlayTasks.front().get());
}

void VmpPlayMedia::playEpisode(const std::shared_ptr<VmpMediaEpisodeEntity>& episode) {
  if (!episode) {
    stopPlayWhileMeidaProfileFailed();
    return;
  }
  if (!isClosed()) {
    // The same episode goes on without a restart; the new object replaces the old one, as it may
    // come from another source.
    if (m_currentPlayEpisode && episode->episodeId == m_currentPlayEpisode->episodeId) {
      m_currentPlayEpisode = episode;
      updatePlayIndex();
      updatePlayNextAndPrev();
      updatePlayerUI();
      return;
    }
    // Runs while m_currentPlayEpisode still names the episode being left.
    stopPlayWhilePlayChanged();
  }
  m_currentPlayEpisode = episode;
  startPlay();
}

void VmpPlayMedia::addPlayTask() {
  m_downloadPlayTaskMgr->setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate>(shared_from_this()));
  m_currentPlayTask = m_downloadPlayTaskMgr->addPlayTaskWithMediaProfile(
      m_mediaProfile, m_currentPlayEpisode, m_currentPlayHistory ? m_currentPlayHistory->clarityCode : std::string());
}

void VmpPlayMedia::updatePlayHistory() {
  fetchHistoryForProfile();
  if (!m_currentPlayHistory && m_currentPlayEpisode && m_mediaProfile) {
    m_currentPlayHistory = VmpPlayHistoryManager::createPlayHistoryMediaProfile(*m_mediaProfile, m_currentPlayEpisode.get());
  }
  if (m_currentPlayHistory && m_currentPlayEpisode &&
      m_currentPlayHistory->episodeId != m_currentPlayEpisode->episodeId.value_or("")) {
    // There is one record per media, so a change of episode rewrites it. With episode 5 stored at
    // 600 seconds and episode 6 now current, it becomes episode 6 at 0; for the same episode the
    // position stays.
    m_currentPlayHistory->playPositionTime = 0;
    m_currentPlayHistory->episodeId = m_currentPlayEpisode->episodeId.value_or("");
    m_currentPlayHistory->episodeNum = m_currentPlayEpisode->num.value_or("");
    m_currentPlayHistory->episodeName = m_currentPlayEpisode->name.value_or("");
  }
}

void VmpPlayMedia::updatePlayIndex() {
  if (m_currentPlayEpisode && m_currentPlayEpisode->episodeId) {
    postNotificationFromSelf(kNewEpisodeBeginPlay, {{"episodeId", *m_currentPlayEpisode->episodeId}});
  }
}

void VmpPlayMedia::updatePlayNextAndPrev() {
  if (m_curPlayEpisodeList) {
    const auto i = m_curPlayEpisodeList->getEpisodeIndexWithEpisodeNum(
        m_currentPlayEpisode ? m_currentPlayEpisode->num : std::nullopt);
    m_nextPlayEpisode = m_curPlayEpisodeList->getEpisodeWithEpisodeIndex(i + 1);
    m_prevPlayEpisode = m_curPlayEpisodeList->getEpisodeWithEpisodeIndex(i - 1);
  } else if (!m_localPlayTasks.empty()) {
    // Found by pointer, so the current task must be the very object in the list. With three tasks
    // and the second playing, the first and third become the neighbours; a task not in the list
    // gets none.
    const auto it = std::find(m_localPlayTasks.begin(), m_localPlayTasks.end(), m_currentPlayTask);
    m_prevPlayEpisode = m_nextPlayEpisode = nullptr;
    if (it != m_localPlayTasks.end()) {
      if (it != m_localPlayTasks.begin()) m_prevPlayEpisode = createEpisodeWithTask(std::prev(it)->get());
      if (std::next(it) != m_localPlayTasks.end()) m_nextPlayEpisode = createEpisodeWithTask(std::next(it)->get());
    }
  }
}

bool VmpPlayMedia::hasNext() {
  auto p = page();
  if (!p) return false;
  if (p->answersHasPrevues() && p->hasPrevues()) return true;
  if (p->answersHasMediaAdvance() && p->hasMediaAdvance()) return true;
  return p->answersHasRelates() && p->hasRelates();
}

void VmpPlayMedia::updatePlayerUI() {
  VmpPlayerInfo info;
  if (m_currentPlayTask) {
    info.bitrateList = m_currentPlayTask->supportedClarities;
    info.curBitrate = m_currentPlayTask->clarityName;
  }
  info.isPlayPrev = m_prevPlayEpisode != nullptr;
  // The button also works after the last episode if the page has something to offer, since
  // playNext then turns to the page.
  info.isPlayNext = m_nextPlayEpisode != nullptr || hasNext();
  if (auto u = ui()) u->playMedia(info);
}

void VmpPlayMedia::playPrev() {
  if (!m_prevPlayEpisode) return;
  m_isEpisodic = true;
  m_currentPlayEpisode = m_prevPlayEpisode;
  startPlay();
}

void VmpPlayMedia::playNext() {
  if (m_nextPlayEpisode) {
    m_isEpisodic = true;
    m_currentPlayEpisode = m_nextPlayEpisode;
    startPlay();
    return;
  }
  auto p = page();
  if (p && p->hasPrevues()) {
    p->playPrevues();
  } else if (p && p->answersHasMediaAdvance() && p->hasMediaAdvance() && p->answersPlayMediaAdvance()) {
    p->playMediaAdvance();
  } else if (p && p->hasRelates()) {
    p->playRelates();
  } else {
    lastPlayFinished();
  }
}

void VmpPlayMedia::onPlayFinished() {
  // The stop comes first because playNext may replace the current episode.
  stopPlayWhilePlayFinished();
  playNext();
}

std::optional<std::string> VmpPlayMedia::getPlayNextTitle() {
  if (!m_mediaProfile || !m_mediaProfile->name || !m_nextPlayEpisode || !m_nextPlayEpisode->name) return std::nullopt;
  return *m_mediaProfile->name + "-" + *m_nextPlayEpisode->name;
}
