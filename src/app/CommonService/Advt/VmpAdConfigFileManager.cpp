/*
 * Keeps the current ad configuration file, first from user defaults and then from the network. An
 * answer passes through onAnswer() to loadConfigFileEnd(), which replaces the file, stores it,
 * configures the monitoring SDK and posts the update notification. Entering background or
 * foreground triggers a new request. A failed or skipped request leaves the file in use untouched.
 */
#include "app/CommonService/Advt/VmpAdConfigFileManager.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VmpAdMonitorSdk.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"

#include <mutex>

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<VmpAdConfigFileManager> g_shared; // guarded by g_sharedMutex

void sendThroughWebApi(const pf::Dictionary& query, const pf::Dictionary& other,
                       VmpAdConfigFileManager::Complete done) {
  VmpNetworkInterface::sharedInstance()->asynRequestData(
      VmpAdConfigFileManager::kRequestKey, query, other, [done = std::move(done)](const VMDisToUIDelegateEntity& r) {
        // Only a network answer with a file goes on; it hops to the main queue.
        if (r.dataSourceType != 2 || !r.returnObj) return;
        platform::dispatch::main_queue()->async([done, r] { done(r); });
      });
}

} // namespace

// Fills only what the caller left empty, so a test can replace single parts of the environment.
// Loading waits for create(), because shared_from_this() needs an owning shared_ptr, which doesn't
// exist yet during construction.
VmpAdConfigFileManager::VmpAdConfigFileManager(Environment env) : m_env(std::move(env)) {
  if (m_env.defaults == nullptr) m_env.defaults = &pf::UserDefaults::standard();
  if (m_env.center == nullptr) m_env.center = &pf::NotificationCenter::default_center();
  if (!m_env.sender) m_env.sender = &sendThroughWebApi;
  if (m_env.configUrl.empty())
    m_env.configUrl = VmpNetworkRequestMap::urlFor(VmpHostRole::kAdConfig, "/interface/config");
}

VmpAdConfigFileManager::~VmpAdConfigFileManager() { m_env.center->remove_observer(this); }

std::shared_ptr<VmpAdConfigFileManager> VmpAdConfigFileManager::create(Environment env) {
  std::shared_ptr<VmpAdConfigFileManager> manager(new VmpAdConfigFileManager(std::move(env)));
  manager->loadConfigFile();
  return manager;
}

std::shared_ptr<VmpAdConfigFileManager> VmpAdConfigFileManager::sharedInstance() {
  std::lock_guard lock(g_sharedMutex);
  // create() runs the whole initial load while g_sharedMutex is held. Nothing reached
  // synchronously from there may call sharedInstance() or existingInstance(), since the mutex
  // isn't recursive.
  if (!g_shared) g_shared = create({});
  return g_shared;
}

std::shared_ptr<VmpAdConfigFileManager> VmpAdConfigFileManager::existingInstance() {
  std::lock_guard lock(g_sharedMutex);
  return g_shared;
}

void VmpAdConfigFileManager::releaseInstance() {
  std::lock_guard lock(g_sharedMutex);
  g_shared.reset();
}

void VmpAdConfigFileManager::loadConfigFile() {
  // The stored file comes first, so placement URLs and the SDK's configuration are available
  // before any answer arrives, or without a network. This step posts no update notification.
  loadLocalAdConfigFile();
  configMonitorSDKURLInfNeed();
  // Both pointers are weak, so neither a registered observer nor a pending request keeps the
  // manager alive after releaseInstance().
  const std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(shared_from_this());
  const std::weak_ptr<VmpAdConfigFileManager> weak = weak_from_this();
  for (const char* name : {pf::Application::kDidEnterBackgroundNotification,
                           pf::Application::kWillEnterForegroundNotification}) {
    m_env.center->add_observer(owner, name, [weak](const pf::Notification&) {
      if (auto self = weak.lock()) self->refreshAdConfigFile();
    });
  }
  refreshAdConfigFile();
}

pf::Dictionary VmpAdConfigFileManager::p_configFileReqParams() const {
  const auto facade = VMAdvtInterface::sharedInstance();
  pf::Dictionary p;
  p["client"] = facade->clientType();
  p["file"] = facade->configFile().value_or("");
  p["fmt"] = std::string("json");
  p["ver"] = facade->productVer();
  return p;
}

void VmpAdConfigFileManager::refreshAdConfigFile() {
  // 3 means no network. Without a provider the facade answers 0, so the request is still sent.
  if (VMAdvtInterface::sharedInstance()->currentNetworkStatus() == 3) return;
  pf::Dictionary other;
  other["absoluteUrl"] = m_env.configUrl;
  const std::weak_ptr<VmpAdConfigFileManager> weak = weak_from_this();
  m_env.sender(p_configFileReqParams(), other, [weak](const VMDisToUIDelegateEntity& result) {
    if (auto self = weak.lock()) self->onAnswer(result);
  });
}

void VmpAdConfigFileManager::onAnswer(const VMDisToUIDelegateEntity& result) {
  // Checks the source again because m_env.sender can be replaced by one that doesn't filter; the
  // default sender also lets a non-zero returnType through to here.
  if (result.returnType != 0 || result.dataSourceType != 2) return;
  // An entity of another class casts to null, which loadConfigFileEnd() ignores.
  loadConfigFileEnd(std::dynamic_pointer_cast<VmpAdConfigFile>(result.returnObj));
}

void VmpAdConfigFileManager::loadConfigFileEnd(const std::shared_ptr<VmpAdConfigFile>& file) {
  if (!file) return;
  // Must come before the next two steps, which read m_configFile. The notification goes last, so
  // observers find the new file already in place and stored.
  m_configFile = file;
  writeConfigFileToLocal();
  configMonitorSDKURLInfNeed();
  m_env.center->post(kUpdatedNotification);
}

void VmpAdConfigFileManager::writeConfigFileToLocal() {
  if (!m_configFile) return;
  // Starts from an empty dictionary and replaces the stored one as a whole: a key missing from the
  // new file also disappears from the defaults instead of keeping an old URL.
  pf::Dictionary stored;
  for (const char* key : VmpAdConfigFile::keys()) {
    if (const auto* value = m_configFile->field(key); value && *value) stored[key] = **value;
  }
  m_env.defaults->set(kDefaultsKey, pf::Value(std::move(stored)));
}

void VmpAdConfigFileManager::loadLocalAdConfigFile() {
  const auto stored = m_env.defaults->dictionary_for_key(kDefaultsKey);
  if (!stored) return;
  auto file = std::make_shared<VmpAdConfigFile>();
  for (const char* key : VmpAdConfigFile::keys()) {
    const auto it = stored->find(key);
    if (it == stored->end()) continue;
    // A stored value that isn't text is skipped and its field stays none. field() can't return
    // null here, as key comes from keys().
    if (const auto* text = it->second.if_string()) *file->field(key) = *text;
  }
  m_configFile = std::move(file);
}

void VmpAdConfigFileManager::configMonitorSDKURLInfNeed() {
  // Without a mma_config no call is made, so a URL given to the SDK earlier isn't cleared from
  // here.
  if (m_configFile && m_configFile->mma_config) VmpAdMonitorSdk::shared()->setConfigURL(*m_configFile->mma_config);
}
