/*
 * Builds, once on first use, the table for a reply that has a "medias" list and, unlike its
 * sibling listings, no total.
 */
#include "app/CommonService/VMTemplateMediaPageRankListEntity.h"

const VMEntityClass& VMTemplateMediaPageRankListEntity::entityClass() {
  using T = VMTemplateMediaPageRankListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMTemplateMediaPageRankListEntity", &VMEntityBase::entityClass(),
                               {P::list<VmpMediaItemEntity>("medias", &T::medias)});
  return c;
}
