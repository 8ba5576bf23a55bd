/*
 * Holds the field tables of the guide's day list and of a single day. The list's table names the
 * day class as its element type, so each object in "weeks" becomes a VmpLiveWeekEntity.
 */
#include "app/CommonService/VmpLiveWeekListEntity.h"

const VMEntityClass& VmpLiveWeekEntity::entityClass() {
  using T = VmpLiveWeekEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpLiveWeekEntity", &VMEntityBase::entityClass(),
                               {P::text("name", &T::name), P::text("code", &T::code)});
  return c;
}

const VMEntityClass& VmpLiveWeekListEntity::entityClass() {
  using T = VmpLiveWeekListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLiveWeekListEntity", &VMEntityBase::entityClass(),
      {P::text("selected", &T::selected), P::list<VmpLiveWeekEntity>("weeks", &T::weeks)});
  return c;
}
