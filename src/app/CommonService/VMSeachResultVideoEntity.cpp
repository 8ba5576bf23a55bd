/*
 * Builds the descriptions for short-video results, with the list in the outer one creating an item
 * entity for each element of "videos".
 */
#include "app/CommonService/VMSeachResultVideoEntity.h"

const VMEntityClass& VMSeachResultVideoItemEntity::entityClass() {
  using T = VMSeachResultVideoItemEntity;
  using P = VMProps<T>;
  // Only the keys listed here are loaded, which is why "mpurls" leaves no trace. Either "publish"
  // or "release" fills publish, and a numeric vv of 8 becomes "8".
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSeachResultVideoItemEntity", &VMEntityBase::entityClass(),
      {P::text("id", &T::id), P::text("name", &T::name), P::text("poster", &T::poster),
       P::text("still", &T::still), P::text("duration", &T::duration), P::text("aword", &T::aword),
       P::text("publish", &T::publish, "release"), P::text("vv", &T::vv),
       P::text("itemTemplate", &T::itemTemplate)});
  return c;
}

const VMEntityClass& VMSeachResultVideoEntity::entityClass() {
  using T = VMSeachResultVideoEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSeachResultVideoEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VMSeachResultVideoItemEntity>("videos", &T::videos)});
  return c;
}
