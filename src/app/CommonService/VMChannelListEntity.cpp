/*
 * Describes the channel list reply as one "channels" list of VMChannelListItemEntity, on top of
 * the base entity's description.
 */
#include "app/CommonService/VMChannelListEntity.h"

const VMEntityClass& VMChannelListEntity::entityClass() {
  using T = VMChannelListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMChannelListEntity", &VMEntityBase::entityClass(),
                               {P::list<VMChannelListItemEntity>("channels", &T::channels)});
  return c;
}
