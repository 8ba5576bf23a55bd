#pragma once
// Measures each stall of a live play; a stall shorter than a millisecond
// (or a stop with no buffering under way) sends nothing, nor does a stop
// for a replacing play or a clarity change. Main thread.

#include "app/CommonService/VmpPlayReportMgrBase.h"

#include <optional>
#include <string>

class VmpPlayLiveStuckBufferReport : public VmpPlayBufferReport {
public:
  explicit VmpPlayLiveStuckBufferReport(std::string channel) : channelId(std::move(channel)) {}
  void onPlayBuffering(double position) override;
  void onPlayBufferOK() override { report(0); }
  void onPlayStop(double position, int reason) override;

  std::string hashId, channelId;
  std::optional<double> startBufferTime; // seconds since 1970

private:
  void report(int status);
};
