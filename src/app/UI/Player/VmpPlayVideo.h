#pragma once
// Plays short videos (a clip of a media, a topic's video, a related video)
// through the kernel's small-video task. Moving to another video posts
// "kPlayFinishedNotification" with that video; the media page then asks the
// play manager to play it. One clarity choice is remembered for every later
// short video of the process. Main thread.

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/UI/Player/VmpPlayTask.h"

class VmpPlayVideo : public VmpPlayTask {
public:
  using Video = std::shared_ptr<VmpEntityVideoBaseInfo>;

  void playWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> mediaProfile,
                            std::shared_ptr<VmpEntityVideoProfile> videoProfile, std::vector<Video> videoList,
                            std::string messageId);
  void videoList(std::vector<Video> list);

  void addPlayTask() override;
  void addPlayTask(const std::shared_ptr<VmpTaskEntity>& record) override;
  void updatePlayHistory() override;
  void updatePlayHistoryClarity(const std::string& code) override;
  void updatePlayIndex() override;
  void updatePlayNextAndPrev() override;
  void updatePlayerUI() override;
  void initlizePlayReport() override;
  void requestPreAd(VmpPlayPreAd& ad) override;
  void requestPauseAd(VmpPlayPauseAd& ad) override;
  std::string generatePlayContentUrl(int32_t port) override;
  void playPrev() override;
  void playNext() override;
  void onPlayFinished() override;
  std::optional<std::string> getPlayNextTitle() override;
  bool hasNext();

  const Video& currentPlayVideo() const { return m_currentPlayVideo; }
  const Video& nextPlayVideo() const { return m_nextPlayVideo; }
  const Video& prevPlayVideo() const { return m_prevPlayVideo; }

  // The clarity the user last chose for a short video ("" for none).
  static std::string& rememberedClarityCode();

protected:
  friend class VmpPlayTask;
  VmpPlayVideo() = default;

private:
  void moveTo(const Video& video);
  std::string videoChannelId() const { return m_videoProfile ? m_videoProfile->channelId.value_or("") : ""; }

  std::shared_ptr<VmpEntityMediaProfile> m_mediaProfile;
  std::shared_ptr<VmpEntityVideoProfile> m_videoProfile;
  Video m_currentPlayVideo, m_prevPlayVideo, m_nextPlayVideo;
  std::vector<Video> m_allVideoList;
};
