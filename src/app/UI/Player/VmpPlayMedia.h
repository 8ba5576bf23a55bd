#pragma once
// Plays the episodes of a long video. The episode is the one chosen, else
// the one in the play history, else the first download or the first of the
// list; the task keeps the media's history record and the previous and
// next episode, and after the last episode asks the media page for
// trailers, highlight clips or related media. Main thread.

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpPlayTask.h"

class VmpPlayMedia : public VmpPlayTask {
public:
  void playWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> profile,
                            std::shared_ptr<VmpEntityMediaEpisodes> episodeList,
                            std::shared_ptr<VmpMediaEpisodeEntity> episode, std::string messageId);
  void playMediaWithMediaId(const std::string& mediaId);
  void playEpisode(const std::shared_ptr<VmpMediaEpisodeEntity>& episode);

  void addPlayTask() override;
  using VmpPlayTask::addPlayTask;
  void updatePlayHistory() override;
  void updatePlayIndex() override;
  void updatePlayNextAndPrev() override;
  void updatePlayerUI() override;
  void playPrev() override;
  void playNext() override;
  void onPlayFinished() override;
  std::optional<std::string> getPlayNextTitle() override;
  bool hasNext();

  const std::shared_ptr<VmpMediaEpisodeEntity>& currentPlayEpisode() const { return m_currentPlayEpisode; }
  const std::shared_ptr<VmpMediaEpisodeEntity>& nextPlayEpisode() const { return m_nextPlayEpisode; }
  const std::shared_ptr<VmpMediaEpisodeEntity>& prevPlayEpisode() const { return m_prevPlayEpisode; }

  static std::shared_ptr<VmpMediaEpisodeEntity> createEpisodeWithHistory(const VmpPlayHistory* history);
  static std::shared_ptr<VmpMediaEpisodeEntity> createEpisodeWithTask(const VmpTaskEntity* task);

protected:
  friend class VmpPlayTask;
  VmpPlayMedia() = default;

private:
  std::shared_ptr<VmpMediaEpisodeEntity> updateCurrentPlayEpisode(const std::shared_ptr<VmpMediaEpisodeEntity>& given);
  std::shared_ptr<VmpMediaEpisodeEntity> getCurrentPlayEpisode();
  void fetchHistoryForProfile();

  std::shared_ptr<VmpMediaEpisodeEntity> m_currentPlayEpisode, m_nextPlayEpisode, m_prevPlayEpisode;
  std::shared_ptr<VmpEntityMediaProfile> m_mediaProfile;
  std::shared_ptr<VmpEntityMediaEpisodes> m_curPlayEpisodeList;
  std::vector<std::shared_ptr<VmpTaskEntity>> m_localPlayTasks;
};
