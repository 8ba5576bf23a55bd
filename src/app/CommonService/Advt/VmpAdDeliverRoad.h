#pragma once
// What every delivery controller of a placement (the player's pre-roll and
// pause ads as the screens' launch, icon and home ads) needs from the rest
// of the application, in one replaceable place: sending a delivery request
// key with the placement's URL, cancelling a key, the current configuration
// file, the network status and the material cache. The defaults are the web
// API, the configuration-file manager made at the module's start (none before
// it: no configuration), the facade's network status and the shared material
// manager; tests replace them through hooks().
//
// Threads: main thread; send()'s completion runs on the main queue.

#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/Advt/VmpAdMaterial.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpAdDeliverRoad {
public:
  using Complete = std::function<void(const VMDisToUIDelegateEntity&)>;
  struct Hooks {
    // Sends `key` with the query and the other parameters; `done` runs on the main queue.
    std::function<void(std::uint64_t key, pf::Dictionary query, pf::Dictionary other, Complete done)> send;
    std::function<void(std::uint64_t key)> cancel;
    std::function<std::shared_ptr<const VmpAdConfigFile>()> configFile;
    // 1 Wi-Fi, 2 cellular, 3 no network.
    std::function<std::int64_t()> networkStatus;
    // The stored material of `url` (none when its file is not on the device),
    // that file's path, and downloads of missing materials.
    std::function<std::shared_ptr<VmpAdMaterial>(const std::string& url)> material;
    std::function<std::optional<std::string>(const std::string& url)> materialPath;
    std::function<void(const std::vector<std::shared_ptr<VmpAdMaterial>>&)> downloadMaterials;
  };

  static Hooks& hooks();
  // Back to the application's defaults.
  static void resetHooks();

  // The network status is 3 (no network at all).
  static bool noNetwork();
  // The configured delivery URL of `ap`; none without a configuration file
  // or when the URL is missing or empty.
  static std::optional<std::string> placementUrl(std::int64_t ap);
  // placementUrl() when there is a network: the URL a delivery request goes to.
  static std::optional<std::string> deliverUrl(std::int64_t ap);
  // Sends delivery key `key` for placement `ap` at `url`, with an empty set of
  // delivery parameters, as every placement controller does. `timeout` (text
  // seconds) is added when non-empty.
  static void requestPlacement(std::uint64_t key, std::int64_t ap, const std::string& url, Complete done,
                               const std::string& timeout = {});
  // The same with the delivery parameters `query` (the player's ads).
  static void requestPlacement(std::uint64_t key, std::int64_t ap, const std::string& url, pf::Dictionary query,
                               Complete done, const std::string& timeout = {});
  // The integer a server wrote as a number or as text ("02" is 2; other text 0).
  static std::int64_t integerValue(const pf::Value& value);
  static std::int64_t integerValue(const std::optional<std::string>& text);
};
