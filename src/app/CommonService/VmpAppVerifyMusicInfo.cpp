/*
 * Builds, once on first use, the table for the music item, where the reply's "id" goes to mid and
 * the other texts keep their names.
 */
#include "app/CommonService/VmpAppVerifyMusicInfo.h"

const VMEntityClass& VmpAppVerifyMusicInfo::entityClass() {
  using T = VmpAppVerifyMusicInfo;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpAppVerifyMusicInfo", &VMEntityBase::entityClass(),
      {P::text("name", &T::name), P::text("mid", &T::mid, "id"), P::text("icon1", &T::icon1),
       P::text("icon2", &T::icon2), P::text("icon3", &T::icon3), P::text("icon4", &T::icon4),
       P::text("data", &T::data)});
  return c;
}
