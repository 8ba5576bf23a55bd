/*
 * Holds the values of one live first-buffering report and writes them as text under five keys, the
 * same five that the ordered key list names.
 */
#pragma once
// The first buffering of a live play ("/ecom_mobile/livefbuffer"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpLiveFbufferSQLog : public VmpSQLogBase {
public:
  std::string hashId, channelId;
  std::int32_t status = 0;
  double bufferTime = 0, realBufferTime = 0; // milliseconds

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/livefbuffer"); }
  std::vector<std::string> otherParamsSortedKeys() const override { return {"ih", "cid", "ok", "btm", "rtm"}; }
  void addOtherParams(Params& p) const override {
    p["ih"] = hashId;
    p["cid"] = channelId;
    p["ok"] = std::to_string(status);
    // btm and rtm come from separate fields, bufferTime and realBufferTime, and both are sent in
    // milliseconds.
    p["btm"] = integerText(bufferTime);
    p["rtm"] = integerText(realBufferTime);
  }
};
