#pragma once
// Measures the watch of an on-demand play: start and end positions, wall
// time, pauses, stalls (from the manager's stall object) and the reason it
// stopped; sends the play-time record at the stop. Main thread.

#include "app/CommonService/VmpPlayStuckBufferReport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VmpPlayWatchReport {
public:
  void onStartPlay(double position);
  void pauseButtonClicked();
  void playButtonClicked();
  void onPlayStop(double position, int reason);
  void reset();

  double startPlayPos = 0, endPlayPos = 0;
  double startPlayTm = 0; // seconds since 1970
  std::int32_t interruptReason = 0;
  std::int32_t pauseButtonClickCount = 0;
  std::optional<double> lastPauseButtonClickedTime;
  double totalPuaseTime = 0; // seconds
  std::int32_t mediaType = 0;
  std::shared_ptr<VmpPlayStuckBufferReport> reportStuck;
  std::string bitRate, mid, episodeId, hashid, vid, type;

private:
  void send(double watchSeconds);
};
