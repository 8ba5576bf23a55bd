#pragma once
// Keeps the media page model's current-play info in step with what the
// player plays: it listens for the play tasks' "newEpisodeBeginPlay" report
// ("videoId" from the video tasks, "episodeId" from the media task), finds
// the item in the model's lists and records it; and it posts the page's
// "VmpCurrentPlayVideoChanged" and "vmpPlayableNotification". One instance,
// made with the shared model. Notifications are handled on the posting
// thread (the main thread).

#include "platform/Notification.h"

#include <memory>
#include <string>

class VmpCurrentPlayVideoInfo;

class VmpVideoNotificationCenter {
public:
  static VmpVideoNotificationCenter& sharedInstance();

  void updateCurrentPlayVideo(const platform::foundation::Notification& n);
  void updateCurrentShortVideoWithVideoId(const std::string& videoId);
  void updateCurrentVideoTopicWithVideoId(const std::string& videoId);
  void updateCurrentMediaPrevWithVideoId(const std::string& videoId);
  void updateCurrentMediaAdvanceWithVideoId(const std::string& videoId);
  void updateCurrentEpisodeWithEpisodeId(const std::string& episodeId);
  // Posts "VmpCurrentPlayVideoChanged" with `info`; nothing for nullptr.
  void currentPlayVideoChanged(const std::shared_ptr<VmpCurrentPlayVideoInfo>& info);
  // Posts "vmpPlayableNotification" with whether the page has something to play.
  void postPlayableNotification();

private:
  VmpVideoNotificationCenter();
  std::shared_ptr<int> m_owner = std::make_shared<int>(0); // observation lifetime
};
