/*
 * Builds, once on first use, the table for a listing whose items arrive under "videos", with
 * "total" kept as text.
 */
#include "app/CommonService/VMTemplateVideoListEntity.h"

const VMEntityClass& VMTemplateVideoListEntity::entityClass() {
  using T = VMTemplateVideoListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMTemplateVideoListEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpMediaItemEntity>("videos", &T::videos)});
  return c;
}
