/*
 * Supplies the URL, the order of the five own parameters and their values for the report of a push
 * message.
 */
#pragma once
// A push message opened ("/ecom_mobile/pushclick").

#include "app/CommonService/VmpSQLogBase.h"

class VmpPushClickSQLog : public VmpSQLogBase {
public:
  std::string messageid;
  std::int64_t videotype = 0; // 1 vplay, 2 mplay, 4 lplay, 5 web, 3 other
  std::int64_t action = -1;   // 0 opened, 1 not

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/pushclick"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"messageid", "videotype", "action", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["messageid"] = messageid;
    p["videotype"] = std::to_string(videotype);
    // 0 becomes "1" and 1 becomes "2"; the default -1, like any other value, becomes an empty
    // text.
    p["action"] = action == 0 ? "1" : action == 1 ? "2" : "";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
