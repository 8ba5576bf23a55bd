/*
 * Maps a home page banner's reply keys to its members, with "template" filling focusTemplate. The
 * member video is left out of the table on purpose: the home page sets it, not a reply.
 */
#include "app/CommonService/VMHomePageFocusEntity.h"

const VMEntityClass& VMHomePageFocusEntity::entityClass() {
  using T = VMHomePageFocusEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMHomePageFocusEntity", &VMEntityBase::entityClass(),
      {P::text("mid", &T::mid), P::text("focusTemplate", &T::focusTemplate, "template"),
       P::text("url", &T::url), P::text("aword", &T::aword), P::text("name", &T::name),
       P::text("update", &T::update), P::text("focus", &T::focus), P::text("banner", &T::banner),
       P::scalar("isAd", &T::isAd)});
  return c;
}
