#pragma once
// Measures each stall of an on-demand play (a buffering that is neither the
// first nor after a seek) and keeps their count and total for the watch
// record. Main thread.

#include "app/CommonService/VmpPlayReportMgrBase.h"

#include <cstdint>
#include <string>

class VmpPlayStuckBufferReport : public VmpPlayBufferReport {
public:
  void onPlayBuffering(double position) override;
  void onPlayBufferOK() override;
  void onPlayStop(double position, int reason) override;
  void reset();

  double stuckStartTm = 0; // seconds since 1970
  double stuckPos = 0;
  std::int64_t stuckCount = 0;
  double stuckTotal = 0; // seconds
  std::string hashid, bitRate, serverIP;

private:
  void report(bool success);
};
