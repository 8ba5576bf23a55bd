/*
 * Maps the videos of a site to a list entity and its item entities, both with empty-text
 * properties and both with a decode that restores absent ones.
 */
#include "app/CommonService/VmpVideoSiteVideoListEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpVideoSiteVideoEntity::entityClass() {
  using T = VmpVideoSiteVideoEntity;
  using R = VmpEntityRules<T>;
  // The JSON keys "id" and "template" fill vid and vtemplate; the latter cannot be called
  // template, a C++ keyword.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpVideoSiteVideoEntity", &VMEntityBase::entityClass(),
      {R::emptyText("vid", &T::vid, "id"), R::emptyText("name", &T::name),
       R::emptyText("vtemplate", &T::vtemplate, "template"), R::emptyText("still", &T::still),
       R::emptyText("poster", &T::poster), R::emptyText("vv", &T::vv),
       R::emptyText("uptime", &T::uptime)});
  return c;
}

const VMEntityClass& VmpVideoSiteVideoListEntity::entityClass() {
  using T = VmpVideoSiteVideoListEntity;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpVideoSiteVideoListEntity", &VMEntityBase::entityClass(),
      {R::emptyText("total", &T::total), P::list<VmpVideoSiteVideoEntity>("infos", &T::infos)});
  return c;
}

void VmpVideoSiteVideoEntity::decode(const pf::Dictionary& fields) {
  VMEntityBase::decode(fields);
  // A video loaded without "still" holds nil there, and "" once it has been through an archive.
  vmDecodeMissingAsNil(*this, fields);
}

void VmpVideoSiteVideoListEntity::decode(const pf::Dictionary& fields) {
  VMEntityBase::decode(fields);
  // Needed here as well for total, since the decode of the items covers their own properties
  // alone.
  vmDecodeMissingAsNil(*this, fields);
}
