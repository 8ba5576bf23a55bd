#pragma once
// Registers the device's push token with the push server: one GET of
// http://<push_host>/api/regist.php with the eight keys cli_ver, dev,
// deviceid, devicetoken, fudid, hardware_info, os_type and sys_ver (a field
// without value is sent as the empty text). A token is sent again only when
// it differs from the one registered last, when no registration time is
// stored, or when the last registration is more than three days old.
//
// Persistent state (standard user defaults): "token" the token last
// registered (the empty text after a transport failure), "tokentime" the
// date the last request finished. A reply whose body holds "succ" records
// the token; any other reply changes nothing.
//
// Owned by the push facade (shared_ptr; requests hold it weakly). Main
// thread: the facade calls it, the HTTP client answers on the main queue.

#include "app/CommonService/Push/VmpPushRequestStarter.h"
#include "app/Utility/VmpHttpRequestDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VmpPushRegisterService : public VmpHttpRequestDelegate,
                               public std::enable_shared_from_this<VmpPushRegisterService> {
public:
  static constexpr const char* kTokenKey = "token";
  static constexpr const char* kTokenTimeKey = "tokentime";
  static constexpr const char* kPath = "/api/regist.php";
  static constexpr double kReRegisterAfter = 259200.0; // seconds

  static std::shared_ptr<VmpPushRegisterService> create() { return std::shared_ptr<VmpPushRegisterService>(new VmpPushRegisterService()); }

  void setDeviceToken(std::optional<std::string> v) { m_deviceToken = std::move(v); }
  void setMacaddress(std::optional<std::string> v) { m_macaddress = std::move(v); }
  void setOsType(std::optional<std::string> v) { m_osType = std::move(v); }
  void setSysVer(std::optional<std::string> v) { m_sysVer = std::move(v); }
  void setHardwareInfo(std::optional<std::string> v) { m_hardwareInfo = std::move(v); }
  void setClientVer(std::optional<std::string> v) { m_clientVer = std::move(v); }
  void setPushType(std::int64_t v) { m_pushType = v; }
  void setFudid(std::optional<std::string> v) { m_fudid = std::move(v); }
  const std::optional<std::string>& deviceToken() const { return m_deviceToken; }
  const std::optional<std::string>& macaddress() const { return m_macaddress; }
  const std::optional<std::string>& osType() const { return m_osType; }
  const std::optional<std::string>& sysVer() const { return m_sysVer; }
  const std::optional<std::string>& hardwareInfo() const { return m_hardwareInfo; }
  const std::optional<std::string>& clientVer() const { return m_clientVer; }
  std::int64_t pushType() const { return m_pushType; }
  const std::optional<std::string>& fudid() const { return m_fudid; }

  // Decides whether to register and, if so, starts the request.
  void sendDeviceTokenToServer();
  // The registration URL of the current fields.
  std::string registrationUrl() const;

  void requestFinished(const std::shared_ptr<VmpHttpRequest>& request) override;
  void requestFailed(const std::shared_ptr<VmpHttpRequest>& request) override;

  void setRequestStarter(VmpPushRequestStarter starter) { m_starter = std::move(starter); }

private:
  VmpPushRegisterService() = default;
  void record(const std::string& token);

  std::optional<std::string> m_deviceToken;
  std::optional<std::string> m_macaddress;
  std::optional<std::string> m_osType;
  std::optional<std::string> m_sysVer;
  std::optional<std::string> m_hardwareInfo;
  std::optional<std::string> m_clientVer;
  std::int64_t m_pushType = 0;
  std::optional<std::string> m_fudid;
  VmpPushRequestStarter m_starter;
};
