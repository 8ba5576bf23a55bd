/*
 * Holds the figures of one buffering and turns them into report parameters:
 * otherParamsSortedKeys() gives the keys in order and addOtherParams() a value for each of them,
 * so a key added to one belongs in the other too.
 */
#pragma once
// Buffering after a seek ("/ecom_mobile/dbuffer"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpDragBufferSQLog : public VmpSQLogBase {
public:
  std::string ih, bitRate, serverIP;
  bool isSuccess = false;
  double dpos = 0, spos = 0, bpos = 0, btm = 0; // milliseconds

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/dbuffer"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "svr", "ok", "dpos", "spos", "bpos", "btm", "drate", "ptype", "rt", "ip", "cl", "stype", "apptype",
            "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = ih;
    p["svr"] = serverIP;
    // "0" means success. isSuccess starts false, so a record that is never marked reports "-1".
    p["ok"] = isSuccess ? "0" : "-1";
    p["dpos"] = integerText(dpos);
    p["spos"] = integerText(spos);
    p["bpos"] = integerText(bpos);
    p["btm"] = integerText(btm);
    p["drate"] = "-1";
    p["ptype"] = "0";
    p["rt"] = "";
    p["ip"] = localIP();
    // Sent as stored, without the clarityCode() mapping that the download log applies.
    p["cl"] = bitRate;
    p["stype"] = "2";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
