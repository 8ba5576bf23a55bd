#pragma once
// Shows a picture for a fixed time so that an image ad runs through the same
// calls as a video ad. prepareToPlay() loads the URL (a file path, "file://"
// or "http://" address; at most kMaxImageBytes) on a background queue and
// answers on the main queue: onPlayBufferOK with an image view as
// playerView(), or onPlayFailed. play() runs a 1-second repeating tick on the
// main run loop: the position grows by the wall-clock seconds since the last
// tick (time paused does not count) and the delegate gets onPlayFinished once
// it reaches the duration. Main thread; made with create().

#include "app/UI/Player/VmpPlayer.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform::runloop {
class Timer;
}

class VmpImagePlayer : public VmpPlayer {
public:
  static constexpr size_t kMaxImageBytes = 16u << 20;

  // initWithContentURL:initPlaybackTime:playDuration:
  static std::shared_ptr<VmpImagePlayer> create(std::string contentURL, double initPlaybackTime, double playDuration);
  ~VmpImagePlayer() override;

  void prepareToPlay() override;
  void play() override;
  void pause() override;
  void stop() override;

  // The bytes at `url`, or nullopt when they cannot be read or exceed the cap.
  // Blocking; any thread.
  static std::optional<std::string> readContent(const std::string& url);

private:
  VmpImagePlayer() = default;
  void tick();
  void stopTimer();

  std::shared_ptr<platform::runloop::Timer> m_currentPlayTmTimer;
  double m_startPlayTime = 0.0; // seconds since 1970 at the last tick
};
