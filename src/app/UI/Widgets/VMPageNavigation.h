#pragma once
// The one page navigation of the application as the widgets reach it. The
// shell's root controller installs the three operations at start (the
// widgets are below the shell and cannot call it); until then they do
// nothing. Main thread.
#include "app/CommonService/VMChannelListItemEntity.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

struct VMPageNavigation {
  // Pushes a page on the one page navigation.
  std::function<void(const std::shared_ptr<platform::ui::ViewController>& page, bool animated)> pushModlePage;
  // Switches to the tab of a channel entity.
  std::function<void(const std::shared_ptr<VMChannelListItemEntity>& entity)> changeTabbarWithEntity;
  // Marks the right-hand page as loading or moving.
  std::function<void(bool loading)> setIsloadingOrMovingRightView;

  static VMPageNavigation& shared();
};
