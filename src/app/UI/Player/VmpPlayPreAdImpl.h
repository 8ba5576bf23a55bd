#pragma once
// The pre-roll block a play task runs before its film: asks the pre-roll
// delivery controller for the ads, plays them one after the other (a movie
// player for video material, an image player for pictures), counts down the
// seconds left in the whole block, reports views and clicks, and tells the
// play task once the block is over so the film starts. An ad that does not
// start within 3 s, or fails, is skipped; nothing delivered (no network, no
// placement, a failure or the delivery's own 3 s time-out) ends the block at
// once. The player UI shows the ad's view and overlay (PlayUIOperations).
// Main thread; made with initWithPlayerUIdelegate.

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/CommonService/Advt/VmpPreMovieAdController.h"
#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayPreAd.h"
#include "app/UI/Player/VmpPlayer.h"
#include "platform/Timer.h"

#include <functional>
#include <memory>
#include <string>

class VmpPlayPreAdImpl : public VmpPlayPreAd,
                         public VmpPlayerDelegate,
                         public VmpPreMovieAdControllerDelegate,
                         public std::enable_shared_from_this<VmpPlayPreAdImpl> {
public:
  static constexpr int kPlaying = 0x10;
  static constexpr int kPaused = 0x20;
  static constexpr int kPausedByUser = 0x40;
  static constexpr double kPrepareSeconds = 3.0;
  // Looks an ad whose material opened gets to become ready.
  static constexpr int kLoadingLooks = 3;

  // Makes the player of an ad: url, start time, video (else picture), the
  // picture's duration. Tests replace it; empty: the movie or image player.
  using PlayerFactory = std::function<std::shared_ptr<VmpPlayer>(const std::string&, double, bool, double)>;
  static PlayerFactory& playerFactory();

  static std::shared_ptr<VmpPlayPreAdImpl> initWithPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui);
  ~VmpPlayPreAdImpl() override;

  // VmpPlayPreAd
  void setDelegate(std::weak_ptr<VmpPlayPreAdDelegate> delegate) override { m_delegate = std::move(delegate); }
  void playAdWithMediaChannelId(const std::string& channelId, const std::string& mediaId, const std::string& messageId,
                                bool isLocalMedia) override;
  void playAdWithVideoChannelId(const std::string& videoChannelId, const std::string& videoId,
                                const std::string& mediaChannelId, const std::string& mediaId,
                                const std::string& messageId) override;
  void playAdWithLiveChannelId(const std::string& channelId, const std::string& liveId,
                               const std::string& messageId) override;
  void stopPlay() override;
  void clickAd() override;
  void pausePlay() override;
  void resumePlay() override;
  void reStartPlay() override;
  void stopPlayWhileAppEnterBack() override;
  void addMovieObservers(bool observe) override;

  // VmpPreMovieAdControllerDelegate
  void reqPreAdvtDeliverFinished(int adType) override;

  // VmpPlayerDelegate
  void onPlayBufferOK() override;
  void onPlaying() override;
  void onPlayPaused() override;
  void onPlayFinished() override;
  void onPlayFailed() override;
  void pullOutHeadphone() override;

  void closePlayer();

  // Inspection.
  int playState() const { return m_playState; }
  std::int64_t allAdDuration() const { return m_allAdDuration; }
  std::int64_t advtCurrentIndex() const { return m_advtCurrentIndex; }
  std::int64_t advtCurrentDuration() const { return m_advtCurrentDuration; }
  double advtCurrentPlayTime() const { return m_advtCurrentPlayTime; }
  const std::shared_ptr<VmpPlayer>& currentPlayer() const { return m_currentPlayer; }
  const std::shared_ptr<VmpPreMovieAdController>& preAdCtrl() const { return m_preAdCtrl; }

private:
  VmpPlayPreAdImpl() = default;
  std::shared_ptr<PlayUIOperations> ui() const { return m_playerUIdelegate.lock(); }
  std::shared_ptr<VmpPrerollAdInfo> currentAd() const;
  void startPlayAdvt(const std::shared_ptr<VmpPrerollAdInfo>& ad);
  void playCommonAdvt(const std::shared_ptr<VmpPrerollAdInfo>& ad);
  void playTencentAdvt(const std::shared_ptr<VmpPrerollAdInfo>& ad);
  void onFetchTencentPrerollMaterialWithCompleted(const std::optional<std::string>& url);
  void usePlayer(std::shared_ptr<VmpPlayer> player);
  void onPlayTimeOut();
  void onCurrentPlayTmTimer();
  void onCurrentPlayTimeChanged(double position);
  void playNext();
  void finishBlock();
  bool shownOnScreen();
  void adAppearSuccessed();
  void startTick();
  void stopTick();
  void stopPrepareTimer();

  std::weak_ptr<PlayUIOperations> m_playerUIdelegate;
  std::weak_ptr<VmpPlayPreAdDelegate> m_delegate;
  std::shared_ptr<VmpPreMovieAdController> m_preAdCtrl;
  VmpPrerolladReportManager m_commonPreAdReporter;
  std::shared_ptr<VmpPlayer> m_currentPlayer;
  int m_playState = kPaused;
  std::int64_t m_allAdDuration = 0;
  std::int64_t m_advtCurrentIndex = 0;
  std::int64_t m_advtCurrentDuration = 0;
  double m_advtCurrentPlayTime = 0;
  // The ad's position at the watch's last look.
  double m_watchedPlayTime = 0;
  int m_loadingLooks = 0;
  bool m_finished = false;
  std::shared_ptr<platform::runloop::Timer> m_currentPlayTmTimer;
  std::shared_ptr<platform::runloop::Timer> m_prepareTimer;
};
