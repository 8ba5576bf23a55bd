/*
 * Builds the property tables of a live channel, a focus banner and the reply that lists both. The
 * reply's table names the other two classes as list elements, so one load of the reply fills both
 * lists with entities.
 */
#include "app/CommonService/VmpLiveListEntity.h"

const VMEntityClass& VmpLiveEntity::entityClass() {
  using T = VmpLiveEntity;
  using P = VMProps<T>;
  // Two keys are renamed: {"id": 5, "template": "lplay"} gives mid "5" and mtemplate "lplay".
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLiveEntity", &VMEntityBase::entityClass(),
      {P::text("mid", &T::mid, "id"), P::text("name", &T::name), P::text("still", &T::still),
       P::text("playing", &T::playing), P::text("next", &T::next),
       P::text("mtemplate", &T::mtemplate, "template"), P::text("url", &T::url)});
  return c;
}

const VMEntityClass& VmpLiveFocusEntity::entityClass() {
  using T = VmpLiveFocusEntity;
  using P = VMProps<T>;
  // The "id" and "template" renames are repeated here because the banner's parent is the plain
  // base, not the channel class.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLiveFocusEntity", &VMEntityBase::entityClass(),
      {P::text("mid", &T::mid, "id"), P::text("name", &T::name),
       P::text("live_name", &T::live_name), P::text("focus", &T::focus),
       P::text("aword", &T::aword), P::text("mtemplate", &T::mtemplate, "template"),
       P::text("url", &T::url)});
  return c;
}

const VMEntityClass& VmpLiveListEntity::entityClass() {
  using T = VmpLiveListEntity;
  using P = VMProps<T>;
  // This "focus" is a list of banners, whereas the "focus" inside a banner is a text.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpLiveListEntity", &VMEntityBase::entityClass(),
                               {P::list<VmpLiveEntity>("lives", &T::lives),
                                P::list<VmpLiveFocusEntity>("focus", &T::focus)});
  return c;
}
