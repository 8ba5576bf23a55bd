#pragma once
// What the pre-roll and pause ad controllers take from the rest of the
// application: the web API (send a request key, cancel a key), the ad
// configuration file, the network status and the material cache. Gathered
// so a test can replace each piece; an empty function falls back to the
// real service (withDefaults). Main thread.

#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/Advt/VmpAdMaterial.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VmpAdDeliverEnv {
  using Complete = std::function<void(const VMDisToUIDelegateEntity&)>;
  // Sends web-API request `key`; `done` may run on any thread, once or
  // twice (a stale cached answer, then the network's).
  std::function<void(std::uint64_t key, const pf::Dictionary& query, const pf::Dictionary& other, Complete done)>
      send;
  std::function<void(std::uint64_t key)> cancel;
  std::function<std::shared_ptr<const VmpAdConfigFile>()> configFile;
  // 1 Wi-Fi, 2 cellular, 3 no network.
  std::function<std::int64_t()> networkStatus;
  std::function<std::shared_ptr<VmpAdMaterial>(const std::string& url)> material;
  std::function<std::optional<std::string>(const std::string& url)> materialPath;
  std::function<void(const std::vector<std::shared_ptr<VmpAdMaterial>>&)> downloadMaterials;

  // The delivery URL of placement `ap` when asking makes sense: a network,
  // a configuration file and a non-empty URL for it.
  std::optional<std::string> placementUrl(std::int64_t ap) const;
  // Sends delivery key 67 for placement `ap` at `url` (with the cookie);
  // `done` runs on the main queue.
  void sendDeliver(const pf::Dictionary& query, const std::string& url, std::int64_t ap, Complete done) const;

  // The hooks tests install; empty by default.
  static VmpAdDeliverEnv& current();
  // current() with every empty hook set to the real service.
  static VmpAdDeliverEnv withDefaults();
};
