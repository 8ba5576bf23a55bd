/*
 * Turns one ad dictionary of a delivery answer into an entity of the class that fits its placement
 * and "ad_type", and judges whether that entity is complete enough to use. adInfoWithDic() picks
 * the class from the placement's table, makes the object and loads it through the property lists
 * defined here. Each list names its parent's, which is how the common fields reach every ad class.
 * Loading does not check completeness, so a caller has to ask isValid(), whose rule differs from
 * class to class.
 */
#include "app/CommonService/Advt/VmpAdInfoBase.h"

#include <stdexcept>

namespace {

// The match is exact, so "Player" or an empty text gives kUnknown, which every rule below that
// looks at the open type refuses.
VmpAdOpenType openTypeFromText(const std::string& text) {
  if (text == "none") return VmpAdOpenType::kNone;
  if (text == "player") return VmpAdOpenType::kPlayer;
  if (text == "outer_web") return VmpAdOpenType::kOuterWeb;
  if (text == "inner_web") return VmpAdOpenType::kInnerWeb;
  if (text == "other") return VmpAdOpenType::kOther;
  return VmpAdOpenType::kUnknown;
}

// The launch and VmpFoucevideoAdInfo rules do not use this, because they accept kInnerWeb but not
// kOuterWeb.
bool isWebOpen(VmpAdOpenType t) { return t == VmpAdOpenType::kOuterWeb || t == VmpAdOpenType::kInnerWeb; }

// A number property that is present and whose integer value is at least 0.
bool presentAtLeastZero(const VMNumber& n) { return n.is_number() && n.to_int() >= 0; }

} // namespace

void VmpAdInfoBase::setOpenType(const std::string& text) { m_openType = openTypeFromText(text); }

// The base has no rule of its own; throwing exposes a class that lacks an override instead of
// giving it a silent answer.
bool VmpAdInfoBase::isValid() const { throw std::logic_error("isValid method can not be called!"); }

const VMEntityClass& VmpAdInfoBase::entityClass() {
  using P = VMProps<VmpAdInfoBase>;
  // Built once, on the first call. A third argument of P::text is the key in the dictionary where
  // it differs from the property's name: click_link is read from "link".
  static const VMEntityClass c = VMEntityClass::define<VmpAdInfoBase>(
      "VmpAdInfoBase", &VMEntityBase::entityClass(),
      {P::text("material", &VmpAdInfoBase::material), P::text("checksum", &VmpAdInfoBase::checksum),
       P::number("time", &VmpAdInfoBase::time), P::text("click_link", &VmpAdInfoBase::click_link, "link"),
       P::custom(
           "open_type",
           [](VmpAdInfoBase& e, const pf::Value& v) {
             // A value that is not text leaves the open type as it was.
             if (const auto* s = v.if_string()) e.setOpenType(*s);
           },
           [](const VmpAdInfoBase& e) { return pf::Value(static_cast<std::int64_t>(e.adOpenType())); },
           [](VmpAdInfoBase& e, const pf::Value& v) {
             const auto n = v.to_int();
             // This form reads back the integer written by the function above. Only 0 to 5 are
             // cast; 6 or -1 becomes kUnknown. Renumbering the enum would change the meaning of
             // integers already written.
             e.m_openType = n >= 0 && n <= 5 ? static_cast<VmpAdOpenType>(n) : VmpAdOpenType::kUnknown;
           }),
       P::entity<VmpAdMonitor>("monitor", &VmpAdInfoBase::monitor)});
  return c;
}

// The same "ad_type" means different classes in different placements: "taobao" is
// VmpTaobaoIconAdInfo for 1 but VmpFrontPageFeedsAdInfo for 4. The map is made anew at each call,
// while the class objects it points to are static and outlive it.
std::optional<std::map<std::string, const VMEntityClass*>> VmpAdInfoBase::adtype2ClassDicWithAp(std::int64_t ap) {
  switch (ap) {
  case 0: return std::map<std::string, const VMEntityClass*>{{"velmorin", &VmpLaunchAdInfo::entityClass()}};
  case 1:
    return std::map<std::string, const VMEntityClass*>{{"velmorin", &VmpIconAdInfo::entityClass()},
                                                       {"taobao", &VmpTaobaoIconAdInfo::entityClass()}};
  case 2: return std::map<std::string, const VMEntityClass*>{{"velmorin", &VmpFocusAdInfo::entityClass()}};
  case 3:
    // Both types share one class here, which keeps "ad_type" as a property so that its isValid()
    // can tell them apart.
    return std::map<std::string, const VMEntityClass*>{{"velmorin", &VmpFoucevideoAdInfo::entityClass()},
                                                       {"mediav", &VmpFoucevideoAdInfo::entityClass()}};
  case 4: return std::map<std::string, const VMEntityClass*>{{"taobao", &VmpFrontPageFeedsAdInfo::entityClass()}};
  // Online and local pre-roll, 5 and 6, share a table, as the two pause placements 7 and 8 do
  // below.
  case 5:
  case 6:
    return std::map<std::string, const VMEntityClass*>{{"velmorin", &VmpPrerollAdInfo::entityClass()},
                                                       {"tencent", &VmpTencentPrerollAdInfo::entityClass()},
                                                       {"duomeng", &VmpDuomeng_prerollAdInfo::entityClass()},
                                                       {"taobao", &VmpTaobao_prerollAdInfo::entityClass()}};
  case 7:
  case 8:
    return std::map<std::string, const VMEntityClass*>{{"velmorin", &VmpPauseAdInfo::entityClass()},
                                                       {"duomeng", &VmpDuomeng_pauseAdInfo::entityClass()},
                                                       {"taobao", &VmpTaobao_pausedAdInfo::entityClass()},
                                                       {"tencent", &VmpTencentPauseAdInfo::entityClass()}};
  default: return std::nullopt;
  }
}

// Placement 5 with "tencent" gives a VmpTencentPrerollAdInfo, while placement 4 with "velmorin"
// gives null because its table lists only "taobao". Null also answers an unknown placement, a
// value that is no dictionary and an "ad_type" that is missing or not text. A non-null result may
// still be invalid.
std::shared_ptr<VmpAdInfoBase> VmpAdInfoBase::adInfoWithDic(const pf::Value& dic, std::int64_t ap) {
  const auto table = adtype2ClassDicWithAp(ap);
  if (!table || dic.if_dictionary() == nullptr) return nullptr;
  const auto* type = dic["ad_type"].if_string();
  if (type == nullptr) return nullptr;
  const auto it = table->find(*type);
  if (it == table->end()) return nullptr;
  auto entry = std::dynamic_pointer_cast<VmpAdInfoBase>(it->second->make());
  if (entry) entry->loadFromDic(dic);
  return entry;
}

// The variadic part lets a property list contain commas and also be empty, for classes that add
// nothing to their parent; P is then unused, hence the attribute. The class name is turned into
// text for define(), so renaming a class changes that text too.
#define VMP_AD_CLASS(Class, Super, ...)                                                                                \
  const VMEntityClass& Class::entityClass() {                                                                          \
    using P [[maybe_unused]] = VMProps<Class>;                                                                         \
    static const VMEntityClass c = VMEntityClass::define<Class>(#Class, &Super::entityClass(), {__VA_ARGS__});         \
    return c;                                                                                                          \
  }

// Most lists extend VmpAdInfoBase, but VmpTaobaoIconAdInfo and VmpTencentPrerollAdInfo extend the
// icon and pre-roll classes and so inherit their properties. The key "ad_id_thirdpart" fills a
// differently named member in several classes.
VMP_AD_CLASS(VmpLaunchAdInfo, VmpAdInfoBase, P::text("title", &VmpLaunchAdInfo::title),
             P::text("position", &VmpLaunchAdInfo::position))
VMP_AD_CLASS(VmpIconAdInfo, VmpAdInfoBase, )
VMP_AD_CLASS(VmpTaobaoIconAdInfo, VmpIconAdInfo, P::text("slotId", &VmpTaobaoIconAdInfo::slotId, "ad_id_thirdpart"))
VMP_AD_CLASS(VmpFocusAdInfo, VmpAdInfoBase, P::number("location", &VmpFocusAdInfo::location),
             P::text("title", &VmpFocusAdInfo::title), P::text("desc", &VmpFocusAdInfo::desc))
VMP_AD_CLASS(VmpFoucevideoAdInfo, VmpAdInfoBase, P::text("channelId", &VmpFoucevideoAdInfo::channelId, "channel"),
             P::number("location", &VmpFoucevideoAdInfo::location), P::text("title", &VmpFoucevideoAdInfo::title),
             P::text("desc", &VmpFoucevideoAdInfo::desc), P::text("ad_type", &VmpFoucevideoAdInfo::ad_type),
             P::text("ad_id_thirdpart", &VmpFoucevideoAdInfo::ad_id_thirdpart),
             P::text("key", &VmpFoucevideoAdInfo::key))
VMP_AD_CLASS(VmpFrontPageFeedsAdInfo, VmpAdInfoBase,
             P::text("slotId", &VmpFrontPageFeedsAdInfo::slotId, "ad_id_thirdpart"),
             P::text("location", &VmpFrontPageFeedsAdInfo::location), P::text("title", &VmpFrontPageFeedsAdInfo::title))
VMP_AD_CLASS(VmpPrerollAdInfo, VmpAdInfoBase, P::text("click_text", &VmpPrerollAdInfo::click_text),
             P::text("position", &VmpPrerollAdInfo::position))
VMP_AD_CLASS(VmpTencentPrerollAdInfo, VmpPrerollAdInfo,
             P::text("appKey", &VmpTencentPrerollAdInfo::appKey, "publisher_id_thirdpart"),
             P::text("placementId", &VmpTencentPrerollAdInfo::placementId, "ad_id_thirdpart"),
             P::text("imageUrl", &VmpTencentPrerollAdInfo::imageUrl))
VMP_AD_CLASS(VmpDuomeng_prerollAdInfo, VmpAdInfoBase,
             P::text("publisher_id", &VmpDuomeng_prerollAdInfo::publisher_id, "publisher_id_thirdpart"),
             P::text("prerollad_id", &VmpDuomeng_prerollAdInfo::prerollad_id, "ad_id_thirdpart"))
VMP_AD_CLASS(VmpTaobao_prerollAdInfo, VmpAdInfoBase, P::text("pid", &VmpTaobao_prerollAdInfo::pid, "ad_id_thirdpart"))
VMP_AD_CLASS(VmpPauseAdInfo, VmpAdInfoBase, )
VMP_AD_CLASS(VmpDuomeng_pauseAdInfo, VmpAdInfoBase,
             P::text("publisher_id", &VmpDuomeng_pauseAdInfo::publisher_id, "publisher_id_thirdpart"),
             P::text("videointerstitialad_id", &VmpDuomeng_pauseAdInfo::videointerstitialad_id, "ad_id_thirdpart"))
VMP_AD_CLASS(VmpTaobao_pausedAdInfo, VmpAdInfoBase,
             P::text("slotid", &VmpTaobao_pausedAdInfo::slotid, "ad_id_thirdpart"))
VMP_AD_CLASS(VmpTencentPauseAdInfo, VmpAdInfoBase,
             P::text("appKey", &VmpTencentPauseAdInfo::appKey, "publisher_id_thirdpart"),
             P::text("placementId", &VmpTencentPauseAdInfo::placementId, "ad_id_thirdpart"))
VMP_AD_CLASS(VmpTaoBao_2AdInfo, VmpAdInfoBase, P::text("slot_id", &VmpTaoBao_2AdInfo::slot_id, "ad_id_thirdpart"))

#undef VMP_AD_CLASS

bool VmpLaunchAdInfo::isValid() const {
  // Applies to every open type, so even an ad that opens nothing needs a time of at least 1.
  if (timeValue() < 1) return false;
  const auto t = openType();
  // With nothing to open, the time alone decides; material, position and link are not asked for.
  if (t == VmpAdOpenType::kNone) return true;
  return (t == VmpAdOpenType::kPlayer || t == VmpAdOpenType::kInnerWeb) && nonEmpty(material) &&
         nonEmpty(position) && nonEmpty(click_link);
}

bool VmpIconAdInfo::isValid() const { return isWebOpen(openType()) && nonEmpty(click_link) && nonEmpty(material); }

// A slot id is enough by itself; without one the ad must pass as a plain icon ad with its
// inherited fields.
bool VmpTaobaoIconAdInfo::isValid() const { return nonEmpty(slotId) || VmpIconAdInfo::isValid(); }

bool VmpFocusAdInfo::isValid() const {
  const auto t = openType();
  // A location of 0 is accepted, a missing or negative one is not.
  return (t == VmpAdOpenType::kPlayer || isWebOpen(t)) && nonEmpty(material) && nonEmpty(click_link) &&
         presentAtLeastZero(location);
}

bool VmpFoucevideoAdInfo::isValid() const {
  // Needed in all three accepted cases below: an inner web page with a link, a player link with a
  // location, and a "mediav" ad with kOther, which needs neither link nor location.
  if (!nonEmpty(material)) return false;
  const auto t = openType();
  if (t == VmpAdOpenType::kInnerWeb && nonEmpty(click_link)) return true;
  if (t == VmpAdOpenType::kPlayer && nonEmpty(click_link) && presentAtLeastZero(location)) return true;
  return ad_type && *ad_type == "mediav" && t == VmpAdOpenType::kOther;
}

bool VmpFrontPageFeedsAdInfo::isValid() const {
  // Also guards the dereference of `location` on the next line.
  if (!nonEmpty(slotId) || !nonEmpty(location)) return false;
  const auto n = vmParseDecimalNumber(*location);
  // Here the location is text and must parse to a number above 0: "3" passes, "0" and "abc" do
  // not.
  return n && n->to_int() > 0;
}

bool VmpPrerollAdInfo::isValid() const {
  // Unlike the pause rule, this one needs a time above 0.
  return nonEmpty(material) && timeValue() > 0 && isWebOpen(openType()) && nonEmpty(click_link);
}

bool VmpPrerollAdInfo::isVideo() const {
  static constexpr std::string_view kSuffix = ".mp4";
  // The size is tested first because subtracting 4 from a shorter length would wrap round. The
  // comparison is case-sensitive and looks only at the end: "a.mp4" is a video, "a.MP4" and
  // "a.mp4?x=1" are not.
  return material && material->size() >= kSuffix.size() &&
         material->compare(material->size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

bool VmpTencentPrerollAdInfo::isValid() const {
  // Replaces the inherited pre-roll rule instead of adding to it, so neither material nor link is
  // required.
  return nonEmpty(appKey) && nonEmpty(placementId) && timeValue() > 0 && openType() == VmpAdOpenType::kOther;
}

// Only the two ids count; time and open type are not looked at.
bool VmpDuomeng_prerollAdInfo::isValid() const { return nonEmpty(publisher_id) && nonEmpty(prerollad_id); }
bool VmpTaobao_prerollAdInfo::isValid() const { return nonEmpty(pid); }

bool VmpPauseAdInfo::isValid() const {
  // The literal text "null" is refused as a link, as an empty one is.
  return nonEmpty(material) && isWebOpen(openType()) && nonEmpty(click_link) && *click_link != "null";
}

bool VmpDuomeng_pauseAdInfo::isValid() const { return nonEmpty(publisher_id) && nonEmpty(videointerstitialad_id); }
bool VmpTaobao_pausedAdInfo::isValid() const { return nonEmpty(slotid); }

bool VmpTencentPauseAdInfo::isValid() const {
  // The same as the Tencent pre-roll rule but without the time.
  return nonEmpty(appKey) && nonEmpty(placementId) && openType() == VmpAdOpenType::kOther;
}

bool VmpTaoBao_2AdInfo::isValid() const { return nonEmpty(slot_id); }
