/*
 * Maps the sub-channels of a site to a list entity and its item entities.
 */
#include "app/CommonService/VmpVideoSiteSubChannelListEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpVideoSiteSubChannelEntity::entityClass() {
  using T = VmpVideoSiteSubChannelEntity;
  using R = VmpEntityRules<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpVideoSiteSubChannelEntity", &VMEntityBase::entityClass(),
      {R::emptyText("vid", &T::vid, "id"), R::emptyText("name", &T::name)});
  return c;
}

const VMEntityClass& VmpVideoSiteSubChannelListEntity::entityClass() {
  using T = VmpVideoSiteSubChannelListEntity;
  using P = VMProps<T>;
  // The list has no text property and no decode of its own; only the items need the empty-text
  // restore.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpVideoSiteSubChannelListEntity", &VMEntityBase::entityClass(),
                               {P::list<VmpVideoSiteSubChannelEntity>("channels", &T::channels)});
  return c;
}

void VmpVideoSiteSubChannelEntity::decode(const pf::Dictionary& fields) {
  VMEntityBase::decode(fields);
  // An item archived with a nil name comes back with "" because nil passes through the setter
  // here.
  vmDecodeMissingAsNil(*this, fields);
}
