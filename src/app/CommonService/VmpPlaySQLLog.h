/*
 * Holds what identifies a started play and how it was started, and writes it out as request
 * parameters. The key list and addOtherParams have to stay in step.
 */
#pragma once
// The start of an on-demand play ("/ecom_mobile/play"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpPlaySQLLog : public VmpSQLogBase {
public:
  std::string infohash, mid, eid, vid;
  std::int64_t action = -1; // 0 continuous play, 1 click
  std::int32_t videoType = 0;

  // Any other value, such as the initial -1, gives an empty text.
  std::string actionString() const { return action == 0 ? "lian" : action == 1 ? "click" : ""; }
  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/play"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "mid", "eid", "vid", "vt", "action", "stp", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = infohash;
    p["mid"] = mid;
    p["eid"] = eid;
    p["vid"] = vid;
    p["vt"] = videoTypeText(videoType);
    p["action"] = actionString();
    p["stp"] = "";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
