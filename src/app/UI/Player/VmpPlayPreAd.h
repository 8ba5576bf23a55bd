#pragma once
// The pre-roll ad a play task runs before its movie: the seam the pre-roll
// controller plugs into. The ad tells its delegate once, on the main thread,
// when it is over (played, skipped, nothing delivered); the task then drops
// it and starts the movie. A task that gets no pre-roll object treats the
// ad as over at once. Main thread.

#include <memory>
#include <string>

class VmpPlayPreAdDelegate {
public:
  virtual ~VmpPlayPreAdDelegate() = default;
  virtual void preAdvtPlayFinished() = 0;
};

class VmpPlayPreAd {
public:
  virtual ~VmpPlayPreAd() = default;
  virtual void setDelegate(std::weak_ptr<VmpPlayPreAdDelegate> delegate) = 0;
  virtual void playAdWithMediaChannelId(const std::string& channelId, const std::string& mediaId,
                                        const std::string& messageId, bool isLocalMedia) = 0;
  virtual void playAdWithVideoChannelId(const std::string& videoChannelId, const std::string& videoId,
                                        const std::string& mediaChannelId, const std::string& mediaId,
                                        const std::string& messageId) = 0;
  virtual void playAdWithLiveChannelId(const std::string& channelId, const std::string& liveId,
                                       const std::string& messageId) = 0;
  virtual void stopPlay() = 0;
  virtual void clickAd() = 0;
  virtual void pausePlay() = 0;
  virtual void resumePlay() = 0;
  virtual void reStartPlay() = 0;
  virtual void stopPlayWhileAppEnterBack() = 0;
  virtual void addMovieObservers(bool observe) = 0;
};
