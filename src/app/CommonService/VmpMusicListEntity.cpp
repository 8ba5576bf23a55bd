/*
 * Describes a page of songs: the page entity has two text fields and a list whose elements follow
 * the song entity's own description.
 */
#include "app/CommonService/VmpMusicListEntity.h"

const VMEntityClass& VmpMusicItemEntity::entityClass() {
  using T = VmpMusicItemEntity;
  using P = VMProps<T>;
  // No entry passes a second name: the keys are spelled as the members are.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMusicItemEntity", &VMEntityBase::entityClass(),
      {P::text("videoid", &T::videoid), P::text("vname", &T::vname), P::text("mname", &T::mname),
       P::text("picture", &T::picture), P::text("purl", &T::purl), P::text("mpurl", &T::mpurl),
       P::text("timelength", &T::timelength)});
  return c;
}

const VMEntityClass& VmpMusicListEntity::entityClass() {
  using T = VmpMusicListEntity;
  using P = VMProps<T>;
  // num and pagenum are text, so arithmetic on them needs a conversion first.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpMusicListEntity", &VMEntityBase::entityClass(),
                               {P::text("num", &T::num), P::text("pagenum", &T::pagenum),
                                P::list<VmpMusicItemEntity>("list", &T::list)});
  return c;
}
