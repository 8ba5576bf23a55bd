/*
 * Runs the registration calls once per process: entityClass() is called for its effect, so its
 * result is discarded, and a concurrent caller of registerAll() waits until the first has
 * finished.
 */
#include "app/CommonService/VmpEntityCatalogue.h"

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpNetworkCacheConfigEntity.h"
#include "app/CommonService/VmpReplyEntityCatalogue.h"

#include <mutex>

void VmpEntityCatalogue::registerAll() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)VMEntityBase::entityClass();
    (void)VmpNetworkCacheConfigPatternEntity::entityClass();
    (void)VmpNetworkCacheConfigEntity::entityClass();
    VmpReplyEntityCatalogue::registerAll();
  });
}
