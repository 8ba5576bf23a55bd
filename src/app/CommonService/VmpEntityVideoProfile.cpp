/*
 * Builds the property table of a video's profile on top of the short video's table, so only the
 * fields that the profile adds are listed.
 */
#include "app/CommonService/VmpEntityVideoProfile.h"

const VMEntityClass& VmpEntityVideoProfile::entityClass() {
  using T = VmpEntityVideoProfile;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityVideoProfile", &VmpEntityVideoBaseInfo::entityClass(),
      {P::text("channel", &T::channel), P::text("channelId", &T::channelId, "cid"),
       P::text("category", &T::category), P::text("tag", &T::tag), P::text("brief", &T::brief)});
  return c;
}
