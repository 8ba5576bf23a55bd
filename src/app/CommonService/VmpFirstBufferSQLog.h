/*
 * Holds the values of one first-buffering report and turns them into text parameters.
 * addOtherParams() fills the map by key and otherParamsSortedKeys() lists the keys in order; both
 * name the same 23 keys, so a key added to one belongs in the other too.
 */
#pragma once
// The first buffering of an on-demand play ("/ecom_mobile/fbuffer"). A plain
// record; `bitRate` holds the report clarity code.

#include "app/CommonService/VmpSQLogBase.h"

class VmpFirstBufferSQLog : public VmpSQLogBase {
public:
  std::string hashId, serverIP, bitRate, mid, eid, vid, messageId, type;
  std::int32_t status = 0; // 0 buffered, -1 play or task failure, -100 profile failure, -3 other stop
  double beginPos = 0, bufferTime = 0, totalBufferTime = 0; // milliseconds
  std::int32_t videoType = 0;
  bool lian = false;

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/fbuffer"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "svr", "ok",  "bpos", "btm",       "drate", "nrate", "msok", "ptype", "rt",    "ip",      "cl",
            "mid", "eid", "vid", "vt",  "messageid", "type",  "lian",  "rtm",  "stype", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = hashId;
    p["svr"] = serverIP;
    p["ok"] = std::to_string(status);
    p["bpos"] = integerText(beginPos);
    p["btm"] = integerText(bufferTime);
    // Both rates are fixed texts; no field of the record feeds them.
    p["drate"] = "-1";
    p["nrate"] = "-1";
    p["msok"] = "";
    p["ptype"] = "0";
    p["rt"] = "";
    p["ip"] = localIP();
    // The value goes out unchanged, so bitRate must already hold the clarity code when the report
    // is built.
    p["cl"] = bitRate;
    p["mid"] = mid;
    p["eid"] = eid;
    p["vid"] = vid;
    p["vt"] = videoTypeText(videoType);
    p["messageid"] = messageId;
    p["type"] = type;
    p["lian"] = lian ? "1" : "0";
    // rtm carries totalBufferTime, while btm above carries bufferTime; the two are easily swapped.
    p["rtm"] = integerText(totalBufferTime);
    p["stype"] = "2";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
