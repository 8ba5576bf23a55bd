/*
 * Holds the totals of one watch, filled by VmpPlayWatchReport at the stop, and writes them out as
 * request parameters. Each key in the list gets its value in addOtherParams.
 */
#pragma once
// The watch time of an on-demand play ("/ecom_mobile/playtm"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpPlayTotalTimeSQLog : public VmpSQLogBase {
public:
  std::string infohash, mid, eid, vid, bitRate, type;
  double spos = 0, epos = 0, vtm = 0, tu = 0, totalPauseTime = 0; // milliseconds
  // pn counts stalls and goes with their total time tu; totalPauseCount counts pause clicks and
  // goes with totalPauseTime. The pause pair is sent under the keys sn and st.
  std::int64_t pn = 0, totalPauseCount = 0;
  // pbre is the interrupt reason, which the watch report limits to 0 to 4.
  std::int32_t pbre = 0, videoType = 0;

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/playtm"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "spos", "epos", "vtm", "pn",  "tu",  "ptype", "pbre", "rt",    "ip",      "cl",
            "vt", "type", "mid",  "eid", "vid", "sn",  "st",    "stype", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = infohash;
    p["spos"] = integerText(spos);
    p["epos"] = integerText(epos);
    p["vtm"] = integerText(vtm);
    p["pn"] = std::to_string(pn);
    p["tu"] = integerText(tu);
    p["ptype"] = "0";
    p["pbre"] = std::to_string(pbre);
    p["rt"] = "";
    p["ip"] = localIP();
    p["cl"] = bitRate;
    p["vt"] = videoTypeText(videoType);
    p["type"] = type;
    p["mid"] = mid;
    p["eid"] = eid;
    p["vid"] = vid;
    p["sn"] = std::to_string(totalPauseCount);
    p["st"] = integerText(totalPauseTime);
    p["stype"] = "2";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
