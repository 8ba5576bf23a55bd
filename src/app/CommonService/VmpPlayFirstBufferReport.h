#pragma once
// Measures the first buffering of an on-demand play: from the player's
// start and from the manager's creation to the first "buffer OK", or to a
// stop before it. One instance for the process, shared by every on-demand
// manager; making a manager re-initialises it, so only the newest play's
// first buffering is measured. Main thread.

#include "app/CommonService/VmpFirstBufferSQLog.h"
#include "app/CommonService/VmpPlayReportMgrBase.h"

#include <memory>
#include <optional>

class VmpPlayFirstBufferReport : public VmpFirstBufferSQLog, public VmpPlayBufferReport {
public:
  static std::shared_ptr<VmpPlayFirstBufferReport> sharedInstance();
  // Clears every field (positions and times 0, dates none).
  void reset();

  void onPlayBuffering(double) override {}
  void onPlayBufferOK() override;
  void onPlayStop(double position, int reason) override;

  std::optional<double> startBufferTime; // seconds since 1970
  std::optional<double> enterPlayerTime;
  std::string bitRateString; // clarity name

private:
  VmpPlayFirstBufferReport() = default;
  void sendWithStatus(int status);
};
