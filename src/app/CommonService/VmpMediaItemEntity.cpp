/*
 * Ties the members of a media item to their data keys through one shared class description, in
 * which every field is text, score, release date and duration included. Nothing is converted here,
 * so a caller that needs a number has to parse the text itself.
 */
#include "app/CommonService/VmpMediaItemEntity.h"

const VMEntityClass& VmpMediaItemEntity::entityClass() {
  using T = VmpMediaItemEntity;
  using P = VMProps<T>;
  // Built on the first call and shared by later ones; the language makes that build happen once
  // even with several threads. Only mid, releaseDate and itemTemplate carry a further name: "id",
  // "release" and "template".
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpMediaItemEntity", &VMEntityBase::entityClass(),
                               {P::text("mid", &T::mid, "id"),
                                P::text("name", &T::name),
                                P::text("still", &T::still),
                                P::text("poster", &T::poster),
                                P::text("releaseDate", &T::releaseDate, "release"),
                                P::text("score", &T::score),
                                P::text("director", &T::director),
                                P::text("actor", &T::actor),
                                P::text("category", &T::category),
                                P::text("area", &T::area),
                                P::text("aword", &T::aword),
                                P::text("vv", &T::vv),
                                P::text("trend", &T::trend),
                                P::text("update", &T::update),
                                P::text("duration", &T::duration),
                                P::text("itemTemplate", &T::itemTemplate, "template"),
                                P::text("share", &T::share),
                                P::text("brief", &T::brief),
                                P::text("focus", &T::focus),
                                P::text("url", &T::url)});
  return c;
}
