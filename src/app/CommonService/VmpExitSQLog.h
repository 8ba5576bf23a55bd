#pragma once
// The application going to the background ("/ecom_mobile/exit").

#include "app/CommonService/VmpSQLogBase.h"

class VmpExitSQLog : public VmpSQLogBase {
public:
  double usetm = 0;     // milliseconds since the last boot began
  std::uint64_t tn = 0; // download tasks

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/exit"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"usetm", "tn", "rt", "ip", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["usetm"] = integerText(usetm);
    p["tn"] = std::to_string(tn);
    p["rt"] = "";
    p["ip"] = localIP();
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
