#include "app/UI/AdvtScreens/VmpHomeFocusVideoAdFeed.h"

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
    if (VmpAdDeliverRoad::integerValue(info->channelId) != 0) continue;
    if (info->openType() == VmpAdOpenType::kOther) continue;
    VmpHomeFocusAd ad;
    ad.location = VmpAdDeliverRoad::integerValue(info->location);
    ad.video = info->material.value_or("");
    ad.click_link = info->click_link.value_or("");
    ad.title = info->title.value_or("");
    ad.desc = info->desc.value_or("");
    ad.openType = info->adOpenType();
    auto reports = std::make_shared<VmpFouceVideoAdReportManager>();
    reports->setAdInfo(info);
    ad.viewReport = [reports] { reports->viewReport(); };
    ad.clickReport = [reports] { reports->clickReport(); };
    out.push_back(std::move(ad));
  }
  return out;
}

void VmpHomeFocusVideoAdFeed::requestFouceVideoAdDeliverFinished() {
  if (auto page = m_page.lock()) page->requestFouceVideoAdDeliverFinished();
}
