/*
 * Adds the profile's own fields to the description of VmpPlayableMediaProfile. The inherited
 * mediaId and channelId are listed again to tie them to the keys "id" and "cid"; without these
 * entries the reply's ids would rest on the parent's description alone.
 */
#include "app/CommonService/VmpEntityMediaProfile.h"

const VMEntityClass& VmpEntityMediaProfile::entityClass() {
  using T = VmpEntityMediaProfile;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityMediaProfile", &VmpPlayableMediaProfile::entityClass(),
      {P::text("mediaId", &T::mediaId, "id"), P::text("channelId", &T::channelId, "cid"),
       P::text("releaseDate", &T::releaseDate, "release"), P::text("score", &T::score),
       P::text("director", &T::director), P::text("actor", &T::actor),
       P::text("category", &T::category), P::text("area", &T::area), P::text("aword", &T::aword),
       P::text("mediaDescription", &T::mediaDescription, "description"), P::text("vv", &T::vv),
       P::text("isend", &T::isend), P::text("share", &T::share)});
  return c;
}
