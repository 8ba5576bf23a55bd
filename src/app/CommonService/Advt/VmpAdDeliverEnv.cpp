#include "app/CommonService/Advt/VmpAdDeliverEnv.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VmpAdConfigFileManager.h"
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"
#include "app/CommonService/VmpNetworkInterface.h"

VmpAdDeliverEnv& VmpAdDeliverEnv::current() {
  static VmpAdDeliverEnv s_env;
  return s_env;
}

VmpAdDeliverEnv VmpAdDeliverEnv::withDefaults() {
  VmpAdDeliverEnv env = current();
  if (!env.send)
    env.send = [](std::uint64_t key, const pf::Dictionary& query, const pf::Dictionary& other, Complete done) {
      VmpNetworkInterface::sharedInstance()->asynRequestData(key, query, other, std::move(done));
    };
  if (!env.cancel) env.cancel = [](std::uint64_t key) { VmpNetworkInterface::sharedInstance()->cancelRequestData(key); };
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
