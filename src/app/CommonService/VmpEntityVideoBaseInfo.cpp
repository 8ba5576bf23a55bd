/*
 * Builds the property tables of a short video and of its related-video subclass, which lists no
 * rows of its own and relies on its parent's.
 */
#include "app/CommonService/VmpEntityVideoBaseInfo.h"

const VMEntityClass& VmpEntityVideoBaseInfo::entityClass() {
  using T = VmpEntityVideoBaseInfo;
  using P = VMProps<T>;
  // Built on the first call and then kept. A third argument gives the JSON key where it differs
  // from the property name: "id" fills videoId.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityVideoBaseInfo", &VMEntityBase::entityClass(),
      {P::text("videoId", &T::videoId, "id"), P::text("name", &T::name),
       P::text("still", &T::still), P::text("poster", &T::poster), P::text("aword", &T::aword),
       P::text("vv", &T::vv), P::text("duration", &T::duration),
       P::text("releaseData", &T::releaseData, "release"), P::text("share", &T::share)});
  return c;
}

const VMEntityClass& VmpEntityRelateVideo::entityClass() {
  using T = VmpEntityRelateVideo;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpEntityRelateVideo", &VmpEntityVideoBaseInfo::entityClass(), {});
  return c;
}
