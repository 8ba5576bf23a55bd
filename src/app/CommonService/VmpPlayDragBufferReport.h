#pragma once
// Measures the buffering after a user seek, from the seek to the "buffer
// OK" that ends it (at least 0.5 s later, else the seek stays pending); a
// second seek or a stop while one is pending reports it as failed.
// Main thread.

#include "app/CommonService/VmpPlayReportMgrBase.h"

#include <string>

class VmpPlayDragBufferReport : public VmpPlayBufferReport {
public:
  static constexpr double kMinimumSeconds = 0.5;

  void onPlayDrag(double fromPlayPos, double playAblePos, double toPlayPos);
  void onPlayBuffering(double) override {}
  void onPlayBufferOK() override;
  void onPlayStop(double position, int reason) override;
  void reset();
  bool isPending() const { return startDragTime != 0; }

  double beforeDragPlayPos = 0, beforeDragPlayAblePos = 0, dragToPlayPos = 0;
  double startDragTime = 0; // seconds since 1970; 0: no seek pending
  std::string hashid, bitRate, serverIP;

private:
  void send(bool success, double duration);
};
