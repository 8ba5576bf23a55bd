/*
 * Describes a page of personal recommendations to the entity loader. The page's property table
 * names the item class for its list, so one load of the page also makes its items.
 */
#include "app/CommonService/VmpPersonalEntity.h"

const VMEntityClass& VmpPersonalContentEntity::entityClass() {
  using T = VmpPersonalContentEntity;
  using P = VMProps<T>;
  // Built once, on first use. The third argument gives the reply's name where it differs from the
  // member's: "template" is a C++ keyword and cannot name a member.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpPersonalContentEntity", &VMEntityBase::entityClass(),
      {P::text("mid", &T::mid), P::text("itemTemplate", &T::itemTemplate, "template"),
       P::text("name", &T::name), P::text("aword", &T::aword), P::text("poster", &T::poster),
       P::text("still", &T::still), P::text("update", &T::update),
       P::text("duration", &T::duration), P::text("uptime", &T::uptime), P::text("vv", &T::vv), P::text("url", &T::url)});
  return c;
}

const VMEntityClass& VmpPersonalEntity::entityClass() {
  using T = VmpPersonalEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpPersonalEntity", &VMEntityBase::entityClass(),
                               {P::list<VmpPersonalContentEntity>("contents", &T::contents)});
  return c;
}
