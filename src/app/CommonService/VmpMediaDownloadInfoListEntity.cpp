/*
 * Describes the per-clarity download entries and their list, and picks one entry by code or by
 * name. Both public getters share lookUp and differ only in the field they compare. They search
 * the MP4 entries alone; the H.265 array stays raw JSON.
 */
#include "app/CommonService/VmpMediaDownloadInfoListEntity.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpMediaDownloadInfoEntity::entityClass() {
  using T = VmpMediaDownloadInfoEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMediaDownloadInfoEntity", &VMEntityBase::entityClass(),
      {P::text("clarityName", &T::clarityName, "name"),
       P::text("clarityCode", &T::clarityCode, "code"), P::text("hashId", &T::hashId, "infohash"),
       P::text("fileName", &T::fileName, "filename"), P::text("fileSize", &T::fileSize, "filesize"),
       P::text("httpUrl", &T::httpUrl)});
  return c;
}

const VMEntityClass& VmpMediaDownloadInfoListEntity::entityClass() {
  using T = VmpMediaDownloadInfoListEntity;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMediaDownloadInfoListEntity", &VMEntityBase::entityClass(),
      {P::text("episodeId", &T::episodeId), P::text("mediaType", &T::mediaType),
       R::strictList<VmpMediaDownloadInfoEntity>("mp4KindsOfClarityDlInfo",
                                                 &T::mp4KindsOfClarityDlInfo, "mp4"),
       P::array("h265KindsOfClarityDlInfo", &T::h265KindsOfClarityDlInfo, "h265")});
  return c;
}

namespace {

// `field` is a pointer to the member to compare. With codes "1", "2" and "3", asking for "2" gives
// the second entry, and asking for "9" falls back to the third. The result shares ownership with
// the list, so changing it changes the list's entry.
std::shared_ptr<VmpMediaDownloadInfoEntity>
lookUp(const VMEntityList<VmpMediaDownloadInfoEntity>& list,
       const std::optional<std::string>& wanted,
       std::optional<std::string> VmpMediaDownloadInfoEntity::*field) {
  if (!list || list->empty()) return nullptr;
  // Without this check a missing `wanted` would equal the first entry whose own field is missing,
  // instead of falling through to the last entry.
  if (wanted) {
    for (const auto& entry : *list)
      if (entry && (*entry).*field == wanted) return entry;
  }
  return list->back();
}

} // namespace

std::shared_ptr<VmpMediaDownloadInfoEntity>
VmpMediaDownloadInfoListEntity::getMediaDownloadInfoWithClarityCode(
    const std::optional<std::string>& code) const {
  return lookUp(mp4KindsOfClarityDlInfo, code, &VmpMediaDownloadInfoEntity::clarityCode);
}

std::shared_ptr<VmpMediaDownloadInfoEntity>
VmpMediaDownloadInfoListEntity::getMediaDownloadInfoWithClarityName(
    const std::optional<std::string>& name) const {
  return lookUp(mp4KindsOfClarityDlInfo, name, &VmpMediaDownloadInfoEntity::clarityName);
}
