#pragma once
// What the statistics sender asks the application: client type and
// version, channel, user, network status (1 Wi-Fi, 2 cellular, 3 none),
// app type, location and message id. Answers may be absent. Called on any
// thread; implementations must be thread-safe.

#include <cstdint>
#include <optional>
#include <string>

class VmpReportInterfaceProtocol {
public:
  virtual ~VmpReportInterfaceProtocol() = default;
  virtual std::optional<std::string> getClientType() const = 0;
  virtual std::optional<std::string> getProductVer() const = 0;
  virtual std::optional<std::string> getChannelID() const = 0;
  virtual std::optional<std::string> getUserid() const = 0;
  virtual std::int64_t getCurrentNetworkStatus() const = 0;
  virtual std::optional<std::string> getApptype() const = 0;
  virtual std::optional<std::string> getLocation() const = 0;
  virtual std::optional<std::string> getMessageId() const = 0;
};
