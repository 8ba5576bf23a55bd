/*
 * Turns one stall into report parameters: the owner fills the plain fields, and the base class
 * reads them through the overrides.
 */
#pragma once
// A stall during a live play ("/ecom_mobile/livestuck"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpLiveStuckSQLog : public VmpSQLogBase {
public:
  std::string hashId, channelId;
  std::int32_t status = 0;
  double stuckTime = 0; // milliseconds

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/livestuck"); }
  // These are the same four keys that addOtherParams fills, so change both together; status
  // travels as "ok".
  std::vector<std::string> otherParamsSortedKeys() const override { return {"ih", "cid", "ok", "stuck_time"}; }
  void addOtherParams(Params& p) const override {
    p["ih"] = hashId;
    p["cid"] = channelId;
    p["ok"] = std::to_string(status);
    p["stuck_time"] = integerText(stuckTime);
  }
};
