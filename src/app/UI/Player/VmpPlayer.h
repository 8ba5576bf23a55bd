#pragma once
// The one player abstraction the play tasks and ads drive. The base class
// keeps plain values and its transport operations do nothing; VmpMoviePlayer
// plays video over the platform movie player, VmpImagePlayer shows a picture
// for a fixed time. The owner creates a player, sets itself as delegate,
// shows playerView() and then reacts only to the delegate calls.
// Main thread; owned by shared_ptr.

#include "app/UI/Player/VmpPlayerDelegate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {
class View;
}

class VmpPlayer : public std::enable_shared_from_this<VmpPlayer> {
public:
  VmpPlayer() = default;
  virtual ~VmpPlayer() = default;
  VmpPlayer(const VmpPlayer&) = delete;
  VmpPlayer& operator=(const VmpPlayer&) = delete;

  virtual const std::string& contentURL() const { return m_contentURL; }
  virtual void setContentURL(std::string url) { m_contentURL = std::move(url); }
  virtual double initialPlaybackTime() const { return m_initialPlaybackTime; }
  virtual void setInitialPlaybackTime(double seconds) { m_initialPlaybackTime = seconds; }
  virtual double currentPlaybackTime() const { return m_currentPlaybackTime; }
  virtual void setCurrentPlaybackTime(double seconds) { m_currentPlaybackTime = seconds; }
  virtual double duration() const { return m_duration; }
  virtual void setDuration(double seconds) { m_duration = seconds; }
  virtual int64_t numberOfBytesTransferred() const { return m_numberOfBytesTransferred; }
  virtual void setNumberOfBytesTransferred(int64_t bytes) { m_numberOfBytesTransferred = bytes; }
  virtual std::shared_ptr<platform::ui::View> playerView() const { return m_playerView; }
  virtual void setPlayerView(std::shared_ptr<platform::ui::View> view) { m_playerView = std::move(view); }

  std::shared_ptr<VmpPlayerDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(std::weak_ptr<VmpPlayerDelegate> delegate) { m_delegate = std::move(delegate); }

  // Seconds of media playable from the start; the base reports 0.
  virtual double playableDuration() const { return 0.0; }

  virtual void prepareToPlay() {}
  virtual void stop() {}
  virtual void pause() {}
  virtual void play() {}
  virtual void seekTo(double /*seconds*/) {}
  // 1 aspect fit, 2 fill.
  virtual void setScalingMode(int /*mode*/) {}
  // Starts (YES) or stops (NO) following the platform player's notifications.
  virtual void addMovieObservers(bool /*observe*/) {}

private:
  std::string m_contentURL;
  double m_initialPlaybackTime = 0.0;
  double m_currentPlaybackTime = 0.0;
  double m_duration = 0.0;
  int64_t m_numberOfBytesTransferred = 0;
  std::shared_ptr<platform::ui::View> m_playerView;
  std::weak_ptr<VmpPlayerDelegate> m_delegate;
};
