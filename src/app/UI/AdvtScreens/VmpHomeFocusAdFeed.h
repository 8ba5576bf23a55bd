#pragma once
// The home page's banner ads: the focus-ad delivery (VmpFocusAdController)
// behind the page's ad source. Each delivered entry becomes one banner item
// for the page to merge at its position, carrying its own view and click
// reports (a view report each time the item comes into sight). The page
// owns the feed; the feed holds the page weakly. Main thread.

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpHomeListAdControllers.h"
#include "app/UI/Home/VmpHomeFocusAdSource.h"

#include <memory>

// The banner item of one focus entry (picture or video: its material is left
// in `material`), with a report manager of type `Reports` made for it.
template <class Reports, class Info>
VmpHomeFocusAd VmpHomeFocusAdOf(const std::shared_ptr<Info>& info) {
  VmpHomeFocusAd ad;
  ad.location = VmpAdDeliverRoad::integerValue(info->location);
  ad.material = info->material.value_or("");
  ad.click_link = info->click_link.value_or("");
  ad.title = info->title.value_or("");
  ad.desc = info->desc.value_or("");
  ad.openType = info->adOpenType();
  auto reports = std::make_shared<Reports>();
  reports->setAdInfo(info);
  ad.viewReport = [reports] { reports->viewReport(); };
  ad.clickReport = [reports] { reports->clickReport(); };
  return ad;
}

class VmpHomePageViewController;

class VmpHomeFocusAdFeed : public VmpHomeFocusAdSource,
                           public VmpFocusAdControllerDelegate,
                           public std::enable_shared_from_this<VmpHomeFocusAdFeed> {
public:
  // Makes the feed and gives it to `page` as its ad source.
  static std::shared_ptr<VmpHomeFocusAdFeed> attach(const std::shared_ptr<VmpHomePageViewController>& page);

  bool shouldRequestDeliver() override { return m_controller->shouldRequestDeliver(); }
  void requestDeliver() override { m_controller->requestDeliver(); }
  std::vector<VmpHomeFocusAd> adInfos() const override;
  void requestFoucesAdDeliverFinished() override;

  const std::shared_ptr<VmpFocusAdController>& controller() const { return m_controller; }

private:
  std::weak_ptr<VmpHomePageViewController> m_page;
  std::shared_ptr<VmpFocusAdController> m_controller;
};
