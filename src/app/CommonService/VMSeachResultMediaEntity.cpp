/*
 * Builds the descriptions by which a search reply is loaded: each ties reply keys to members, and
 * the outer one names the item class used for its list.
 */
#include "app/CommonService/VMSeachResultMediaEntity.h"

const VMEntityClass& VMSearchResultMediaItemEntity::entityClass() {
  using T = VMSearchResultMediaItemEntity;
  using P = VMProps<T>;
  // Built once, on the first call; the language makes concurrent first callers wait. "release" is
  // a second key for publish, so {"release": "2014"} loads as publish "2014".
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSearchResultMediaItemEntity", &VMEntityBase::entityClass(),
      {P::text("id", &T::id), P::text("name", &T::name), P::text("still", &T::still),
       P::text("poster", &T::poster), P::text("publish", &T::publish, "release"),
       P::text("score", &T::score), P::text("director", &T::director), P::text("actor", &T::actor),
       P::text("category", &T::category), P::text("area", &T::area), P::text("aword", &T::aword),
       P::text("update", &T::update)});
  return c;
}

const VMEntityClass& VMSeachResultMediaEntity::entityClass() {
  using T = VMSeachResultMediaEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSeachResultMediaEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VMSearchResultMediaItemEntity>("medias", &T::medias)});
  return c;
}
