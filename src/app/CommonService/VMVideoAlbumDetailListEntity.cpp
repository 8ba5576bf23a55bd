/*
 * Builds, once on first use, the table for an album page: the reply's "id" goes to vid, the other
 * texts keep their names, and "videos" loads as a list of media item entities.
 */
#include "app/CommonService/VMVideoAlbumDetailListEntity.h"

const VMEntityClass& VMVideoAlbumDetailListEntity::entityClass() {
  using T = VMVideoAlbumDetailListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMVideoAlbumDetailListEntity", &VMEntityBase::entityClass(),
      {P::text("vid", &T::vid, "id"), P::text("name", &T::name), P::text("focus", &T::focus),
       P::text("still", &T::still), P::text("poster", &T::poster), P::text("aword", &T::aword),
       P::text("brief", &T::brief), P::text("total", &T::total),
       P::list<VmpMediaItemEntity>("videos", &T::videos)});
  return c;
}
