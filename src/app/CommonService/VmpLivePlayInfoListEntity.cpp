/*
 * Builds the property tables of a live channel's streams and picks the one to play. The pick
 * compares the reply's "selected" code with each stream's "definition"; both are kept as text, so
 * 2 and "2" match.
 */
#include "app/CommonService/VmpLivePlayInfoListEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpLivePlayInfoEntity::entityClass() {
  using T = VmpLivePlayInfoEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpLivePlayInfoEntity", &VMEntityBase::entityClass(),
                               {P::text("clarityName", &T::clarityName, "name"),
                                P::text("clarityCode", &T::clarityCode, "definition"),
                                P::text("hashId", &T::hashId, "infohash")});
  return c;
}

const VMEntityClass& VmpLivePlayInfoListEntity::entityClass() {
  using T = VmpLivePlayInfoListEntity;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // With kKeep, a "ts" value of the wrong kind leaves earlier streams in place when the same
  // entity is loaded again; an empty array still replaces them.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLivePlayInfoListEntity", &VMEntityBase::entityClass(),
      {P::text("liveId", &T::liveId, "live"), P::text("liveName", &T::liveName, "name"),
       P::text("selectedClarityCode", &T::selectedClarityCode, "selected"),
       R::strictList<VmpLivePlayInfoEntity>("allKindOfClarityPlayInfos",
                                            &T::allKindOfClarityPlayInfos, "ts", R::Miss::kKeep)});
  return c;
}

std::shared_ptr<VmpLivePlayInfoEntity> VmpLivePlayInfoListEntity::selectedPlayInfo() const {
  if (!allKindOfClarityPlayInfos || allKindOfClarityPlayInfos->empty()) return nullptr;
  // Without this check, a nil code would match the first entry that has no code of its own.
  if (selectedClarityCode) {
    for (const auto& info : *allKindOfClarityPlayInfos)
      if (info && info->clarityCode == selectedClarityCode) return info;
  }
  // The list is known not to be empty here. With codes "1" and "2" and a selected code of "9", the
  // entry for "1" is returned.
  return allKindOfClarityPlayInfos->front();
}
