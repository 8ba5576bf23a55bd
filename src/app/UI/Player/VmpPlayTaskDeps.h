#pragma once
// What a play task takes from the rest of the application, gathered so a
// test can replace each piece: the kernel task, the movie player, the
// network and application state, the ads, the report managers and the
// history. A task copies current() when it is created; an empty function
// falls back to the real service. Main thread.

#include "app/CommonService/VmpPlayReportMgr.h"
#include "app/UI/Player/VmpPlayHistoryManager.h"
#include "app/UI/Player/VmpPlayPauseAd.h"
#include "app/UI/Player/VmpPlayPreAd.h"
#include "app/UI/Player/VmpPlayTaskKernel.h"
#include "app/UI/Player/VmpPlayer.h"
#include "app/Utility/VmpUtility_AirPlay.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct VmpPlayTaskDeps {
  std::function<std::shared_ptr<VmpPlayTaskKernel>()> makeKernel;
  // url, initial playback time, scaling mode.
  std::function<std::shared_ptr<VmpPlayer>(const std::string&, double, int)> makePlayer;
  // 1 Wi-Fi, 2 cellular, 3 none.
  std::function<std::int64_t()> networkStatus;
  std::function<bool()> isInBackground;
  // Playback sent to a wireless receiver goes on in the background.
  std::function<bool()> isAirPlayRoute = &VmpUtility_AirPlay::isAirPlayAudioRoute;
  // nullptr: no pre-roll (the ad counts as over at once) / no pause ad.
  std::function<std::shared_ptr<VmpPlayPreAd>()> makePreAd;
  std::function<std::shared_ptr<VmpPlayPauseAd>()> makePauseAd;
  std::function<std::shared_ptr<VmpPlayReportMgrBase>(const VmpPlayStartInfo&)> makeReport;
  std::function<std::shared_ptr<VmpPlayReportMgrBase>(const std::string& channelId)> makeLiveReport;
  // The watch time of a play (seconds) for the rating counters.
  std::function<void(double)> watchDuration;
  std::function<std::shared_ptr<VmpPlayHistoryManager>()> history;

  static VmpPlayTaskDeps& current() {
    static VmpPlayTaskDeps deps;
    return deps;
  }
};
