/*
 * Builds, once on first use, the table that reads "total" as text and "medias" as a list of media
 * item entities.
 */
#include "app/CommonService/VMTemplateMediaPageAllListEntity.h"

const VMEntityClass& VMTemplateMediaPageAllListEntity::entityClass() {
  using T = VMTemplateMediaPageAllListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMTemplateMediaPageAllListEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpMediaItemEntity>("medias", &T::medias)});
  return c;
}
