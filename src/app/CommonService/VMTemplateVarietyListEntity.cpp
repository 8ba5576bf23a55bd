/*
 * Builds, once on first use, the table that maps "total" to text and "medias" to a list of media
 * item entities.
 */
#include "app/CommonService/VMTemplateVarietyListEntity.h"

const VMEntityClass& VMTemplateVarietyListEntity::entityClass() {
  using T = VMTemplateVarietyListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMTemplateVarietyListEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpMediaItemEntity>("medias", &T::medias)});
  return c;
}
