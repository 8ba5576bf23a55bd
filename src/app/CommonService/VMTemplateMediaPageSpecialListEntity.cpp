/*
 * Builds, once on first use, the table for a listing whose items arrive under "topics" rather than
 * "medias", with "total" beside them.
 */
#include "app/CommonService/VMTemplateMediaPageSpecialListEntity.h"

const VMEntityClass& VMTemplateMediaPageSpecialListEntity::entityClass() {
  using T = VMTemplateMediaPageSpecialListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMTemplateMediaPageSpecialListEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpMediaItemEntity>("topics", &T::topics)});
  return c;
}
