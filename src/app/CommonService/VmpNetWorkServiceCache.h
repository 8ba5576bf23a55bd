#pragma once
// The HTTP-cache rules: which request URLs are answered from the cache and
// for how long. At start-up the stored copy of the last refresh (the cache
// file of the rules URL), else the application's resource file
// "DownloadCacheConfig.plist", is installed at once; then the rules URL is
// fetched on a global queue (a bare JSON answer {"rules": [{"pattern",
// "expireInMillis"}...]}, with only "cl" and "ve" as parameters) and, when it
// is a dictionary, stored and installed. Failures keep the rules in force.
//
// Matching: the first rule whose regular expression matches the whole URL
// decides; its limit is expireInMillis / 1000 seconds. A pattern that is not
// a valid expression matches nothing. Before any rules are installed nothing
// is cached.
//
// Rules are installed on the serial queue "VmpNetWorkServiceCache serialDQ";
// readers take an immutable snapshot from any thread.

#include "app/CommonService/VMNetWorkServiceBase.h"
#include "app/CommonService/VmpNetworkCacheConfigEntity.h"
#include "platform/Queue.h"

#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

class VmpNetWorkServiceCache : public VMNetWorkServiceBase {
public:
  static constexpr const char* kResourceName = "DownloadCacheConfig";
  static constexpr const char* kResourceType = "plist";

  struct Rule {
    std::string pattern;
    std::optional<std::regex> regex; // nullopt: not a valid expression
    double expireSeconds = 0;
  };
  struct Rules {
    std::shared_ptr<const VmpNetworkCacheConfigEntity> config;
    std::vector<Rule> rules;
  };

  static std::shared_ptr<VmpNetWorkServiceCache> sharedInstance();
  static void releaseInstance();

  // loadLocalCacheConfig with the configured rules URL.
  void loadCacheConfig();
  // Installs the best local rules at once and starts the refresh.
  void loadLocalCacheConfig(const std::string& rulesUrl);
  // The refresh; blocks its thread on the fetch. Returns whether rules were installed.
  bool getDataFromNet(const std::string& rulesUrl);

  // The rules in force (nullptr before the first install); never changed after install.
  std::shared_ptr<const Rules> downloadCacheConfig() const;
  // Installs a rule set (synchronously on serialDQ).
  void install(std::shared_ptr<const VmpNetworkCacheConfigEntity> config);
  // The freshness limit in seconds of the first rule matching `url` whole.
  std::optional<double> matchRule(const std::string& url) const;
  static std::optional<double> matchRule(const Rules& rules, const std::string& url);

  // The rules URL: the setting "api_cache_rules_url", else the configuration
  // host's "/v5/config/cache".
  static std::string rulesUrl();

private:
  VmpNetWorkServiceCache();
  static std::shared_ptr<const Rules> compile(std::shared_ptr<const VmpNetworkCacheConfigEntity> config);

  const std::shared_ptr<platform::dispatch::Queue> m_serialDQ;
  mutable std::mutex m_mutex;
  std::shared_ptr<const Rules> m_rules; // guarded by m_mutex; written on m_serialDQ
};
