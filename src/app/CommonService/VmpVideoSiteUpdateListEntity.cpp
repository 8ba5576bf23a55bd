/*
 * Maps the update notes of sites to a list entity with one nested entity per site.
 */
#include "app/CommonService/VmpVideoSiteUpdateListEntity.h"

const VMEntityClass& VmpVideoSiteUpdateEntity::entityClass() {
  using T = VmpVideoSiteUpdateEntity;
  using P = VMProps<T>;
  // These are plain text properties and the class has no decode of its own, unlike the site
  // records with empty-text setters.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpVideoSiteUpdateEntity", &VMEntityBase::entityClass(),
                               {P::text("vid", &T::vid, "id"), P::text("name", &T::name),
                                P::text("upinfo", &T::upinfo), P::text("uptime", &T::uptime)});
  return c;
}

const VMEntityClass& VmpVideoSiteUpdateListEntity::entityClass() {
  using T = VmpVideoSiteUpdateListEntity;
  using P = VMProps<T>;
  // The class given to P::list decides which property table each element of "sites" is read with.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpVideoSiteUpdateListEntity", &VMEntityBase::entityClass(),
      {P::text("ts", &T::ts), P::list<VmpVideoSiteUpdateEntity>("sites", &T::sites)});
  return c;
}
