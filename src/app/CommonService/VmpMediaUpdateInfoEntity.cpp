/*
 * Describes the update reply as two nested classes: the answer holds a time stamp and a list of
 * per-media items, whose fields are all text.
 */
#include "app/CommonService/VmpMediaUpdateInfoEntity.h"

const VMEntityClass& VmpMediaUpdateInfoItemEntity::entityClass() {
  using T = VmpMediaUpdateInfoItemEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMediaUpdateInfoItemEntity", &VMEntityBase::entityClass(),
      {P::text("mid", &T::mid, "id"), P::text("name", &T::name), P::text("uptime", &T::uptime),
       P::text("update", &T::update), P::text("isend", &T::isend)});
  return c;
}

const VMEntityClass& VmpMediaUpdateInfoEntity::entityClass() {
  using T = VmpMediaUpdateInfoEntity;
  using P = VMProps<T>;
  // The list names its element type, so medias holds item entities rather than raw values.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMediaUpdateInfoEntity", &VMEntityBase::entityClass(),
      {P::text("ts", &T::ts), P::list<VmpMediaUpdateInfoItemEntity>("medias", &T::medias)});
  return c;
}
