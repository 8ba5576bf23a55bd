#pragma once
// A play's report manager receives the player's events from the play task
// and routes them to small measuring objects that send statistics records.
// The base does nothing with any event. Stop reasons: 0 finished, 1 user
// quit, 2 replaced by another play, 3 clarity change, 4 play failed,
// 5 background, 6 adding the kernel task failed, 7 media profile failed.
// Main thread; never blocks, never reports back.

#include <string>

// Answered by every object that measures a buffering.
class VmpPlayBufferReport {
public:
  virtual ~VmpPlayBufferReport() = default;
  virtual void onPlayBuffering(double position) = 0;
  virtual void onPlayBufferOK() = 0;
  virtual void onPlayStop(double position, int reason) = 0;
};

class VmpPlayReportMgrBase {
public:
  enum StopReason : int {
    kFinished = 0,
    kUserQuit = 1,
    kReplaced = 2,
    kClarityChanged = 3,
    kPlayFailed = 4,
    kBackground = 5,
    kAddTaskFailed = 6,
    kProfileFailed = 7,
  };

  virtual ~VmpPlayReportMgrBase() = default;
  virtual void reset() {}
  virtual void onPlayStart(const std::string& infoHash, const std::string& clarity, const std::string& serverIP) {
    (void)infoHash, (void)clarity, (void)serverIP;
  }
  virtual void onPlayBuffering(double position) { (void)position; }
  virtual void onPlayBufferOK() {}
  virtual void onPlayStop(double position, int reason) { (void)position, (void)reason; }
  virtual void onPlayDrag(double fromPlayPos, double playAblePos, double toPlayPos) {
    (void)fromPlayPos, (void)playAblePos, (void)toPlayPos;
  }
  virtual void pauseButtonClicked() {}
  virtual void playButtonClicked() {}

  bool validate = false;

  // The status of a buffer record for a stop before buffering completed.
  static int stopStatus(int reason) {
    if (reason == kPlayFailed || reason == kAddTaskFailed) return -1;
    if (reason == kProfileFailed) return -100;
    return -3;
  }
};
