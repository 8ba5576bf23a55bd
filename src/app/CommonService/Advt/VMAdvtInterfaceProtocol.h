#pragma once
// What the advertising module asks of the application it runs in. The
// application registers one implementation at launch (VMAdvtInterface::
// setInterfaceDelegate); the module reads it through the facade only. Texts
// may be nullopt ("none"); the facade turns those into "".

#include <cstdint>
#include <optional>
#include <string>

class VMAdvtInterfaceProtocol {
public:
  virtual ~VMAdvtInterfaceProtocol() = default;

  virtual std::optional<std::string> getClientType() = 0;
  virtual std::optional<std::string> getProductVer() = 0;
  virtual std::optional<std::string> getChannelID() = 0;
  virtual std::optional<std::string> getUserid() = 0;
  virtual std::optional<std::string> getLocation() = 0;
  // 1 Wi-Fi, 2 cellular, 3 no network.
  virtual std::int64_t getCurrentNetworkStatus() = 0;
  virtual bool getIsAudit() = 0;
  virtual std::optional<std::string> getIRReportAppKey() = 0;
  // Name of the ad configuration file the server is asked for.
  virtual std::optional<std::string> getConfigFile() = 0;
};
