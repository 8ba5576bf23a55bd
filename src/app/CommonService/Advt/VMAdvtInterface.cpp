/*
 * Puts one shared facade between the ad module and the application. Each getter takes its own copy
 * of the registered provider through provider() and then asks it, so a new provider takes effect
 * at the next call. loadAdvtModule() starts analytics first, then creates the configuration
 * manager, then loads the materials. The provider must be registered before that, since both the
 * analytics key and the first configuration request are read from it.
 */
#include "app/CommonService/Advt/VMAdvtInterface.h"

#include "app/CommonService/Advt/VmpAdConfigFileManager.h"
#include "app/CommonService/Advt/VmpAdMonitorSdk.h"
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"
#include "app/Utility/VMUtility_UDID.h"

#include <cassert>

namespace {
std::mutex g_advtInterfaceSharedMutex;
std::shared_ptr<VMAdvtInterface> g_advt_interface_shared; // guarded by g_advtInterfaceSharedMutex
} // namespace

std::shared_ptr<VMAdvtInterface> VMAdvtInterface::sharedInstance() {
  std::lock_guard lock(g_advtInterfaceSharedMutex);
  // The constructor is private, so std::make_shared can't reach it and plain new is used.
  if (!g_advt_interface_shared) g_advt_interface_shared.reset(new VMAdvtInterface());
  return g_advt_interface_shared;
}

void VMAdvtInterface::releaseInstance() {
  std::lock_guard lock(g_advtInterfaceSharedMutex);
  // Drops only this reference: callers still holding the pointer keep the old facade with its
  // provider, while later calls to sharedInstance() get a new one.
  g_advt_interface_shared.reset();
}

void VMAdvtInterface::setInterfaceDelegate(std::shared_ptr<VMAdvtInterfaceProtocol> provider) {
  assert(provider && "the ad provider must implement VMAdvtInterfaceProtocol");
  if (!provider) return;
  std::lock_guard lock(m_mutex);
  m_provider = std::move(provider);
}

std::shared_ptr<VMAdvtInterfaceProtocol> VMAdvtInterface::provider() const {
  std::lock_guard lock(m_mutex);
  return m_provider;
}

std::string VMAdvtInterface::text(std::optional<std::string> (VMAdvtInterfaceProtocol::*get)()) const {
  // The lock ends when provider() returns, so the call below runs without m_mutex and an
  // implementation may call back into the facade without deadlock. The copy keeps the provider
  // alive even if it is replaced meanwhile.
  const auto p = provider();
  if (!p) return {};
  return ((*p).*get)().value_or("");
}

std::string VMAdvtInterface::clientType() const { return text(&VMAdvtInterfaceProtocol::getClientType); }
std::string VMAdvtInterface::productVer() const { return text(&VMAdvtInterfaceProtocol::getProductVer); }
std::string VMAdvtInterface::channelID() const { return text(&VMAdvtInterfaceProtocol::getChannelID); }
std::string VMAdvtInterface::location() const { return text(&VMAdvtInterfaceProtocol::getLocation); }
std::string VMAdvtInterface::userid() const { return text(&VMAdvtInterfaceProtocol::getUserid); }

std::int64_t VMAdvtInterface::currentNetworkStatus() const {
  const auto p = provider();
  return p ? p->getCurrentNetworkStatus() : 0;
}

bool VMAdvtInterface::isAudit() const {
  const auto p = provider();
  return p ? p->getIsAudit() : false;
}

std::optional<std::string> VMAdvtInterface::configFile() const {
  const auto p = provider();
  return p ? p->getConfigFile() : std::nullopt;
}

void VMAdvtInterface::loadAdvtModule() {
  const auto p = provider();
  const std::string appKey = p ? p->getIRReportAppKey().value_or("") : std::string();
  const std::string userId = VMUtility_UDID::udid();
  VmpAdMonitorSdk::shared()->startAnalytics(appKey, userId);
  VmpAdMonitorSdk::shared(); // the monitoring SDK's shared instance exists from here on
  // Creation does the work here: it loads the stored file, registers the lifecycle observers and
  // requests a fresh file.
  VmpAdConfigFileManager::sharedInstance();
  VmpAdvtMaterialManager::sharedInstance()->loadAllAdvtMaterials();
}

void VMAdvtInterface::appEnterBackground() { VmpAdMonitorSdk::shared()->appEvent(VmpAdMonitorSdk::AppEvent::kBackground); }
void VMAdvtInterface::appEnterForeground() { VmpAdMonitorSdk::shared()->appEvent(VmpAdMonitorSdk::AppEvent::kForeground); }
void VMAdvtInterface::appWillTerminate() { VmpAdMonitorSdk::shared()->appEvent(VmpAdMonitorSdk::AppEvent::kTerminate); }
