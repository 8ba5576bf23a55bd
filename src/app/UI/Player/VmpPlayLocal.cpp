#include "app/UI/Player/VmpPlayLocal.h"

#include "app/Download/VmpTaskManager.h"

#include <algorithm>

void VmpPlayLocal::playWithTaskEntity(const std::shared_ptr<VmpTaskEntity>& record) {
  if (!record) return;
  m_localPlayTasks = VmpTaskManager::getTasksWithMediaId(record->mediaId).value_or(VmpTaskManager::Tasks{});
  if (!isClosed()) {
    if (m_currentPlayLocal && record->episodeId == m_currentPlayLocal->episodeId) {
      m_currentPlayLocal = record;
      updatePlayNextAndPrev();
      return;
    }
    stopPlayWhilePlayChanged();
  }
  m_currentPlayLocal = record;
  startPlay();
}

void VmpPlayLocal::addPlayTask() {
  m_downloadPlayTaskMgr->setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate>(shared_from_this()));
  m_currentPlayTask = m_downloadPlayTaskMgr->addPlayMediaTask(m_currentPlayLocal);
}

void VmpPlayLocal::updatePlayHistory() {
  if (!m_currentPlayLocal) return;
  if (!m_currentPlayHistory || m_currentPlayHistory->mediaId != m_currentPlayLocal->mediaId) {
    m_currentPlayHistory = historyManager()->getPlayHistoryWithMediaId(m_currentPlayLocal->mediaId);
  }
  if (!m_currentPlayHistory) m_currentPlayHistory = VmpPlayHistoryManager::createPlayHistoryWithTask(*m_currentPlayLocal);
  if (m_currentPlayHistory->episodeId != m_currentPlayLocal->episodeId) {
    m_currentPlayHistory->playPositionTime = 0;
    m_currentPlayHistory->episodeNum = m_currentPlayLocal->episodeNum();
    m_currentPlayHistory->episodeId = m_currentPlayLocal->episodeId;
    m_currentPlayHistory->episodeName = m_currentPlayLocal->episodeName;
  }
}

void VmpPlayLocal::updatePlayNextAndPrev() {
  m_prevPlayLocal = m_nextPlayLocal = nullptr;
  const auto it = std::find(m_localPlayTasks.begin(), m_localPlayTasks.end(), m_currentPlayLocal);
  if (it == m_localPlayTasks.end()) return;
  if (it != m_localPlayTasks.begin()) m_prevPlayLocal = *std::prev(it);
  if (std::next(it) != m_localPlayTasks.end()) m_nextPlayLocal = *std::next(it);
}

void VmpPlayLocal::updatePlayerUI() {
  VmpPlayerInfo info;
  info.isLocalMedia = m_currentPlayLocal && m_currentPlayLocal->isDownloadFinshed();
  info.initPlayTime = getPlayHistoryTime();
  info.isAutoPlayWhenBufferEnd = false;
  info.curBitrate = m_currentPlayLocal ? m_currentPlayLocal->clarityName.get() : std::string();
  info.isPlayPrev = m_prevPlayLocal != nullptr;
  info.isPlayNext = m_nextPlayLocal != nullptr;
  info.playType = 2;
  if (auto u = ui()) u->playMedia(info);
}

void VmpPlayLocal::stepTo(const std::shared_ptr<VmpTaskEntity>& record) {
  m_isEpisodic = true;
  m_currentPlayLocal = record;
  startPlay();
}

void VmpPlayLocal::playPrev() {
  if (m_prevPlayLocal) stepTo(m_prevPlayLocal);
}

void VmpPlayLocal::playNext() {
  if (m_nextPlayLocal) stepTo(m_nextPlayLocal);
}

void VmpPlayLocal::onPlayFinished() {
  stopPlayWhilePlayFinished();
  if (m_nextPlayLocal) {
    stepTo(m_nextPlayLocal);
  } else {
    lastPlayFinished();
  }
}

std::optional<std::string> VmpPlayLocal::getPlayNextTitle() {
  if (!m_nextPlayLocal) return std::nullopt;
  return m_nextPlayLocal->title();
}

std::vector<std::shared_ptr<VmpTaskEntity>> VmpPlayLocal::allEposides() {
  if (!m_currentPlayLocal) return {};
  return VmpTaskManager::getDownloadFinishedTasksWithMediaId(m_currentPlayLocal->mediaId).value_or(VmpTaskManager::Tasks{});
}
