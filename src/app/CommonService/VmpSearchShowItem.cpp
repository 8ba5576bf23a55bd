/*
 * Describes the item to the entity code once, on first use: each key text is paired with its
 * member, and VMEntityBase's description is passed as the parent.
 */
#include "app/CommonService/VmpSearchShowItem.h"

const VMEntityClass& VmpSearchShowItem::entityClass() {
  using T = VmpSearchShowItem;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpSearchShowItem", &VMEntityBase::entityClass(),
      {P::text("type", &T::type), P::text("key", &T::key), P::text("countries", &T::countries),
       P::text("categories", &T::categories), P::text("r_time", &T::r_time),
       P::text("media_number", &T::media_number), P::scalar("isHistory", &T::isHistory)});
  return c;
}
