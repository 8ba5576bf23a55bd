/*
 * Maps a reply with a list of sites to a record that reuses VmpSubscribeEntity for its items.
 */
#include "app/CommonService/VmpVideoSiteListEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpVideoSiteListEntity::entityClass() {
  using T = VmpVideoSiteListEntity;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpVideoSiteListEntity", &VMEntityBase::entityClass(),
      {R::emptyText("total", &T::total), P::list<VmpSubscribeEntity>("sites", &T::sites),
       R::emptyText("ts", &T::ts)});
  return c;
}

void VmpVideoSiteListEntity::decode(const pf::Dictionary& fields) {
  VMEntityBase::decode(fields);
  // Covers the list's own texts, total and ts; each site does the same in its own decode.
  vmDecodeMissingAsNil(*this, fields);
}
