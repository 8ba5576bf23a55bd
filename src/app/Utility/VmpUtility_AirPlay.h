#pragma once
// Whether audio currently goes to a wireless receiver. The stand-in
// platform has no audio routes: always NO.

class VmpUtility_AirPlay {
public:
  static bool isAirPlayAudioRoute() { return false; }
};
