#pragma once
// Plays a live channel through the kernel's live task. A live play has no
// history, no position, no end and no neighbours; back from the background
// it builds a new kernel task instead of reusing the old port. Main thread.

#include "app/UI/Player/VmpPlayTask.h"

class VmpPlayLive : public VmpPlayTask {
public:
  void playWithLiveId(std::string liveId, std::string liveName, std::string channelId);
  const std::string& liveId() const { return m_liveId; }

  void addPlayTask() override;
  using VmpPlayTask::addPlayTask;
  void initlizePlayReport() override;
  void requestPreAd(VmpPlayPreAd& ad) override;
  void requestPauseAd(VmpPlayPauseAd& ad) override;
  void initlizePlayerUI() override;
  void updatePlayerUI() override;
  std::string generatePlayContentUrl(int32_t port) override;
  void setPlayTaskDownloadPos(double) override {}
  void onPlayFinished() override {}
  void pullOutHeadphone() override;
  void stopPlayWhileAppEnterBack() override;
  void reStartPlayWhileAppEnterForgroud() override;

protected:
  friend class VmpPlayTask;
  VmpPlayLive() = default;

private:
  std::string m_liveName, m_channelId, m_liveId;
  bool m_stoppedByBackground = false; // a running play was stopped on entering the background
};
