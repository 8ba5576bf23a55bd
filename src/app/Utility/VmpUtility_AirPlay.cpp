/*
 * Asks the shared audio session for its route on each call, caching nothing.
 */
#include "app/Utility/VmpUtility_AirPlay.h"

#include "platform/media/AudioSession.h"

bool VmpUtility_AirPlay::isAirPlayAudioRoute() {
  return platform::media::AudioSession::shared().route() == platform::media::AudioRoute::kAirPlay;
}
