/*
 * Completes a set of hooks with the shared services and builds delivery requests on top of it.
 * current() holds the one process-wide set, and withDefaults() returns a filled copy.
 * placementUrl() and sendDeliver() call their hooks without testing them, so they need a struct
 * whose hooks are set, as withDefaults() returns it.
 */
#include "app/CommonService/Advt/VmpAdDeliverEnv.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VmpAdConfigFileManager.h"
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "platform/Dispatch.h"

VmpAdDeliverEnv& VmpAdDeliverEnv::current() {
  static VmpAdDeliverEnv s_env;
  return s_env;
}

VmpAdDeliverEnv VmpAdDeliverEnv::withDefaults() {
  // Works on a copy: the shared set keeps its gaps, and a hook installed later does not reach a
  // copy already handed out.
  VmpAdDeliverEnv env = current();
  if (!env.send)
    env.send = [](std::uint64_t key, const pf::Dictionary& query, const pf::Dictionary& other, Complete done) {
      VmpNetworkInterface::sharedInstance()->asynRequestData(key, query, other, std::move(done));
    };
  if (!env.cancel) env.cancel = [](std::uint64_t key) { VmpNetworkInterface::sharedInstance()->cancelRequestData(key); };
  // The service is looked up when the hook runs, not here. The first such call may create the
  // manager and with it the start-up load.
  if (!env.configFile) env.configFile = [] { return VmpAdConfigFileManager::sharedInstance()->configFile(); };
  if (!env.networkStatus) env.networkStatus = [] { return VMAdvtInterface::sharedInstance()->currentNetworkStatus(); };
  if (!env.material)
    env.material = [](const std::string& url) {
      return VmpAdvtMaterialManager::sharedInstance()->getAdMaterialWithURL(url);
    };
  if (!env.materialPath)
    env.materialPath = [](const std::string& url) {
      return VmpAdvtMaterialManager::sharedInstance()->getAdMaterialFilePathWithURL(url);
    };
  if (!env.downloadMaterials)
    env.downloadMaterials = [](const std::vector<std::shared_ptr<VmpAdMaterial>>& list) {
      VmpAdvtMaterialManager::sharedInstance()->downloadAdMaterials(list);
    };
  return env;
}

std::optional<std::string> VmpAdDeliverEnv::placementUrl(std::int64_t ap) const {
  // Asked first, so without a network the configuration hook is not called at all.
  if (networkStatus() == 3) return std::nullopt;
  const auto config = configFile();
  if (!config) return std::nullopt;
  auto url = config->urlForPlacement(ap);
  if (!url || url->empty()) return std::nullopt;
  return url;
}

void VmpAdDeliverEnv::sendDeliver(const pf::Dictionary& query, const std::string& url, std::int64_t ap,
                                  Complete done) const {
  const pf::Dictionary other{{"absoluteUrl", url}, {"assistantObj", ap}, {"useCookie", "YES"}};
  send(67, query, other, [done = std::move(done)](const VMDisToUIDelegateEntity& r) {
    // The answer is captured by value because the block runs later, when the reference may no
    // longer be valid.
    platform::dispatch::main_queue()->async([done, r] { done(r); });
  });
}
