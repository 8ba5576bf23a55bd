/*
 * Describes the top level of the home page reply: three lists, each naming the class that its
 * elements are built from, and one text, under keys equal to the member names.
 */
#include "app/CommonService/VMHomePageEntity.h"

const VMEntityClass& VMHomePageEntity::entityClass() {
  using T = VMHomePageEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMHomePageEntity", &VMEntityBase::entityClass(),
                               {P::list<VMHomePageFocusEntity>("focus", &T::focus),
                                P::list<VMHomePageBlockEntity>("blocks", &T::blocks),
                                P::list<VMHomePageHotEntity>("hotapp_list", &T::hotapp_list),
                                P::text("hotapp_url", &T::hotapp_url)});
  return c;
}
