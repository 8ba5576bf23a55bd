#pragma once
// The home page's banner ads: the focus-ad delivery (VmpFocusAdController)
// behind the page's ad source. Each delivered entry becomes one banner item
// for the page to merge at its position, carrying its own view and click
// reports (a view report each time the item comes into sight). The page
// owns the feed; the feed holds the page weakly. Main thread.

#include "app/CommonService/Advt/VmpHomeListAdControllers.h"
#include "app/UI/Home/VmpHomeFocusAdSource.h"

#include <memory>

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
