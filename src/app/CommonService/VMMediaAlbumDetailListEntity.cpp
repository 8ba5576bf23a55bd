/*
 * Maps an album page to its members, with "id" filling sid. The items under "medias" are built as
 * VmpMediaItemEntity; total is kept as text, so paging code has to convert it.
 */
#include "app/CommonService/VMMediaAlbumDetailListEntity.h"

const VMEntityClass& VMMediaAlbumDetailListEntity::entityClass() {
  using T = VMMediaAlbumDetailListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMMediaAlbumDetailListEntity", &VMEntityBase::entityClass(),
      {P::text("sid", &T::sid, "id"), P::text("name", &T::name), P::text("focus", &T::focus),
       P::text("still", &T::still), P::text("poster", &T::poster), P::text("aword", &T::aword),
       P::text("brief", &T::brief), P::text("total", &T::total),
       P::list<VmpMediaItemEntity>("medias", &T::medias)});
  return c;
}
