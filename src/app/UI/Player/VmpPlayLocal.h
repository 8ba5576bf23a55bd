#pragma once
// Plays the episodes the user downloaded and steps through the download
// records of the same media, in the order of its collection. Main thread.

#include "app/UI/Player/VmpPlayTask.h"

class VmpPlayLocal : public VmpPlayTask {
public:
  void playWithTaskEntity(const std::shared_ptr<VmpTaskEntity>& record);
  void reStartPlay() override { startPlay(); }

  void addPlayTask() override;
  using VmpPlayTask::addPlayTask;
  void updatePlayHistory() override;
  void updatePlayNextAndPrev() override;
  void updatePlayerUI() override;
  void playPrev() override;
  void playNext() override;
  void onPlayFinished() override;
  std::optional<std::string> getPlayNextTitle() override;
  std::vector<std::shared_ptr<VmpTaskEntity>> allEposides() override;
  const std::shared_ptr<VmpTaskEntity>& localCurrentPlayTask() const { return m_currentPlayTask; }

  const std::shared_ptr<VmpTaskEntity>& currentPlayLocal() const { return m_currentPlayLocal; }
  const std::shared_ptr<VmpTaskEntity>& nextPlayLocal() const { return m_nextPlayLocal; }
  const std::shared_ptr<VmpTaskEntity>& prevPlayLocal() const { return m_prevPlayLocal; }

protected:
  friend class VmpPlayTask;
  VmpPlayLocal() = default;

private:
  void stepTo(const std::shared_ptr<VmpTaskEntity>& record);

  std::shared_ptr<VmpTaskEntity> m_currentPlayLocal, m_prevPlayLocal, m_nextPlayLocal;
  std::vector<std::shared_ptr<VmpTaskEntity>> m_localPlayTasks;
};
