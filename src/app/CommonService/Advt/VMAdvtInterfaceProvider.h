#pragma once
// The application's answers to the advertising module: fixed client
// constants, the saved login, the user location, the network monitor and the
// review status. Stateless; every answer is read afresh.

#include "app/CommonService/Advt/VMAdvtInterfaceProtocol.h"

class VMAdvtInterfaceProvider : public VMAdvtInterfaceProtocol {
public:
  static constexpr const char* kClientType = "ipad";
  static constexpr const char* kProductVer = "2.0.9.2";
  static constexpr const char* kAppKey = "5d03f4a9e2c1b6d8";
  static constexpr const char* kConfigFile = "ipad-aconfig";

  std::optional<std::string> getClientType() override { return kClientType; }
  std::optional<std::string> getProductVer() override { return kProductVer; }
  std::optional<std::string> getChannelID() override { return "0"; }
  std::optional<std::string> getUserid() override;
  std::optional<std::string> getLocation() override;
  std::int64_t getCurrentNetworkStatus() override;
  bool getIsAudit() override;
  std::optional<std::string> getIRReportAppKey() override { return kAppKey; }
  std::optional<std::string> getConfigFile() override { return kConfigFile; }
};
