/*
 * Describes this entity's seven text properties, each under its own name, in a class description
 * that is built on the first call and chained to the base entity's.
 */
#include "app/CommonService/VmpPlayableMediaProfile.h"

const VMEntityClass& VmpPlayableMediaProfile::entityClass() {
  using T = VmpPlayableMediaProfile;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpPlayableMediaProfile", &VMEntityBase::entityClass(),
      {P::text("mediaId", &T::mediaId), P::text("name", &T::name), P::text("still", &T::still),
       P::text("poster", &T::poster), P::text("channelId", &T::channelId),
       P::text("channel", &T::channel), P::text("update", &T::update)});
  return c;
}
