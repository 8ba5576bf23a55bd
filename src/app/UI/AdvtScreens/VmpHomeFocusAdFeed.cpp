/*
 * Converts the controller's entries into banner items at each call, and passes its finished call
 * on while the page lives.
 */
#include "app/UI/AdvtScreens/VmpHomeFocusAdFeed.h"

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/UI/Home/VmpHomePageViewController.h"

std::shared_ptr<VmpHomeFocusAdFeed> VmpHomeFocusAdFeed::attach(const std::shared_ptr<VmpHomePageViewController>& page) {
  // A feed must come from attach(): the request methods and adInfos() use m_controller unchecked.
  auto feed = std::make_shared<VmpHomeFocusAdFeed>();
  feed->m_page = page;
  feed->m_controller = VmpFocusAdController::initWithDelegate(feed);
  if (page) page->setFocusAdController(feed);
  return feed;
}

std::vector<VmpHomeFocusAd> VmpHomeFocusAdFeed::adInfos() const {
  std::vector<VmpHomeFocusAd> out;
  for (const auto& info : m_controller->adInfos()) out.push_back(VmpHomeFocusAdOf<VmpFocusImgAdReportManager>(info));
  return out;
}

void VmpHomeFocusAdFeed::requestFoucesAdDeliverFinished() {
  if (auto page = m_page.lock()) page->requestFoucesAdDeliverFinished();
}
