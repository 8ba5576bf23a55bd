/*
 * Maps the hot-app reply, a url and a list of apps, onto two entities. The outer table names the
 * item class for "hotapps", so loading the outer entity builds the items too; keys and member
 * names are the same throughout.
 */
#include "app/CommonService/VMHomePageHotEntity.h"

const VMEntityClass& VmpHomePageHotItemEntity::entityClass() {
  using T = VmpHomePageHotItemEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpHomePageHotItemEntity", &VMEntityBase::entityClass(),
                               {P::text("report", &T::report), P::text("link", &T::link),
                                P::text("name", &T::name), P::text("icon", &T::icon)});
  return c;
}

const VMEntityClass& VMHomePageHotEntity::entityClass() {
  using T = VMHomePageHotEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMHomePageHotEntity", &VMEntityBase::entityClass(),
      {P::text("url", &T::url), P::list<VmpHomePageHotItemEntity>("hotapps", &T::hotapps)});
  return c;
}
