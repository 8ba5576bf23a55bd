/*
 * Builds, once on first use, the table that ties the reply's "keys" array to the field of that
 * name.
 */
#include "app/CommonService/VMSearchTapsEntity.h"

const VMEntityClass& VMSearchTapsEntity::entityClass() {
  using T = VMSearchTapsEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSearchTapsEntity", &VMEntityBase::entityClass(), {P::array("keys", &T::keys)});
  return c;
}
