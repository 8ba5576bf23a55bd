/*
 * Maps the reply with site classes to a list entity that holds one entity per class and the
 * selected class as text.
 */
#include "app/CommonService/VmpVideoSiteClassListDataEntity.h"

const VMEntityClass& VmpVideoSiteClassListEntity::entityClass() {
  using T = VmpVideoSiteClassListEntity;
  using P = VMProps<T>;
  // The JSON key "id" fills vid; name has no key of its own given, so it loads under its property
  // name.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpVideoSiteClassListEntity", &VMEntityBase::entityClass(),
                               {P::text("vid", &T::vid, "id"), P::text("name", &T::name)});
  return c;
}

const VMEntityClass& VmpVideoSiteClassListDataEntity::entityClass() {
  using T = VmpVideoSiteClassListDataEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpVideoSiteClassListDataEntity", &VMEntityBase::entityClass(),
                               {P::text("selected", &T::selected),
                                P::list<VmpVideoSiteClassListEntity>("classes", &T::classes)});
  return c;
}
