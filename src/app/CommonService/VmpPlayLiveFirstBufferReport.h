#pragma once
// Measures the first buffering of a live play; a stop for a replacing play
// or a clarity change (reasons 2 and 3) reports nothing. Main thread.

#include "app/CommonService/VmpPlayReportMgrBase.h"

#include <optional>
#include <string>

class VmpPlayLiveFirstBufferReport : public VmpPlayBufferReport {
public:
  explicit VmpPlayLiveFirstBufferReport(std::string channel);
  void onPlayBuffering(double) override {}
  void onPlayBufferOK() override { report(0); }
  void onPlayStop(double position, int reason) override;

  std::string hashId, channelId;
  std::optional<double> startBufferTime, enterPlayTime; // seconds since 1970

private:
  void report(int status);
};
