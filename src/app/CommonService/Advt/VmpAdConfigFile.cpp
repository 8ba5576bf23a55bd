/*
 * Maps the configuration's key names and placement codes to the entity's optional text fields.
 * Name lookup and JSON loading share two parallel tables, kMembers and keys(), joined by index.
 * Placement lookup uses a table of its own, because the codes follow a different order.
 */
#include "app/CommonService/Advt/VmpAdConfigFile.h"

namespace {
using Member = std::optional<std::string> VmpAdConfigFile::*;
// Entry i must be the field named by keys()[i]. Swapping entries in just one table would load and
// store values under the wrong key, with no compile error.
constexpr std::array<Member, 10> kMembers = {
    &VmpAdConfigFile::launch_pic_ad,     &VmpAdConfigFile::icon_ad,          &VmpAdConfigFile::frontpage_focus_ad,
    &VmpAdConfigFile::frontpage_video_ad, &VmpAdConfigFile::online_preroll_ad, &VmpAdConfigFile::local_preroll_ad,
    &VmpAdConfigFile::online_pause_ad,   &VmpAdConfigFile::local_pause_ad,   &VmpAdConfigFile::mma_config,
    &VmpAdConfigFile::frontpage_feed_ad};
} // namespace

const std::array<const char*, 10>& VmpAdConfigFile::keys() {
  static const std::array<const char*, 10> k = {"launch_pic_ad",     "icon_ad",          "frontpage_focus_ad",
                                                "frontpage_video_ad", "online_preroll_ad", "local_preroll_ad",
                                                "online_pause_ad",   "local_pause_ad",   "mma_config",
                                                "frontpage_feed_ad"};
  return k;
}

std::optional<std::string>* VmpAdConfigFile::field(std::string_view key) {
  // Linear search over the names: "icon_ad" matches at index 1 and yields the address of icon_ad.
  // The pointer is into this object and is valid only as long as it lives.
  for (std::size_t i = 0; i < kMembers.size(); ++i)
    if (key == keys()[i]) return &(this->*kMembers[i]);
  return nullptr;
}

const std::optional<std::string>* VmpAdConfigFile::field(std::string_view key) const {
  // The cast is sound because the other overload only computes an address and changes nothing; the
  // result becomes const again on return.
  return const_cast<VmpAdConfigFile*>(this)->field(key);
}

std::optional<std::string> VmpAdConfigFile::urlForPlacement(std::int64_t ap) const {
  // Indexed by placement code, not by keys() order: code 4 is frontpage_feed_ad, which is index 9
  // in kMembers, and code 5 is online_preroll_ad, index 4 there. mma_config is no placement and is
  // left out.
  static constexpr std::array<Member, 9> kByAp = {
      &VmpAdConfigFile::launch_pic_ad,     &VmpAdConfigFile::icon_ad,           &VmpAdConfigFile::frontpage_focus_ad,
      &VmpAdConfigFile::frontpage_video_ad, &VmpAdConfigFile::frontpage_feed_ad, &VmpAdConfigFile::online_preroll_ad,
      &VmpAdConfigFile::local_preroll_ad,  &VmpAdConfigFile::online_pause_ad,   &VmpAdConfigFile::local_pause_ad};
  // A code outside the nine placements read past the table (a crash).
  if (ap < 0 || ap >= static_cast<std::int64_t>(kByAp.size())) return std::nullopt;
  return this->*kByAp[static_cast<std::size_t>(ap)];
}

const VMEntityClass& VmpAdConfigFile::entityClass() {
  using P = VMProps<VmpAdConfigFile>;
  // Built once, on the first call. The property list comes from the same two tables, so a new
  // field must be added to both, and the array sizes raised.
  static const VMEntityClass c = VMEntityClass::define<VmpAdConfigFile>(
      "VmpAdConfigFile", &VMEntityBase::entityClass(), [] {
        std::vector<VMProperty> props;
        for (std::size_t i = 0; i < kMembers.size(); ++i) props.push_back(P::text(keys()[i], kMembers[i]));
        return props;
      }());
  return c;
}
