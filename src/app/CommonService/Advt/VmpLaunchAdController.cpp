/*
 * Fetches the launch ad and turns its picture into an address that can be shown. A request clears
 * the old ad, and the answer goes through requestDeliverFinished(), which sets m_advtInfo before
 * the delegate hears the result. materialAddress() works from that stored entry, so it answers an
 * empty string until an ad has been kept.
 */
#include "app/CommonService/Advt/VmpLaunchAdController.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"

std::shared_ptr<VmpLaunchAdController> VmpLaunchAdController::initWithDelegate(
    std::weak_ptr<VmpLaunchAdControllerDelegate> d) {
  auto c = std::make_shared<VmpLaunchAdController>();
  c->m_delegate = std::move(d);
  return c;
}

bool VmpLaunchAdController::shouldRequestDeliver() const {
  if (VmpAdDeliverRoad::noNetwork()) return false;
  return VmpAdDeliverRoad::placementUrl(kPlacement).has_value();
}

void VmpLaunchAdController::requestDeliver() {
  m_advtInfo.reset();
  const auto url = VmpAdDeliverRoad::placementUrl(kPlacement);
  if (!url) return;
  // The pending request holds the controller weakly, so it does not prolong the controller's life,
  // and a late answer simply finds nothing to call.
  std::weak_ptr<VmpLaunchAdController> weak = weak_from_this();
  VmpAdDeliverRoad::requestPlacement(
      kRequestKey, kPlacement, *url,
      [weak](const VMDisToUIDelegateEntity& r) {
        if (auto self = weak.lock()) self->requestDeliverFinished(r);
      },
      "5");
}

void VmpLaunchAdController::cancelDeliverRequest() {
  // The hook may be unset, and calling an empty std::function would throw.
  if (const auto& cancel = VmpAdDeliverRoad::hooks().cancel) cancel(kRequestKey);
}

void VmpLaunchAdController::requestDeliverFinished(const VMDisToUIDelegateEntity& result) {
  const auto delegate = m_delegate.lock();
  if (!delegate) return;
  if (result.returnType == 1) {
    delegate->requestLaunchAdvtDeliverFinished(false);
    return;
  }
  if (result.returnType == 2 || result.dataSourceType != 2) return;
  const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(result.returnObj);
  if (list && list->advtPlacements) {
    for (const auto& placement : *list->advtPlacements) {
      // An answer may carry several placements; null ones, those of another type and those without
      // entries are skipped, so the launch placement need not come first.
      if (!placement || placement->apType != static_cast<std::uint64_t>(kPlacement) || !placement->ad_list) continue;
      for (const auto& entry : *placement->ad_list) {
        auto launch = std::dynamic_pointer_cast<VmpLaunchAdInfo>(entry);
        if (launch && launch->isValid()) {
          m_advtInfo = std::move(launch);
          break;
        }
      }
      // The inner break leaves just the entry loop; without this test a later placement could
      // replace the pick.
      if (m_advtInfo) break;
    }
  }
  delegate->requestLaunchAdvtDeliverFinished(m_advtInfo != nullptr);
}

std::string VmpLaunchAdController::materialAddress() const {
  if (!m_advtInfo || !m_advtInfo->material) return {};
  const auto& road = VmpAdDeliverRoad::hooks();
  // Only a file that is there, under a name the folder can hold: a review
  // mode's default material whose copy failed showed an empty launch ad, and
  // a server name with "/" or ".." pointed outside the folder.
  if (const auto stored = road.material(*m_advtInfo->material); stored && stored->fileName()) {
    if (const auto path = road.materialPath(*m_advtInfo->material)) return "file://" + *path;
  }
  // Asking again before the file is stored hands the same material to downloadMaterials() again.
  auto material = std::make_shared<VmpAdMaterial>();
  material->url = m_advtInfo->material;
  material->checksum = m_advtInfo->checksum;
  road.downloadMaterials({material});
  return *m_advtInfo->material;
}
