#include "app/CommonService/Advt/VmpAdDeliverRoad.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VmpAdConfigFileManager.h"
#include "app/CommonService/Advt/VmpAdDeliverParameters.h"
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "platform/Dispatch.h"

#include <cstdlib>

namespace {

VmpAdDeliverRoad::Hooks defaults() {
  VmpAdDeliverRoad::Hooks h;
  h.send = [](std::uint64_t key, pf::Dictionary query, pf::Dictionary other, VmpAdDeliverRoad::Complete done) {
    VmpNetworkInterface::sharedInstance()->asynRequestData(
        key, std::move(query), std::move(other), [done = std::move(done)](const VMDisToUIDelegateEntity& r) {
          platform::dispatch::main_queue()->async([done, r] { done(r); });
        });
  };
  h.cancel = [](std::uint64_t key) { VmpNetworkInterface::sharedInstance()->cancelRequestData(key); };
  h.configFile = []() -> std::shared_ptr<const VmpAdConfigFile> {
    const auto manager = VmpAdConfigFileManager::existingInstance();
    return manager ? manager->configFile() : nullptr;
  };
  h.materials = [] { return VmpAdvtMaterialManager::sharedInstance(); };
  return h;
}

} // namespace

VmpAdDeliverRoad::Hooks& VmpAdDeliverRoad::hooks() {
  static Hooks h = defaults();
  return h;
}

void VmpAdDeliverRoad::resetHooks() { hooks() = defaults(); }

bool VmpAdDeliverRoad::noNetwork() { return VMAdvtInterface::sharedInstance()->currentNetworkStatus() == 3; }

std::optional<std::string> VmpAdDeliverRoad::placementUrl(std::int64_t ap) {
  const auto file = hooks().configFile ? hooks().configFile() : nullptr;
  if (!file) return std::nullopt;
  auto url = file->urlForPlacement(ap);
  if (!url || url->empty()) return std::nullopt;
  return url;
}

void VmpAdDeliverRoad::requestPlacement(std::uint64_t key, std::int64_t ap, const std::string& url, Complete done,
                                        const std::string& timeout) {
  pf::Dictionary other;
  other["absoluteUrl"] = url;
  other["assistantObj"] = pf::Value(ap);
  other["useCookie"] = std::string("YES");
  if (!timeout.empty()) other["timeout"] = timeout;
  hooks().send(key, VmpAdDeliverParameters().parameters(), std::move(other), std::move(done));
}

std::int64_t VmpAdDeliverRoad::integerValue(const pf::Value& value) {
  if (const auto* text = value.if_string()) return integerValue(std::optional<std::string>(*text));
  return value.is_number() ? value.to_int() : 0;
}

std::int64_t VmpAdDeliverRoad::integerValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  return std::strtoll(text->c_str(), nullptr, 10);
}
