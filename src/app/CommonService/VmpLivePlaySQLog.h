#pragma once
// The start of a live play ("/ecom_mobile/liveplay"). A plain record.

#include "app/CommonService/VmpSQLogBase.h"

class VmpLivePlaySQLog : public VmpSQLogBase {
public:
  std::string hashId, channelId;

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/liveplay"); }
  std::vector<std::string> otherParamsSortedKeys() const override { return {"ih", "cid"}; }
  void addOtherParams(Params& p) const override {
    p["ih"] = hashId;
    p["cid"] = channelId;
  }
};
