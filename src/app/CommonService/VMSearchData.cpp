/*
 * Describes a search-history entry as three text properties, so that it can be archived and read
 * back.
 */
#include "app/CommonService/VMSearchData.h"

const VMEntityClass& VMSearchData::entityClass() {
  using T = VMSearchData;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSearchData", &VMEntityBase::entityClass(),
      {P::text("type", &T::type), P::text("key", &T::key), P::text("addtime", &T::addtime)});
  return c;
}
