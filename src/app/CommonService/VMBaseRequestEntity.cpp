/*
 * Builds a request record from optional query and POST dictionaries, letting the presence of POST
 * fields decide the method.
 */
#include "app/CommonService/VMBaseRequestEntity.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpClientConfigManager.h"

std::shared_ptr<VMBaseRequestEntity> VMBaseRequestEntity::initWithParaments(const std::optional<pf::Dictionary>& query,
                                                                            const std::optional<pf::Dictionary>& post) {
  auto entity = std::make_shared<VMBaseRequestEntity>();
  if (query) {
    for (const auto& [k, v] : *query) entity->requestParams[k] = v;
  }
  if (post && !post->empty()) {
    for (const auto& [k, v] : *post) entity->postParams[k] = v;
    entity->requestMethod = kMethodPost;
  }
  // Must follow the method choice above: an empty POST dictionary leaves the default GET, so the
  // common parameters then land in the query and postParams stays empty.
  loadCommonParams(entity->requestMethod == kMethodPost ? entity->postParams : entity->requestParams);
  return entity;
}

void VMBaseRequestEntity::loadCommonParams(pf::Dictionary& params) {
  params["cl"] = kClientType;
  params["ve"] = VMUtility_SystemInfo::appVersion();
  params["si"] = 0;
  params["uc"] = VmpClientConfigManager::sharedInstance()->userLocate();
}
