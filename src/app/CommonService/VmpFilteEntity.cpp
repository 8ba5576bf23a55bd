/*
 * Builds the property table of a channel's filters: "orders" is one nested section, while
 * "filters" is a list of the same section type.
 */
#include "app/CommonService/VmpFilteEntity.h"

const VMEntityClass& VmpFilteEntity::entityClass() {
  using T = VmpFilteEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpFilteEntity", &VMEntityBase::entityClass(),
      {P::text("channel", &T::channel), P::entity<VmpFilteListEntity>("orders", &T::orders),
       P::list<VmpFilteListEntity>("filters", &T::filters)});
  return c;
}
