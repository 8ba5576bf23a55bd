#pragma once
// The home page's focus-video ads: the focus-video delivery
// (VmpFouceVideoAdController) behind the page's second banner-ad source.
// The home page is channel 0: the entries of that channel (no channel, "0"
// or a text that reads as no number) become banner items that play their
// video while they are the banner's current item; the entries of the other
// channels belong to the channels' pages and are left out here, and so are
// the entries another network answers for (open type 5), whose own view
// nothing in the system makes. Each item carries its reports: a view each
// time it comes into sight, a click once its tap opened something. The page
// owns the feed; the feed holds the page weakly. Main thread.

#include "app/CommonService/Advt/VmpHomeListAdControllers.h"
#include "app/UI/Home/VmpHomeFocusAdSource.h"

#include <memory>

class VmpHomePageViewController;

class VmpHomeFocusVideoAdFeed : public VmpHomeFocusAdSource,
                                public VmpFouceVideoAdControllerDelegate,
                                public std::enable_shared_from_this<VmpHomeFocusVideoAdFeed> {
public:
  // Makes the feed and gives it to `page` as its focus-video source.
  static std::shared_ptr<VmpHomeFocusVideoAdFeed> attach(const std::shared_ptr<VmpHomePageViewController>& page);

  bool shouldRequestDeliver() override { return m_controller->shouldRequestDeliver(); }
  void requestDeliver() override { m_controller->requestDeliver(); }
  std::vector<VmpHomeFocusAd> adInfos() const override;
  void requestFouceVideoAdDeliverFinished() override;

  const std::shared_ptr<VmpFouceVideoAdController>& controller() const { return m_controller; }

private:
  std::weak_ptr<VmpHomePageViewController> m_page;
  std::shared_ptr<VmpFouceVideoAdController> m_controller;
};
