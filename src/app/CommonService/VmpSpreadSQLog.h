#pragma once
// The partner start report sent after every boot report
// ("/api/start_report" on the partner host); no common fields.

#include "app/CommonService/VmpSQLogBase.h"

class VmpSpreadSQLog : public VmpSQLogBase {
public:
  std::optional<std::string> getReportURL() const override { return partnerURL("/api/start_report"); }
  bool shouldAddHeaderParams() const override { return false; }
  std::vector<std::string> otherParamsSortedKeys() const override {
    return {"cli", "idfa", "mac", "fudid", "app_version"};
  }
  void addOtherParams(Params& p) const override;
};
