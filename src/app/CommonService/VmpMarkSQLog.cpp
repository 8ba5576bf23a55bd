/*
 * Fills the rating prompt's report from the shared usage counters and forwards this class's static
 * calls to VmpMarkParam. The record holds no values of its own, so the parameters show the
 * counters as they stand when addOtherParams runs. Only watchDuartion writes the defaults
 * directly.
 */
#include "app/CommonService/VmpMarkSQLog.h"

#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpMarkParam.h"

#include <cstdio>

void VmpMarkSQLog::addOtherParams(Params& p) const {
  char tpoint[64];
  // One decimal place is kept, so 12.34 is sent as "12.3".
  std::snprintf(tpoint, sizeof tpoint, "%.1f", VmpMarkParam::actionTime());
  p["Action"] = std::to_string(VmpMarkParam::actionCode());
  // The key spellings must equal those in otherParamsSortedKeys, "TPiont" and "LWDuratin"
  // included.
  p["TPiont"] = tpoint;
  p["WDuration"] = std::to_string(VmpMarkParam::curWatchDuartion());
  p["LWDuratin"] = std::to_string(VmpMarkParam::totalWatchDuartion());
  p["TSCount"] = std::to_string(VmpMarkParam::startAppCount());
  p["SFITime"] = std::to_string(VmpMarkParam::sinceFirstInstallTime());
  p["PFrequency"] = std::to_string(VmpMarkParam::allVerPopMarkCount());
  p["VPFrequency"] = std::to_string(VmpMarkParam::curVerPopMarkCount());
  p["SLPTime"] = std::to_string(VmpMarkParam::sinceLastPopupTime());
}

void VmpMarkSQLog::startApp() { VmpMarkParam::countLaunch(); }
void VmpMarkSQLog::popMark() { VmpMarkParam::popMark(); }
// Unlike the reminder's counter, which adds to both, this one sets the
// current count to the play just watched.
void VmpMarkSQLog::watchDuartion(double seconds) {
  auto& d = VmpAppStores::defaults();
  // Both counters are in hours: after a play of 5400 seconds, a total of 2.0 becomes 3.5 and the
  // current count becomes 1.5, whatever it was. The casts through float store the values at single
  // precision.
  const double hours = seconds / 3600.0;
  d.set("kTotalWatchDuration", static_cast<double>(static_cast<float>(d.double_for_key("kTotalWatchDuration") + hours)));
  d.set("kCurWatchDuration", static_cast<double>(static_cast<float>(hours)));
}
void VmpMarkSQLog::action(std::int64_t code) { VmpMarkParam::action(code); }
std::int64_t VmpMarkSQLog::curWatchDuartion() { return VmpMarkParam::curWatchDuartion(); }
std::int64_t VmpMarkSQLog::totalWatchDuartion() { return VmpMarkParam::totalWatchDuartion(); }
std::int64_t VmpMarkSQLog::startAppCount() { return VmpMarkParam::startAppCount(); }
std::int64_t VmpMarkSQLog::allVerPopMarkCount() { return VmpMarkParam::allVerPopMarkCount(); }
std::int64_t VmpMarkSQLog::curVerPopMarkCount() { return VmpMarkParam::curVerPopMarkCount(); }
std::int64_t VmpMarkSQLog::sinceFirstInstallTime() { return VmpMarkParam::sinceFirstInstallTime(); }
