#pragma once
// What a player tells its owner (a play task, the ad video, the pre-roll ad).
// Every operation is optional: the defaults do nothing. Called on the main
// thread; the player holds its delegate weakly.

class VmpPlayerDelegate {
public:
  virtual ~VmpPlayerDelegate() = default;

  // The player stalls for data.
  virtual void onPlayBuffering() {}
  // Enough data to play.
  virtual void onPlayBufferOK() {}
  virtual void onPlaying() {}
  // Paused or interrupted.
  virtual void onPlayPaused() {}
  // Played to the end.
  virtual void onPlayFinished() {}
  // The media cannot be played.
  virtual void onPlayFailed() {}
  // The length is known (seconds).
  virtual void onPlayDuration(double /*seconds*/) {}
  // The audio route lost its output device (headphones pulled out).
  virtual void pullOutHeadphone() {}
};
