/*
 * Holds one stall and writes it out as request parameters, with position and length already in
 * milliseconds. A key added to the list needs a value in addOtherParams too.
 */
#pragma once
// A stall during an on-demand play ("/ecom_mobile/stuck"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpPlayStuckSQLog : public VmpSQLogBase {
public:
  std::string infohash, bitRate, serverIP;
  bool isSuccess = false;
  double stkpos = 0, stktm = 0; // milliseconds

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/stuck"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "svr", "ok", "stkpos", "stktm", "drate", "stkres", "ptype", "rt", "ip", "cl", "stype", "apptype",
            "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = infohash;
    p["svr"] = serverIP;
    // A status code, not a truth value: "0" for a stall that ended in a buffer OK, "-1" for one
    // cut off by a stop.
    p["ok"] = isSuccess ? "0" : "-1";
    p["stkpos"] = integerText(stkpos);
    p["stktm"] = integerText(stktm);
    p["drate"] = "-1";
    p["stkres"] = "";
    p["ptype"] = "0";
    p["rt"] = "";
    p["ip"] = localIP();
    p["cl"] = bitRate;
    p["stype"] = "2";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
