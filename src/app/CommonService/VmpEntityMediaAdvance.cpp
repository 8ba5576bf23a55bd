/*
 * Maps the reply's "media" to a text and its "videos" to a list of VmpEntityRelateVideo, in a
 * description built once.
 */
#include "app/CommonService/VmpEntityMediaAdvance.h"

const VMEntityClass& VmpEntityMediaAdvance::entityClass() {
  using T = VmpEntityMediaAdvance;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityMediaAdvance", &VMEntityBase::entityClass(),
      {P::text("media", &T::media), P::list<VmpEntityRelateVideo>("videos", &T::videos)});
  return c;
}
