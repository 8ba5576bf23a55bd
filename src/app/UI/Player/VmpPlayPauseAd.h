#pragma once
// The pause ad a play task shows while the user pauses: the seam the pause
// ad controller plugs into. Without one, pausing shows nothing. Main thread.

#include <memory>
#include <string>

class PlayUIOperations;

class VmpPlayPauseAd {
public:
  virtual ~VmpPlayPauseAd() = default;
  virtual void setPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui) = 0;
  virtual void playAdWithChannelId(const std::string& channelId, const std::string& mediaId, bool isLocalMedia) = 0;
  virtual void playAdWithVideoChannelId(const std::string& videoChannelId, const std::string& videoId,
                                        const std::string& mediaChannelId, const std::string& mediaId) = 0;
  virtual void playAdWithLiveChannelId(const std::string& channelId, const std::string& liveId) = 0;
  virtual void stopPlay() = 0;
  virtual void showCommonAd() = 0;
  virtual void showTaobaoAd() = 0;
  virtual void clickCommonAd() = 0;
  virtual void clickTaobaoAd() = 0;
};
