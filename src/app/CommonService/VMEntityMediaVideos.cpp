/*
 * Maps the older snake-case video reply onto a page entity and the videos in its list. Each
 * entityClass() builds its property table on the first call and returns that same object
 * afterwards, so pointers to it stay valid while the program runs.
 */
#include "app/CommonService/VMEntityMediaVideos.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VMEntityMediaVideo::entityClass() {
  using T = VMEntityMediaVideo;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaVideo", &VMEntityBase::entityClass(),
      {P::text("video_id", &T::video_id), P::text("video_type", &T::video_type),
       P::text("coverpic_url_c", &T::coverpic_url_c), P::text("video_name", &T::video_name),
       P::text("r_time", &T::r_time), P::text("timelen", &T::timelen),
       P::text("total_play_number", &T::total_play_number)});
  return c;
}

const VMEntityClass& VMEntityMediaVideos::entityClass() {
  using T = VMEntityMediaVideos;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // The total is mapped as text, like the video's own fields; the list takes the strict rule
  // instead of P::list.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityMediaVideos", &VMEntityBase::entityClass(),
                               {P::text("total_related_number", &T::total_related_number),
                                R::strictList<VMEntityMediaVideo>("list", &T::list)});
  return c;
}
