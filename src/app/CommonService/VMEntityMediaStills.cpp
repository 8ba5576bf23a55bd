/*
 * Maps a page of stills to entities: the wrapper takes two counts and a list, and each element
 * supplies the addresses of one picture in four forms.
 */
#include "app/CommonService/VMEntityMediaStills.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VMEntityMediaStill::entityClass() {
  using T = VMEntityMediaStill;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityMediaStill", &VMEntityBase::entityClass(),
                               {P::text("cutPicUrl", &T::cutPicUrl, "cut_pic"),
                                P::text("largePicUrl", &T::largePicUrl, "large_pic"),
                                P::text("middlePicUrl", &T::middlePicUrl, "middle_pic"),
                                P::text("smallPicUrl", &T::smallPicUrl, "small_pic")});
  return c;
}

const VMEntityClass& VMEntityMediaStills::entityClass() {
  using T = VMEntityMediaStills;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // The pictures arrive under "content". The counts are text rows, so code that calculates with
  // stillsNum or stillsPageNum has to convert them first and allow for nil.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaStills", &VMEntityBase::entityClass(),
      {P::text("stillsNum", &T::stillsNum, "num"),
       P::text("stillsPageNum", &T::stillsPageNum, "pagenum"),
       R::strictList<VMEntityMediaStill>("stillsList", &T::stillsList, "content")});
  return c;
}
