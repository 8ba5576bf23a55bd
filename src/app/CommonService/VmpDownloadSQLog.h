#pragma once
// A download whose media information has arrived ("/ecom_mobile/download").
// `vid` is kept but not sent.

#include "app/CommonService/VmpReportInterface.h"
#include "app/CommonService/VmpSQLogBase.h"

class VmpDownloadSQLog : public VmpSQLogBase {
public:
  std::string mid, eid, infohash, vid, bitrate, messageId; // bitrate: the clarity name

  std::optional<std::string> getReportURL() const override { return statisticsURL("/ecom_mobile/download"); }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"ih", "rt", "ip", "cl", "messageid", "mid", "eid", "stype", "apptype", "rprotocol"};
  }
  void addOtherParams(Params& p) const override {
    p["ih"] = infohash;
    p["rt"] = "";
    p["ip"] = localIP();
    p["cl"] = VmpReportInterface::clarityCode(bitrate);
    p["messageid"] = messageId;
    p["mid"] = mid;
    p["eid"] = eid;
    p["stype"] = "2";
    p["apptype"] = apptype();
    p["rprotocol"] = "";
  }
};
