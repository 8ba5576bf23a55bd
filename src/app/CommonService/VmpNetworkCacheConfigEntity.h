#pragma once
// The HTTP-cache rules as entities: one rule (a regular expression that must
// match a whole request URL, and its freshness limit in milliseconds as
// decimal text) and the ordered rule set (the first matching rule decides).
// Filled from the rules file's "rules" array, whose elements name the
// expression "pattern"; archived as the stored copy of the last refresh.

#include "app/Utility/VMEntityBase.h"

class VmpNetworkCacheConfigPatternEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpNetworkCacheConfigPatternEntity)
  std::optional<std::string> regular;        // JSON "pattern"
  std::optional<std::string> expireInMillis; // a number arrives as its text
};

class VmpNetworkCacheConfigEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpNetworkCacheConfigEntity)
  VMEntityList<VmpNetworkCacheConfigPatternEntity> rules;

  // A rule set from a rules dictionary {"rules": [{"pattern", "expireInMillis"}...]};
  // a missing or malformed "rules" gives a set without rules.
  static std::shared_ptr<VmpNetworkCacheConfigEntity> fromRulesDictionary(const pf::Value& dict);
};
