/*
 * Builds the property table of the related-videos reply: a total kept as text and a list of video
 * entities.
 */
#include "app/CommonService/VmpEntityVideoRelates.h"

const VMEntityClass& VmpEntityVideoRelates::entityClass() {
  using T = VmpEntityVideoRelates;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityVideoRelates", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpEntityRelateVideo>("videos", &T::videos)});
  return c;
}
