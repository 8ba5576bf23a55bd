#include "app/UI/AdvtScreens/VmpHomeFocusAdFeed.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/UI/Home/VmpHomePageViewController.h"

std::shared_ptr<VmpHomeFocusAdFeed> VmpHomeFocusAdFeed::attach(const std::shared_ptr<VmpHomePageViewController>& page) {
  auto feed = std::make_shared<VmpHomeFocusAdFeed>();
  feed->m_page = page;
  feed->m_controller = VmpFocusAdController::initWithDelegate(feed);
  if (page) page->setFocusAdController(feed);
  return feed;
}

std::vector<VmpHomeFocusAd> VmpHomeFocusAdFeed::adInfos() const {
  std::vector<VmpHomeFocusAd> out;
  for (const auto& info : m_controller->adInfos()) {
    VmpHomeFocusAd ad;
    ad.location = VmpAdDeliverRoad::integerValue(info->location);
    ad.material = info->material.value_or("");
    ad.click_link = info->click_link.value_or("");
    ad.title = info->title.value_or("");
    ad.desc = info->desc.value_or("");
    ad.openType = info->adOpenType();
    auto reports = std::make_shared<VmpFocusImgAdReportManager>();
    reports->setAdInfo(info);
    ad.viewReport = [reports] { reports->viewReport(); };
    ad.clickReport = [reports] { reports->clickReport(); };
    out.push_back(std::move(ad));
  }
  return out;
}

void VmpHomeFocusAdFeed::requestFoucesAdDeliverFinished() {
  if (auto page = m_page.lock()) page->requestFoucesAdDeliverFinished();
}
