/*
 * Maps "total" to a text and "sites" to a list of VmpSubscribeEntity, in a description built on
 * first use.
 */
#include "app/CommonService/VmpEntityMediaSiteList.h"

const VMEntityClass& VmpEntityMediaSiteList::entityClass() {
  using T = VmpEntityMediaSiteList;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityMediaSiteList", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpSubscribeEntity>("sites", &T::sites)});
  return c;
}
