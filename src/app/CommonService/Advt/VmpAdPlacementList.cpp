/*
 * Turns the JSON of a delivery answer into placements and their ad entries, and back into values.
 * The placement code travels downwards: the list hands its apType to each placement, which uses it
 * to choose the entry classes. The code must therefore be set before the lists are filled. Both
 * levels share listRule.
 */
#include "app/CommonService/Advt/VmpAdPlacementList.h"

namespace {

// The shared list rule: nullopt for none or a value that is not a list, or
// whose first element is not a dictionary; the empty list for an empty one;
// else `make` per element, keeping what it returns.
template <class E, class Make>
std::optional<std::vector<std::shared_ptr<E>>> listRule(const pf::Value& value, Make make) {
  const auto* array = value.if_array();
  if (array == nullptr) return std::nullopt;
  std::vector<std::shared_ptr<E>> out;
  // Must come before front(), which is undefined on an empty array.
  if (array->empty()) return out;
  // Only the first element decides whether the list is accepted; later ones are left to `make`.
  if (array->front().if_dictionary() == nullptr) return std::nullopt;
  for (const auto& item : *array) {
    if (auto made = make(item)) out.push_back(std::move(made));
  }
  return out;
}

template <class T, class E>
pf::Value listValue(const std::optional<std::vector<std::shared_ptr<E>>>& list) {
  // No list gives a nil value, while an empty list gives an empty array, so the two stay distinct.
  if (!list) return {};
  pf::Array out;
  for (const auto& item : *list) out.emplace_back(pf::ObjectRef(item));
  return pf::Value(std::move(out));
}

} // namespace

void VmpAdPlacement::setAdList(const pf::Value& value) {
  // Reads the code at the time of the call; changing apType later does not rebuild the entries.
  const auto code = static_cast<std::int64_t>(apType);
  ad_list = listRule<VmpAdInfoBase>(value, [code](const pf::Value& item) {
    return VmpAdInfoBase::adInfoWithDic(item, code);
  });
}

void VmpAdPlacementList::setPlacements(const pf::Value& value) {
  const auto code = static_cast<std::uint64_t>(apType);
  advtPlacements = listRule<VmpAdPlacement>(value, [code](const pf::Value& item) {
    // The code goes in through the constructor because loadFromDic() reaches setAdList(), which
    // already needs it. No placement is dropped here, since the result is never null.
    auto placement = std::make_shared<VmpAdPlacement>(code);
    placement->loadFromDic(item);
    return placement;
  });
}

const VMEntityClass& VmpAdPlacement::entityClass() {
  using P = VMProps<VmpAdPlacement>;
  static const VMEntityClass c = VMEntityClass::define<VmpAdPlacement>(
      "VmpAdPlacement", &VMEntityBase::entityClass(),
      {P::text("ap", &VmpAdPlacement::ap),
       P::custom(
           "ad_list", [](VmpAdPlacement& e, const pf::Value& v) { e.setAdList(v); },
           [](const VmpAdPlacement& e) { return listValue<VmpAdPlacement>(e.ad_list); },
           [](VmpAdPlacement& e, const pf::Value& v) {
             // This setter takes ready entry objects, not dictionaries, and skips elements of
             // another kind.
             const auto* a = v.if_array();
             if (a == nullptr) {
               e.ad_list.reset();
               return;
             }
             e.ad_list.emplace();
             for (const auto& item : *a)
               if (auto obj = item.object_as<VmpAdInfoBase>()) e.ad_list->push_back(std::move(obj));
           })});
  return c;
}

const VMEntityClass& VmpAdPlacementList::entityClass() {
  using P = VMProps<VmpAdPlacementList>;
  static const VMEntityClass c = VMEntityClass::define<VmpAdPlacementList>(
      "VmpAdPlacementList", &VMEntityBase::entityClass(),
      {P::scalar("apType", &VmpAdPlacementList::apType),
       P::custom(
           "advtPlacements", [](VmpAdPlacementList& e, const pf::Value& v) { e.setPlacements(v); },
           [](const VmpAdPlacementList& e) { return listValue<VmpAdPlacementList>(e.advtPlacements); },
           [](VmpAdPlacementList& e, const pf::Value& v) {
             const auto* a = v.if_array();
             if (a == nullptr) {
               e.advtPlacements.reset();
               return;
             }
             // Starts from a fresh list, so a second assignment replaces the first.
             e.advtPlacements.emplace();
             for (const auto& item : *a)
               if (auto obj = item.object_as<VmpAdPlacement>()) e.advtPlacements->push_back(std::move(obj));
           },
           "list")});
  return c;
}
