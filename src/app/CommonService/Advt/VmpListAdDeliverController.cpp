/*
 * Runs the request and the filtering that the list placements share, with the differences taken
 * from m_placement and two virtual methods. An accepted answer goes through setValidAdvtInfos(),
 * where keyOf() decides whether an entry counts and under which key, and tellDelegate() then
 * reports; entries() is complete by that time.
 */
#include "app/CommonService/Advt/VmpListAdDeliverController.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"

#include <set>

bool VmpListAdDeliverController::shouldRequestDeliver() const {
  if (VmpAdDeliverRoad::noNetwork()) return false;
  return VmpAdDeliverRoad::placementUrl(m_placement.ap).has_value();
}

void VmpListAdDeliverController::requestDeliver() {
  m_entries.clear();
  const auto url = VmpAdDeliverRoad::placementUrl(m_placement.ap);
  if (!url) return;
  VmpAdDeliverRoad::Complete done;
  // Held weakly, a released controller misses its answer; held strongly, the request keeps the
  // controller alive until the completion is dropped.
  if (m_placement.holdWeakly) {
    std::weak_ptr<VmpListAdDeliverController> weak = weak_from_this();
    done = [weak](const VMDisToUIDelegateEntity& r) {
      if (auto self = weak.lock()) self->requestDeliverFinished(r);
    };
  } else {
    done = [self = shared_from_this()](const VMDisToUIDelegateEntity& r) { self->requestDeliverFinished(r); };
  }
  VmpAdDeliverRoad::requestPlacement(m_placement.requestKey, m_placement.ap, *url, std::move(done));
}

void VmpListAdDeliverController::requestDeliverFinished(const VMDisToUIDelegateEntity& result) {
  if (result.returnType == 1) {
    tellDelegate();
    return;
  }
  const bool network = result.dataSourceType == 2;
  // A result with returnType 2 and dataSourceType 2 passes when fillOnCacheState is set; any other
  // dataSourceType is dropped in both modes.
  if (!network || (!m_placement.fillOnCacheState && result.returnType == 2)) return;
  if (const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(result.returnObj)) setValidAdvtInfos(*list);
  tellDelegate();
}

void VmpListAdDeliverController::setValidAdvtInfos(const VmpAdPlacementList& list) {
  if (!list.advtPlacements) return;
  std::set<std::string> seen;
  for (const auto& placement : *list.advtPlacements) {
    if (!placement || !placement->ad_list) continue;
    for (const auto& entry : *placement->ad_list) {
      if (!entry) continue;
      const auto key = keyOf(*entry);
      // Insertion fails for a key already seen in this answer: keys "1", "2", "1" keep the first
      // two entries in their order.
      if (key && seen.insert(*key).second) m_entries.push_back(entry);
    }
  }
}
