#pragma once
// The advertising module's one view of the application: every property is
// read from the registered provider at each call (nothing cached). Without a
// provider the texts answer "", the network status 0, review mode false and
// the configuration file name nullopt. Also the module's start and the
// application's lifecycle moves (VmpAdvtModule.h).
//
// Threads: the provider is set once at launch on the main thread, before any
// other ad code runs, and only read afterwards; the shared instance is made
// under a lock.

#include "app/CommonService/Advt/VMAdvtInterfaceProtocol.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VmpAdMonitorSdk;

class VMAdvtInterface {
public:
  static std::shared_ptr<VMAdvtInterface> sharedInstance();
  // Drops the shared facade; the next sharedInstance() has no provider.
  static void releaseInstance();

  VMAdvtInterface(const VMAdvtInterface&) = delete;
  VMAdvtInterface& operator=(const VMAdvtInterface&) = delete;

  // Keeps `provider`, replacing any earlier one. A null provider is refused
  // (asserted in debug builds) and the earlier one stays.
  void setInterfaceDelegate(std::shared_ptr<VMAdvtInterfaceProtocol> provider);
  std::shared_ptr<VMAdvtInterfaceProtocol> provider() const;

  std::string clientType() const;
  std::string productVer() const;
  std::string channelID() const;
  std::string location() const;
  std::string userid() const;
  std::int64_t currentNetworkStatus() const;
  bool isAudit() const;
  std::optional<std::string> configFile() const;

  // Module start and lifecycle moves (main thread).
  void loadAdvtModule();
  void appEnterBackground();
  void appEnterForeground();
  void appWillTerminate();

private:
  VMAdvtInterface() = default;
  std::string text(std::optional<std::string> (VMAdvtInterfaceProtocol::*get)()) const;

  mutable std::mutex m_mutex;
  std::shared_ptr<VMAdvtInterfaceProtocol> m_provider; // guarded by m_mutex
};
