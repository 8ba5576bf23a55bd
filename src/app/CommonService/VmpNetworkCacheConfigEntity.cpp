/*
 * Describes the cache rules to the entity loader and builds a rule set from a parsed dictionary.
 * Each class has one property table, and the rule set's table names the rule class as its element
 * type.
 */
#include "app/CommonService/VmpNetworkCacheConfigEntity.h"

const VMEntityClass& VmpNetworkCacheConfigPatternEntity::entityClass() {
  using T = VmpNetworkCacheConfigPatternEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpNetworkCacheConfigPatternEntity", &VMEntityBase::entityClass(),
      {P::text("regular", &T::regular, "pattern"), P::text("expireInMillis", &T::expireInMillis)});
  return c;
}

const VMEntityClass& VmpNetworkCacheConfigEntity::entityClass() {
  using T = VmpNetworkCacheConfigEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpNetworkCacheConfigEntity", &VMEntityBase::entityClass(),
      {P::list<VmpNetworkCacheConfigPatternEntity>("rules", &T::rules)});
  return c;
}

std::shared_ptr<VmpNetworkCacheConfigEntity> VmpNetworkCacheConfigEntity::fromRulesDictionary(const pf::Value& dict) {
  auto config = std::make_shared<VmpNetworkCacheConfigEntity>();
  // Set before the early return, so a caller gets an empty list, not an absent one.
  config->rules = std::vector<std::shared_ptr<VmpNetworkCacheConfigPatternEntity>>{};
  const auto* rules = dict["rules"].if_array();
  if (rules == nullptr) return config;
  for (const auto& rule : *rules) {
    auto pattern = std::make_shared<VmpNetworkCacheConfigPatternEntity>();
    // An element that is not a dictionary is loaded from nil, not skipped, so the rule at index 2
    // stays at index 2 even when element 1 is malformed.
    pattern->loadFromDic(rule.if_dictionary() ? rule : pf::Value());
    config->rules->push_back(std::move(pattern));
  }
  return config;
}
