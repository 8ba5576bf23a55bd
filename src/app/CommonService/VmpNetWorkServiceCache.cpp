/*
 * Turns a list of URL patterns into compiled rules and answers how long a request URL may be
 * served from the cache. The stored copy, the resource file and the network feed one path: each
 * gives a config entity, compile() prepares it and install() swaps it in as a whole. Lookups take
 * the current snapshot and walk it in order, so a swap does not disturb one already running. Rules
 * have to be loaded or installed before a lookup can match.
 */
#include "app/CommonService/VmpNetWorkServiceCache.h"

#include "app/CommonService/VMBaseRequestEntity.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpHttpRequest.h"
#include "foundation/VmSettings.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/PropertyList.h"

namespace {

std::mutex& netWorkServiceCacheInstanceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<VmpNetWorkServiceCache>& netWorkServiceCacheInstanceSlot() {
  static std::shared_ptr<VmpNetWorkServiceCache> slot;
  return slot;
}

// Patterns come from outside; an expression the engine refuses matches nothing.
std::optional<std::regex> compilePattern(const std::string& pattern) {
  try {
    return std::regex(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

} // namespace

std::shared_ptr<VmpNetWorkServiceCache> VmpNetWorkServiceCache::sharedInstance() {
  std::lock_guard lock(netWorkServiceCacheInstanceMutex());
  auto& slot = netWorkServiceCacheInstanceSlot();
  // The constructor is private, which rules out std::make_shared here.
  if (!slot) slot.reset(new VmpNetWorkServiceCache());
  return slot;
}

// Drops only the slot's reference: holders keep their object alive, and the next sharedInstance()
// call builds a new one with no rules.
void VmpNetWorkServiceCache::releaseInstance() {
  std::lock_guard lock(netWorkServiceCacheInstanceMutex());
  netWorkServiceCacheInstanceSlot().reset();
}

VmpNetWorkServiceCache::VmpNetWorkServiceCache()
    : m_serialDQ(platform::dispatch::create_serial_queue("VmpNetWorkServiceCache serialDQ")) {}

std::string VmpNetWorkServiceCache::rulesUrl() {
  std::string url = VM::setting_string("api_cache_rules_url");
  if (url.empty()) url = VmpNetworkRequestMap::urlFor(VmpHostRole::kConfig, "/v5/config/cache");
  return url;
}

void VmpNetWorkServiceCache::loadCacheConfig() { loadLocalCacheConfig(rulesUrl()); }

void VmpNetWorkServiceCache::loadLocalCacheConfig(const std::string& url) {
  // The cast gives null when the file holds another entity type, and the resource file is then
  // tried.
  auto stored = std::dynamic_pointer_cast<VmpNetworkCacheConfigEntity>(readCacheWithFilePath(cachePathForUrl(url)));
  if (stored) {
    install(stored);
  } else if (auto path = pf::Bundle::main().path_for_resource(kResourceName, kResourceType)) {
    if (auto dict = pf::PropertyList::read_file(*path); dict && dict->if_dictionary()) {
      install(VmpNetworkCacheConfigEntity::fromRulesDictionary(*dict));
    }
  }
  // The queued task holds a weak pointer, so a released instance is not kept alive just for a
  // refresh that has not begun.
  std::weak_ptr<VmpNetWorkServiceCache> weak = std::static_pointer_cast<VmpNetWorkServiceCache>(shared_from_this());
  platform::dispatch::global_queue()->async([weak, url] {
    if (auto self = weak.lock()) self->getDataFromNet(url);
  });
}

bool VmpNetWorkServiceCache::getDataFromNet(const std::string& url) {
  const pf::Dictionary params{{"cl", VMBaseRequestEntity::kClientType}, {"ve", VMUtility_SystemInfo::appVersion()}};
  auto http = VmpHttpRequest::initWithStringUrl(VMUtility_UrlString::urlWithJointUrl(url, params));
  if (!http || !http->startSynchronous()) return false;
  const auto& receiver = http->receiver();
  const auto body = receiver ? receiver->responseString() : std::nullopt;
  if (!body) return false;
  const auto parsed = SafeParser::JSONObjectWithString(*body);
  if (!parsed || !parsed->if_dictionary()) return false;
  auto config = VmpNetworkCacheConfigEntity::fromRulesDictionary(*parsed);
  // Stored under the bare url, without the added parameters, because loadLocalCacheConfig() looks
  // the copy up by that same url.
  writeCacheWithEntity(*config, url);
  install(config);
  return true;
}

std::shared_ptr<const VmpNetWorkServiceCache::Rules>
VmpNetWorkServiceCache::compile(std::shared_ptr<const VmpNetworkCacheConfigEntity> config) {
  auto rules = std::make_shared<Rules>();
  if (config && config->rules) {
    for (const auto& entity : *config->rules) {
      if (!entity) continue;
      Rule rule;
      // A rule without a usable expression stays in the list, so indexes follow the config's
      // non-null entries; matchRule() passes over it.
      rule.pattern = entity->regular.value_or("");
      if (entity->regular) rule.regex = compilePattern(*entity->regular);
      // Text "1500" gives 1.5 seconds; missing or non-numeric text gives 0.
      rule.expireSeconds = pf::Value(entity->expireInMillis.value_or("")).to_double(0) / 1000.0;
      rules->rules.push_back(std::move(rule));
    }
  }
  rules->config = std::move(config);
  return rules;
}

void VmpNetWorkServiceCache::install(std::shared_ptr<const VmpNetworkCacheConfigEntity> config) {
  // Compiling comes before the queue and the lock, so readers wait only for the pointer
  // assignment.
  auto compiled = compile(std::move(config));
  m_serialDQ->sync([this, &compiled] {
    std::lock_guard lock(m_mutex);
    m_rules = compiled;
  });
}

// The pointer is copied under the lock and the matching runs outside it; the copy keeps that rule
// set alive after a newer one is installed.
std::shared_ptr<const VmpNetWorkServiceCache::Rules> VmpNetWorkServiceCache::downloadCacheConfig() const {
  std::lock_guard lock(m_mutex);
  return m_rules;
}

std::optional<double> VmpNetWorkServiceCache::matchRule(const std::string& url) const {
  const auto rules = downloadCacheConfig();
  if (!rules) return std::nullopt;
  return matchRule(*rules, url);
}

std::optional<double> VmpNetWorkServiceCache::matchRule(const Rules& rules, const std::string& url) {
  for (const auto& rule : rules.rules) {
    if (!rule.regex) continue;
    try {
      // A limit of 0 is still a match and ends the search; only nullopt means that no rule
      // applies.
      if (std::regex_match(url, *rule.regex)) return rule.expireSeconds;
    } catch (const std::regex_error&) {
      // Too complex for the engine on this URL: treat as no match.
    }
  }
  return std::nullopt;
}
