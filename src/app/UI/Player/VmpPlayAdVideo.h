#pragma once
// The ad video the play manager plays beside the play task when an ad's
// click opens a video: plays the ad's URL directly in a movie player (no
// kernel), with the ad's title, and drives the same player UI as a play
// task: buffering, play and pause, position, playable duration, speed, end
// and failure. Asks before playing over a cellular network; closes in the
// background and comes back paused where it was. Main thread; made by the
// play manager's ad factory (VmpInstallPlayerAds).

#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayAd.h"
#include "app/UI/Player/VmpPlayer.h"
#include "app/Utility/VmpAppContext.h"
#include "platform/Timer.h"

#include <functional>
#include <memory>
#include <string>

class VmpPlayAdVideo : public VmpPlayAd,
                       public VmpPlayerDelegate,
                       public VmpAppContextDelegate,
                       public std::enable_shared_from_this<VmpPlayAdVideo> {
public:
  static constexpr int kFirstBuffering = 0x02;
  static constexpr int kBuffering = 0x04;
  static constexpr int kBuffered = 0x08;
  static constexpr int kPausedByUser = 0x40;

  // url, start time -> the player (tests); empty: the movie player.
  using PlayerFactory = std::function<std::shared_ptr<VmpPlayer>(const std::string&, double)>;
  static PlayerFactory& playerFactory();

  static std::shared_ptr<VmpPlayAdVideo> initWithPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui,
                                                                  std::shared_ptr<VmpAppContext> context = {});
  ~VmpPlayAdVideo() override;

  // VmpPlayAd
  void playAdWithUrl(const std::string& url, const std::string& title) override;
  void stopPlay() override;
  void pausePlay() override;
  void resumePlay() override;
  void seekFromTime(double fromTime, double bufferTime, double toTime) override;
  void reStartPlay() override { playAdWithUrl(m_currentPlayUrl, m_currentAdTitle); }
  void reStartPlayWhileIn3GNetWork() override;
  void addMovieObservers(bool observe) override;

  // VmpPlayerDelegate
  void onPlayBuffering() override;
  void onPlayBufferOK() override;
  void onPlaying() override;
  void onPlayPaused() override;
  void onPlayFinished() override;
  void onPlayFailed() override;
  void onPlayDuration(double seconds) override;

  // VmpAppContextDelegate
  void onAppDidEnterBackground() override;
  void onAppWillEnterForeground() override;

  void closePlayer();
  double getDownloadSpeed();
  int playState() const { return m_playState; }
  double advtCurrentPlayTime() const { return m_advtCurrentPlayTime; }
  const std::shared_ptr<VmpPlayer>& currentPlayer() const { return m_currentPlayer; }

private:
  VmpPlayAdVideo() = default;
  std::shared_ptr<PlayUIOperations> ui() const { return m_playerUIdelegate.lock(); }
  void initlizePlayerUI();
  void startTimer(std::shared_ptr<platform::runloop::Timer>& timer, void (VmpPlayAdVideo::*tick)());
  static void stopTimer(std::shared_ptr<platform::runloop::Timer>& timer);
  void onCurrentPlayBufferTimer();
  void onCurrentPlayTmTimer();

  std::weak_ptr<PlayUIOperations> m_playerUIdelegate;
  std::shared_ptr<VmpAppContext> m_appContext;
  std::shared_ptr<VmpPlayer> m_currentPlayer;
  int m_playState = 0x22;
  std::int64_t m_numberOfBytesTransferred = -1;
  double m_advtCurrentPlayTime = 0;
  std::shared_ptr<platform::runloop::Timer> m_currentPlayTmTimer, m_currentPlayBufferTimer;
  std::string m_currentPlayUrl, m_currentAdTitle;
  bool m_isPlayAbleIn3GNetWork = false;
};
