/*
 * Describes the two reply entities to the entity layer through tables tying property names to
 * member pointers. The status entity refers to the music item as its nested `channel`.
 */
#include "app/Utility/VmpAppVerifyInfo.h"

const VMEntityClass& VmpVerifyMusicItem::entityClass() {
  using T = VmpVerifyMusicItem;
  using P = VMProps<T>;
  // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe, so
  // the returned reference stays valid.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpVerifyMusicItem", &VMEntityBase::entityClass(),
      {P::text("name", &T::name), P::text("mid", &T::mid, "id"), P::text("icon1", &T::icon1),
       P::text("icon2", &T::icon2), P::text("icon3", &T::icon3), P::text("icon4", &T::icon4),
       P::text("data", &T::data)});
  return c;
}

const VMEntityClass& VmpAppVerifyInfo::entityClass() {
  using T = VmpAppVerifyInfo;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpAppVerifyInfo", &VMEntityBase::entityClass(),
                               {P::text("status", &T::status, "quillmoor"),
                                P::entity<VmpVerifyMusicItem>("channel", &T::channel)});
  return c;
}
