#pragma once
// The rating prompt's answer ("/ecom_mobile/comment"), with the usage
// counters of the rating reminder read when the URL is built. The counters
// themselves live in the user defaults (VmpMarkParam); the class operations
// here are the same counters under this record's names. Main thread.

#include "app/CommonService/VmpSQLogBase.h"

class VmpMarkSQLog : public VmpSQLogBase {
public:
  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/comment"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"Action", "TPiont", "WDuration", "LWDuratin", "TSCount", "SFITime", "PFrequency", "VPFrequency", "SLPTime"};
  }
  void addOtherParams(Params& p) const override;

  // Counts a launch (first install, version, start count); the watch hours
  // since the last reset are kept across launches.
  static void startApp();
  static void popMark();
  static void watchDuartion(double seconds);
  static void action(std::int64_t code);
  static std::int64_t curWatchDuartion();
  static std::int64_t totalWatchDuartion();
  static std::int64_t startAppCount();
  static std::int64_t allVerPopMarkCount();
  static std::int64_t curVerPopMarkCount();
  static std::int64_t sinceFirstInstallTime();
};
