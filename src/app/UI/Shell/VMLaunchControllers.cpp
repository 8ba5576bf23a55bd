/*
 * Builds the fixed 1024 by 768 views of the launch window and wraps a root page in a navigation
 * controller.
 */
#include "app/UI/Shell/VMLaunchControllers.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;

void VMSysRootViewController::load_view() {
  set_view(std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768}));
}

void VMSysLaunchImgViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  pui::Rect frame = view->frame();
  // The versions are compared as numbers, so "10.0" counts as newer than "7.0", which a plain text
  // comparison would get wrong.
  if (VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "7.0") < 0) {
    // Only the origin moves: the picture then spans y -20 to 748.
    frame.origin.y = -20;
  }
  auto picture = std::make_shared<pui::ImageView>(frame, VmpImageNamed("Default-Landscape.png"));
  picture->set_identifier("Default-Landscape.png");
  view->add_subview(picture);
  set_view(view);
}

std::shared_ptr<VMNavigationViewController> VMNavigationViewController::make(
    const std::shared_ptr<pui::ViewController>& root) {
  auto nav = std::make_shared<VMNavigationViewController>();
  // A null root gives a navigation controller with an empty stack.
  if (root) nav->set_view_controllers({root});
  return nav;
}
