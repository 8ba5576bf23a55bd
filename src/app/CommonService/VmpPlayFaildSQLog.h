/*
 * Holds the fields of one failed play and turns them into request parameters.
 * otherParamsSortedKeys lists the key names, and addOtherParams must supply a value for each of
 * them.
 */
#pragma once
// A failed on-demand play ("/ecom_mobile/playfailed"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpPlayFaildSQLog : public VmpSQLogBase {
public:
  std::string infohash, bitRate, serverIP;
  double pos = 0; // milliseconds
  std::int32_t failedReason = 0;

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/playfailed"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "svr", "pos", "err", "ptype", "rt", "cl", "stype", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = infohash;
    p["svr"] = serverIP;
    p["pos"] = integerText(pos);
    p["err"] = std::to_string(failedReason);
    p["ptype"] = "0";
    p["rt"] = "";
    // VmpPlayFailedReport stores the result of clarityCode here, not the clarity name it was
    // given.
    p["cl"] = bitRate;
    p["stype"] = "2";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
