/*
 * Builds, once on first use, the table that loads "total" as text and each element of "medias" as
 * a media item entity.
 */
#include "app/CommonService/VMTemplateMediaPageRecomendListEntity.h"

const VMEntityClass& VMTemplateMediaPageRecomendListEntity::entityClass() {
  using T = VMTemplateMediaPageRecomendListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMTemplateMediaPageRecomendListEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpMediaItemEntity>("medias", &T::medias)});
  return c;
}
