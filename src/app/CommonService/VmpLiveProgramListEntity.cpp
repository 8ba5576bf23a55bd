/*
 * Maps one channel day's reply onto its entity: "live" fills liveID, and "epg" fills listProgram
 * with VmpLiveProgramEntity objects built through their own table.
 */
#include "app/CommonService/VmpLiveProgramListEntity.h"

const VMEntityClass& VmpLiveProgramListEntity::entityClass() {
  using T = VmpLiveProgramListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLiveProgramListEntity", &VMEntityBase::entityClass(),
      {P::text("liveID", &T::liveID, "live"), P::text("datecode", &T::datecode),
       P::list<VmpLiveProgramEntity>("listProgram", &T::listProgram, "epg")});
  return c;
}
