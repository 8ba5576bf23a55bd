#pragma once
// The application's answers to the statistics sender: client type "ipad",
// the application's version, channel "0", the logged-in user's id, the
// network monitor's status, app type "ipad_app_main", the client
// configuration's user location, and no message id. Stateless, thread-safe.

#include "app/CommonService/VmpReportInterfaceProtocol.h"

class VmpReportInterfaceProvider : public VmpReportInterfaceProtocol {
public:
  std::optional<std::string> getClientType() const override { return std::string("ipad"); }
  std::optional<std::string> getProductVer() const override;
  std::optional<std::string> getChannelID() const override { return std::string("0"); }
  std::optional<std::string> getUserid() const override;
  std::int64_t getCurrentNetworkStatus() const override;
  std::optional<std::string> getApptype() const override { return std::string("ipad_app_main"); }
  std::optional<std::string> getLocation() const override;
  std::optional<std::string> getMessageId() const override { return std::string(); }
};
