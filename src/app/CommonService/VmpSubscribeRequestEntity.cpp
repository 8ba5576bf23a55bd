/*
 * Maps the reply with recommended sites to a record whose texts are empty-text properties and
 * whose sites are nested entities.
 */
#include "app/CommonService/VmpSubscribeRequestEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpSubscribeRequestEntity::entityClass() {
  using T = VmpSubscribeRequestEntity;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpSubscribeRequestEntity", &VMEntityBase::entityClass(),
      {R::emptyText("location", &T::location), R::emptyText("total", &T::total),
       P::list<VmpSubscribeEntity>("sites", &T::sites), R::emptyText("ts", &T::ts)});
  return c;
}

void VmpSubscribeRequestEntity::decode(const pf::Dictionary& fields) {
  VMEntityBase::decode(fields);
  // Runs after the base decode and covers the properties the archive lacks, so a nil total returns
  // as "".
  vmDecodeMissingAsNil(*this, fields);
}
