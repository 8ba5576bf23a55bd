#pragma once
// One boot of the application: launch, return to the foreground or opening
// from a notification ("/ecom_mobile/bootstrap"), with device facts.

#include "app/CommonService/VmpSQLogBase.h"

class VmpBootstrapSQLog : public VmpSQLogBase {
public:
  std::int64_t btype = 1; // 1 plain launch or foreground, 0 from a notification
  double btime = 0;       // milliseconds from the boot's begin to its end
  std::string messageId;

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/bootstrap"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"btype", "isui", "btime", "ok", "sr", "mem", "tdisk", "fdisk", "rt", "ip", "broken", "imei", "installt",
            "messageid", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override;
  // Physical memory in whole MiB.
  static std::int64_t physicalMemoryMiB();
};
