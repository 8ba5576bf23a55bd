/*
 * Builds the property table of the aggregate listing's filters, a single list of the same sections
 * that a channel's filters use.
 */
#include "app/CommonService/VmpFilterAggregateEntity.h"

const VMEntityClass& VmpFilterAggregateEntity::entityClass() {
  using T = VmpFilterAggregateEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpFilterAggregateEntity", &VMEntityBase::entityClass(),
                               {P::list<VmpFilteListEntity>("filters", &T::filters)});
  return c;
}
