/*
 * Describes a site record to the entity base by a table of named properties, which loading and
 * archiving work from.
 */
#include "app/CommonService/VmpSubscribeEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpSubscribeEntity::entityClass() {
  using T = VmpSubscribeEntity;
  using R = VmpEntityRules<T>;
  // Built once, on the first call. The third argument names the JSON key where it differs: "id"
  // fills sid.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpSubscribeEntity", &VMEntityBase::entityClass(),
      {R::emptyText("sid", &T::sid, "id"), R::emptyText("name", &T::name),
       R::emptyText("icon", &T::icon), R::emptyText("background1", &T::background1),
       R::emptyText("background2", &T::background2), R::emptyText("aword", &T::aword),
       R::emptyText("subscribe_num", &T::subscribe_num),
       R::emptyText("create_time", &T::create_time), R::emptyText("update_time", &T::update_time)});
  return c;
}

void VmpSubscribeEntity::decode(const pf::Dictionary& fields) {
  VMEntityBase::decode(fields);
  // Gives nil to the setters of absent properties, so an icon that was nil returns as "".
  vmDecodeMissingAsNil(*this, fields);
}
