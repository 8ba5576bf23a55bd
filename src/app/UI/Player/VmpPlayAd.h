#pragma once
// The ad video the play manager plays beside the current play task (an ad
// click that opens a video). Only the seam: the ad video task plugs in
// through VmpPlayManager::setPlayAdFactory; without a factory an ad click
// plays nothing. Main thread.

#include <memory>
#include <string>

class PlayUIOperations;

class VmpPlayAd {
public:
  virtual ~VmpPlayAd() = default;
  virtual void playAdWithUrl(const std::string& url, const std::string& title) = 0;
  virtual void stopPlay() = 0;
  virtual void pausePlay() = 0;
  virtual void resumePlay() = 0;
  virtual void seekFromTime(double fromTime, double bufferTime, double toTime) = 0;
  virtual void reStartPlay() = 0;
  virtual void reStartPlayWhileIn3GNetWork() = 0;
  virtual void addMovieObservers(bool observe) = 0;
};
