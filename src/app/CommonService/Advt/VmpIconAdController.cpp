/*
 * Fetches the icon placement's ad and keeps at most one entry of it. requestDeliver() forgets the
 * previous ad and sends the request; the completion hands the answer to requestDeliverFinished(),
 * which stores its pick before the delegate is called, so adInfo() can be read from inside that
 * call. Without a configured URL requestDeliver() returns silently, and shouldRequestDeliver() is
 * how a caller learns this beforehand.
 */
#include "app/CommonService/Advt/VmpIconAdController.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"

std::shared_ptr<VmpIconAdController> VmpIconAdController::initWithDelegate(
    std::weak_ptr<VmpIconAdControllerDelegate> d) {
  auto c = std::make_shared<VmpIconAdController>();
  c->m_delegate = std::move(d);
  return c;
}

bool VmpIconAdController::shouldRequestDeliver() const {
  if (VmpAdDeliverRoad::noNetwork()) return false;
  return VmpAdDeliverRoad::placementUrl(kPlacement).has_value();
}

void VmpIconAdController::requestDeliver() {
  m_advtInfo.reset();
  const auto url = VmpAdDeliverRoad::placementUrl(kPlacement);
  if (!url) return;
  VmpAdDeliverRoad::requestPlacement(kRequestKey, kPlacement, *url,
                                     [self = shared_from_this()](const VMDisToUIDelegateEntity& r) {
                                       self->requestDeliverFinished(r);
                                     });
}

void VmpIconAdController::requestDeliverFinished(const VMDisToUIDelegateEntity& result) {
  // A delegate that is gone does not stop the pick from being stored; just the call is left out.
  const auto delegate = m_delegate.lock();
  if (result.returnType == 1) {
    if (delegate) delegate->requestIconDeliverFinished(false);
    return;
  }
  if (result.returnType == 2 || result.dataSourceType != 2) return;
  const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(result.returnObj);
  if (list && list->advtPlacements && !list->advtPlacements->empty()) {
    const auto& first = list->advtPlacements->front();
    if (first && first->ad_list) {
      // Entries of another class and invalid ones are passed over: with an invalid entry followed
      // by valid A and valid B, A is kept.
      for (const auto& entry : *first->ad_list) {
        auto icon = std::dynamic_pointer_cast<VmpIconAdInfo>(entry);
        if (icon && icon->isValid()) {
          m_advtInfo = std::move(icon);
          break;
        }
      }
    }
  }
  if (delegate) delegate->requestIconDeliverFinished(m_advtInfo != nullptr);
}
