#pragma once
// Reports an on-demand play that stopped because it failed (reason 4): the
// play-failed record with the position and error -5. Main thread.

#include <string>

class VmpPlayFailedReport {
public:
  static constexpr int kPlayFailedError = -5;

  void onPlayStop(double position, int reason);
  void reset();

  std::string infohash, bitRate, serverIP;
};
