/*
 * Builds the property tables of a filter section and of its options. The section's table names the
 * option class as its list element, so loading a section also makes an entity for each option.
 */
#include "app/CommonService/VmpFilteListEntity.h"

const VMEntityClass& VmpFilteItemEntity::entityClass() {
  using T = VmpFilteItemEntity;
  using P = VMProps<T>;
  // The JSON key "id" fills optionId; name is read under its own name.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpFilteItemEntity", &VMEntityBase::entityClass(),
      {P::text("optionId", &T::optionId, "id"), P::text("name", &T::name)});
  return c;
}

const VMEntityClass& VmpFilteListEntity::entityClass() {
  using T = VmpFilteListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpFilteListEntity", &VMEntityBase::entityClass(),
      {P::text("code", &T::code), P::text("name", &T::name), P::text("selected", &T::selected),
       P::list<VmpFilteItemEntity>("options", &T::options)});
  return c;
}
