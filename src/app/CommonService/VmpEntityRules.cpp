/*
 * Sets entity properties through the setters in their class's rows, either one by name or every
 * settable one that a dictionary lacks.
 */
#include "app/CommonService/VmpEntityRules.h"

bool vmSetProperty(VMEntityBase& entity, std::string_view name, const pf::Value& value) {
  const VMProperty* p = entity.entityClassInfo().property(name);
  if (p == nullptr || !p->set) return false;
  p->set(entity, value);
  return true;
}

void vmDecodeMissingAsNil(VMEntityBase& entity, const pf::Dictionary& fields) {
  for (const VMProperty* p : entity.entityClassInfo().allProperties()) {
    // The lookup uses the property name, not its JSON key; a field that is present is left alone,
    // whatever its value.
    if (p->set && fields.find(p->name) == fields.end()) p->set(entity, pf::Value());
  }
}
