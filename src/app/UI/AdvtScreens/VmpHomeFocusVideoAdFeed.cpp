/*
 * Picks the home channel's entries out of the delivery at each call and reshapes them into items
 * that hold a video instead of a picture.
 */
#include "app/UI/AdvtScreens/VmpHomeFocusVideoAdFeed.h"

#include "app/UI/AdvtScreens/VmpHomeFocusAdFeed.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/UI/Home/VmpHomePageViewController.h"

std::shared_ptr<VmpHomeFocusVideoAdFeed>
VmpHomeFocusVideoAdFeed::attach(const std::shared_ptr<VmpHomePageViewController>& page) {
  auto feed = std::make_shared<VmpHomeFocusVideoAdFeed>();
  feed->m_page = page;
  feed->m_controller = VmpFouceVideoAdController::initWithDelegate(feed);
  if (page) page->setFocusVideoAdController(feed);
  return feed;
}

std::vector<VmpHomeFocusAd> VmpHomeFocusVideoAdFeed::adInfos() const {
  std::vector<VmpHomeFocusAd> out;
  for (const auto& info : m_controller->adInfos()) {
    // A channel "1" is skipped here, while "tv" reads as 0 and stays.
    if (VmpAdDeliverRoad::integerValue(info->channelId) != 0) continue;
    if (info->openType() == VmpAdOpenType::kOther) continue;
    VmpHomeFocusAd ad = VmpHomeFocusAdOf<VmpFouceVideoAdReportManager>(info);
    ad.video = std::move(ad.material); // a video item has no picture
    // A moved-from string may hold anything, so it is cleared explicitly to leave the item without
    // a picture.
    ad.material.clear();
    out.push_back(std::move(ad));
  }
  return out;
}

// Does nothing once the page is gone.
void VmpHomeFocusVideoAdFeed::requestFouceVideoAdDeliverFinished() {
  if (auto page = m_page.lock()) page->requestFouceVideoAdDeliverFinished();
}
