/*
 * Serves delivery requests through one process-wide set of replaceable hooks. A controller gets an
 * address from deliverUrl() and passes it to requestPlacement(), which packs the URL, the
 * placement and the cookie flag beside the query and hands both to the send hook. integerValue()
 * reads the integers found in answers.
 */
#include "app/CommonService/Advt/VmpAdDeliverRoad.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VmpAdConfigFileManager.h"
#include "app/CommonService/Advt/VmpAdDeliverParameters.h"
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "platform/Dispatch.h"

#include <cstdlib>

namespace {

// Each lambda looks its service up when called, so building this set creates none of them.
VmpAdDeliverRoad::Hooks defaults() {
  VmpAdDeliverRoad::Hooks h;
  h.send = [](std::uint64_t key, pf::Dictionary query, pf::Dictionary other, VmpAdDeliverRoad::Complete done) {
    VmpNetworkInterface::sharedInstance()->asynRequestData(
        key, std::move(query), std::move(other), [done = std::move(done)](const VMDisToUIDelegateEntity& r) {
          // The hop to the main queue belongs to this default hook; requestPlacement() adds none,
          // so a replacement must see to it itself.
          platform::dispatch::main_queue()->async([done, r] { done(r); });
        });
  };
  h.cancel = [](std::uint64_t key) { VmpNetworkInterface::sharedInstance()->cancelRequestData(key); };
  h.configFile = []() -> std::shared_ptr<const VmpAdConfigFile> {
    // existingInstance() creates nothing, so asking for a URL before the module's start gives no
    // configuration instead of setting off a configuration request.
    const auto manager = VmpAdConfigFileManager::existingInstance();
    return manager ? manager->configFile() : nullptr;
  };
  h.networkStatus = [] { return VMAdvtInterface::sharedInstance()->currentNetworkStatus(); };
  h.material = [](const std::string& url) { return VmpAdvtMaterialManager::sharedInstance()->getAdMaterialWithURL(url); };
  h.materialPath = [](const std::string& url) {
    return VmpAdvtMaterialManager::sharedInstance()->getAdMaterialFilePathWithURL(url);
  };
  h.downloadMaterials = [](const std::vector<std::shared_ptr<VmpAdMaterial>>& list) {
    VmpAdvtMaterialManager::sharedInstance()->downloadAdMaterials(list);
  };
  return h;
}

} // namespace

VmpAdDeliverRoad::Hooks& VmpAdDeliverRoad::hooks() {
  static Hooks h = defaults();
  return h;
}

// Assigns into the same object, so references obtained from hooks() earlier stay valid and see the
// defaults.
void VmpAdDeliverRoad::resetHooks() { hooks() = defaults(); }

// Only status 3 counts; an empty hook or any other value is taken as having a network.
bool VmpAdDeliverRoad::noNetwork() { return hooks().networkStatus && hooks().networkStatus() == 3; }

std::optional<std::string> VmpAdDeliverRoad::placementUrl(std::int64_t ap) {
  const auto file = hooks().configFile ? hooks().configFile() : nullptr;
  if (!file) return std::nullopt;
  auto url = file->urlForPlacement(ap);
  if (!url || url->empty()) return std::nullopt;
  return url;
}

std::optional<std::string> VmpAdDeliverRoad::deliverUrl(std::int64_t ap) {
  if (noNetwork()) return std::nullopt;
  return placementUrl(ap);
}

void VmpAdDeliverRoad::requestPlacement(std::uint64_t key, std::int64_t ap, const std::string& url, Complete done,
                                        const std::string& timeout) {
  // The parameters are built at each call, so they show the login and network state at the time of
  // sending.
  requestPlacement(key, ap, url, VmpAdDeliverParameters().parameters(), std::move(done), timeout);
}

void VmpAdDeliverRoad::requestPlacement(std::uint64_t key, std::int64_t ap, const std::string& url,
                                        pf::Dictionary query, Complete done, const std::string& timeout) {
  pf::Dictionary other;
  other["absoluteUrl"] = url;
  other["assistantObj"] = pf::Value(ap);
  other["useCookie"] = std::string("YES");
  // An empty timeout leaves the key out instead of sending an empty text.
  if (!timeout.empty()) other["timeout"] = timeout;
  hooks().send(key, std::move(query), std::move(other), std::move(done));
}

std::int64_t VmpAdDeliverRoad::integerValue(const pf::Value& value) {
  // Text goes to the overload below; a value that is neither text nor a number gives 0.
  if (const auto* text = value.if_string()) return integerValue(std::optional<std::string>(*text));
  return value.is_number() ? value.to_int() : 0;
}

std::int64_t VmpAdDeliverRoad::integerValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  // The fixed base 10 keeps "08" at 8 instead of reading it as octal. Reading stops at the first
  // character that is no digit, so "12s" gives 12 and "abc" 0; too large a number is clamped to
  // the type's limit.
  return std::strtoll(text->c_str(), nullptr, 10);
}
