#pragma once
// Plays video over the platform movie player and turns the platform's
// notifications for that player into VmpPlayerDelegate calls (see
// delegateCallFor* for the exact table). One player lives for one play: it is
// prepared once and, once stopped, cannot play again. A content URL set on a
// prepared player reaches the platform player before its next play() (the
// play task's retry on the loopback address).
//
// Main thread: the platform posts its notifications there and every delegate
// call happens there. Made with create(); owned by shared_ptr.

#include "app/UI/Player/VmpPlayer.h"
#include "platform/media/MoviePlayerController.h"

#include "platform/NotificationCenter.h"

#include <memory>
#include <string>
#include <vector>

class VmpMoviePlayer : public VmpPlayer {
public:
  // The platform's scaling modes as the owners pass them.
  static constexpr int kScalingModeAspectFit = 1;
  static constexpr int kScalingModeAspectFill = 2;

  enum class DelegateCall { kNone, kBuffering, kBufferOK, kPlaying, kPaused, kFinished, kFailed, kPullOutHeadphone };
  // Which platform event reaches the delegate, and as what.
  static DelegateCall delegateCallForLoadState(int loadState);
  static DelegateCall delegateCallForPlaybackState(int playbackState);
  static DelegateCall delegateCallForFinishReason(int reason);
  static DelegateCall delegateCallForRouteChange(int reason);

  // initWithContentURL:initPlaybackTime:scalingMode:
  static std::shared_ptr<VmpMoviePlayer> create(std::string contentURL, double initPlaybackTime, int scalingMode);
  ~VmpMoviePlayer() override;

  // A new platform player: no autoplay, AirPlay allowed, no controls, no
  // repeat; the shared audio session made active for playback (solo ambient
  // while another application plays audio).
  void createMoviePlayer();
  // YES when not observing: observes this platform player's load state,
  // finish, playback state and duration, and the audio route. NO when
  // observing: stops. Otherwise nothing.
  void addMovieObservers(bool observe) override;
  bool isObserving() const { return m_hadAddedObserver; }

  void prepareToPlay() override;
  void play() override;
  void pause() override;
  // Takes the view off screen and releases the platform player.
  void stop() override;
  void seekTo(double seconds) override;
  int scalingMode() const { return m_scalingMode; }
  void setScalingMode(int mode) override;

  void setContentURL(std::string url) override;
  std::shared_ptr<platform::ui::View> playerView() const override;
  // The platform player's values, 0 when not a number or after stop().
  double currentPlaybackTime() const override;
  double duration() const override;
  double playableDuration() const override;
  int64_t numberOfBytesTransferred() const override;
  // Host of the content URL ("" when it has none).
  std::string getServerIP() const;
  bool isPlaying() const;

  const std::shared_ptr<platform::media::MoviePlayerController>& moviePlayer() const { return m_moviePlayer; }

private:
  VmpMoviePlayer() = default;
  void deliver(DelegateCall call);

  std::shared_ptr<platform::media::MoviePlayerController> m_moviePlayer;
  bool m_hadAddedObserver = false;
  std::vector<platform::foundation::Observation> m_observations;
  int m_scalingMode = 0;
};
