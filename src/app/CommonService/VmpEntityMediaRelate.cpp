/*
 * Describes one related media and the reply that lists them. The reply's "medias" entry names
 * VmpRelateMedia as its element type, so each object in that array loads through the first
 * description.
 */
#include "app/CommonService/VmpEntityMediaRelate.h"

const VMEntityClass& VmpRelateMedia::entityClass() {
  using T = VmpRelateMedia;
  using P = VMProps<T>;
  // Only two keys differ from their fields, "id" for mediaId and "release" for releaseDate. The
  // rest load under the field's name, so renaming such a field means keeping its old key text.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpRelateMedia", &VMEntityBase::entityClass(),
      {P::text("mediaId", &T::mediaId, "id"), P::text("name", &T::name),
       P::text("still", &T::still), P::text("poster", &T::poster),
       P::text("releaseDate", &T::releaseDate, "release"), P::text("score", &T::score),
       P::text("director", &T::director), P::text("actor", &T::actor),
       P::text("category", &T::category), P::text("area", &T::area), P::text("aword", &T::aword),
       P::text("update", &T::update)});
  return c;
}

const VMEntityClass& VmpEntityMediaRelate::entityClass() {
  using T = VmpEntityMediaRelate;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpEntityMediaRelate", &VMEntityBase::entityClass(),
                               {P::text("media", &T::media), P::text("total", &T::total),
                                P::list<VmpRelateMedia>("medias", &T::medias)});
  return c;
}
