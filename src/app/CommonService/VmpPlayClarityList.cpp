/*
 * Holds the clarities a video can be played in and answers lookups by code or by name. The list
 * comes either from the entity loader, through the "mp4" property, or from applyClarityValue,
 * which accepts several forms of a value. It may be absent altogether, so the lookups test for
 * that before they go through it.
 */
#include "app/CommonService/VmpPlayClarityList.h"

const VMEntityClass& VmpPlayClarityInfo::entityClass() {
  using T = VmpPlayClarityInfo;
  using P = VMProps<T>;
  // The file size is the one property read as a number; the others are text.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpPlayClarityInfo", &VMEntityBase::entityClass(),
      {P::text("name", &T::name), P::text("code", &T::code), P::text("infohash", &T::infohash),
       P::text("filename", &T::filename), P::number("filesize", &T::filesize),
       P::text("http", &T::http)});
  return c;
}

const VMEntityClass& VmpPlayClarityList::entityClass() {
  using T = VmpPlayClarityList;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpPlayClarityList", &VMEntityBase::entityClass(),
                               {P::list<VmpPlayClarityInfo>("mp4", &T::mp4)});
  return c;
}

void VmpPlayClarityList::appendClarityInfo(std::shared_ptr<VmpPlayClarityInfo> info) {
  if (!info) return;
  // The list is created by the first entry, so one that never received an entry stays absent, not
  // empty.
  if (!mp4) mp4.emplace();
  mp4->push_back(std::move(info));
}

std::vector<std::string> VmpPlayClarityList::supportedClarities() const {
  std::vector<std::string> out;
  if (!mp4) return out;
  // Entries without a code or a name are left out, so positions here need not match those in mp4.
  // If the second of three entries has no code, index 1 of the result is the third entry.
  for (const auto& info : *mp4)
    if (info && info->code && info->name) out.push_back(*info->name);
  return out;
}

bool VmpPlayClarityList::isExistClarity(const std::optional<std::string>& code) const {
  return clarityWithCode(code) != nullptr;
}

std::shared_ptr<VmpPlayClarityInfo> VmpPlayClarityList::firstClarity() const {
  // Takes the front entry as it is, even one that supportedClarities leaves out for lacking a code
  // or a name.
  return mp4 && !mp4->empty() ? mp4->front() : nullptr;
}

std::shared_ptr<VmpPlayClarityInfo>
VmpPlayClarityList::clarityWithCode(const std::optional<std::string>& code) const {
  // The test for an absent code is needed because two empty optionals compare equal: without it
  // the search would return the first entry that has no code.
  if (!code || !mp4) return nullptr;
  // With duplicate codes the earliest entry wins.
  for (const auto& info : *mp4)
    if (info && info->code == code) return info;
  return nullptr;
}

std::shared_ptr<VmpPlayClarityInfo>
VmpPlayClarityList::clarityWithName(const std::optional<std::string>& name) const {
  if (!name || !mp4) return nullptr;
  for (const auto& info : *mp4)
    if (info && info->name == name) return info;
  return nullptr;
}

// Nil clears the property, a ready list replaces it and an array is converted. A value of another
// kind, such as plain text, leaves the property as it was.
void VmpPlayClarityList::applyClarityValue(std::shared_ptr<VmpPlayClarityList>& property,
                                           const pf::Value& value) {
  if (value.is_nil()) {
    property = nullptr;
  } else if (auto list = value.object_as<VmpPlayClarityList>()) {
    property = std::move(list);
  } else if (const auto* array = value.if_array()) {
    // Filled completely before it replaces the property. An empty array still gives a list object,
    // whose mp4 is absent and whose firstClarity is null.
    auto list = std::make_shared<VmpPlayClarityList>();
    for (const auto& element : *array) {
      auto info = std::make_shared<VmpPlayClarityInfo>();
      info->loadFromDic(element);
      list->appendClarityInfo(std::move(info));
    }
    property = std::move(list);
  }
}
