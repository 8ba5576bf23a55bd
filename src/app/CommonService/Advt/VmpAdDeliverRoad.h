#pragma once
// What every delivery controller of a placement needs from the rest of the
// application, in one replaceable place: sending a delivery request key with
// the placement's URL, cancelling a key, the current configuration file and
// the material cache. The defaults are the web API, the configuration-file
// manager made at the module's start (none before it: no configuration) and
// the shared material manager; tests replace them through hooks().
//
// Threads: main thread; send()'s completion runs on the main queue.

#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VmpAdvtMaterialManager;

class VmpAdDeliverRoad {
public:
  using Complete = std::function<void(const VMDisToUIDelegateEntity&)>;
  struct Hooks {
    // Sends `key` with the query and the other parameters; `done` runs on the main queue.
    std::function<void(std::uint64_t key, pf::Dictionary query, pf::Dictionary other, Complete done)> send;
    std::function<void(std::uint64_t key)> cancel;
    std::function<std::shared_ptr<const VmpAdConfigFile>()> configFile;
    std::function<std::shared_ptr<VmpAdvtMaterialManager>()> materials;
  };

  static Hooks& hooks();
  // Back to the application's defaults.
  static void resetHooks();

  // The facade reports no network at all (status 3).
  static bool noNetwork();
  // The configured delivery URL of `ap`; none without a configuration file
  // or when the URL is missing or empty.
  static std::optional<std::string> placementUrl(std::int64_t ap);
  // Sends delivery key `key` for placement `ap` at `url`, with an empty set of
  // delivery parameters, as every placement controller does. `timeout` (text
  // seconds) is added when non-empty.
  static void requestPlacement(std::uint64_t key, std::int64_t ap, const std::string& url, Complete done,
                               const std::string& timeout = {});
  // The integer a server wrote as a number or as text ("02" is 2; other text 0).
  static std::int64_t integerValue(const pf::Value& value);
  static std::int64_t integerValue(const std::optional<std::string>& text);
};
