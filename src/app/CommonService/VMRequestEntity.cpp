/*
 * Passes a response to its delegate, which the locked pointer keeps alive until RequestFinish
 * returns.
 */
#include "app/CommonService/VMRequestEntity.h"

void VMRequestEntity::requestReturn(const std::shared_ptr<VMResponseEntity>& response) const {
  if (auto delegate = requestDelegate.lock()) delegate->RequestFinish(response);
}
