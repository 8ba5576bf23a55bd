/*
 * Describes the programme entity's fields to the entity framework, pairing each member with its
 * name and, where they differ, the JSON key, such as "id" for programID. The table is built once,
 * on the first call.
 */
#include "app/CommonService/VmpLiveProgramEntity.h"

const VMEntityClass& VmpLiveProgramEntity::entityClass() {
  using T = VmpLiveProgramEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLiveProgramEntity", &VMEntityBase::entityClass(),
      {P::text("programID", &T::programID, "id"), P::text("timestamp", &T::timestamp, "begintime"),
       P::text("endtimestamp", &T::endtimestamp, "endtime"), P::text("time", &T::time, "timeshow"),
       P::text("name", &T::name), P::text("status", &T::status), P::text("liveID", &T::liveID),
       P::text("liveName", &T::liveName), P::scalar("isOrdered", &T::isOrdered)});
  return c;
}
