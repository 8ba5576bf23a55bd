#pragma once
// Whether audio currently goes to a wireless receiver: the route of the
// platform's shared audio session (a route picker sets it).

class VmpUtility_AirPlay {
public:
  static bool isAirPlayAudioRoute();
};
