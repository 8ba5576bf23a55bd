/*
 * Sizes player views for full screen or the 711 x 400 small player and passes status bar and
 * orientation calls to the platform. Both kinds of scaling measure against the landscape screen
 * and finish by moving the view's centre, so the scaled view lands in its new place. Nothing is
 * stored here: the view's own transform is the only record of its current size.
 */
#include "app/UI/Player/VmpPlayerUITool.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/ui/DeviceDisplay.h"
#include "platform/ui/Label.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/View.h"

#include <limits>

namespace pui = platform::ui;

namespace {

// The centre is in the superview's coordinates: small gives (355.5, 200), so a view scaled to 711
// x 400 starts at the superview's origin.
void centre(pui::View& view, bool toSmall, const pui::Size& screen) {
  view.set_center(toSmall ? pui::Point{static_cast<float>(VmpPlayerUITool::kSmallWidth / 2),
                                       static_cast<float>(VmpPlayerUITool::kSmallHeight / 2)}
                          : pui::Point{static_cast<float>(screen.width / 2),
                                       static_cast<float>(screen.height / 2)});
}

} // namespace

// Swaps the sides of the portrait bounds: 768 x 1024 becomes 1024 x 768.
pui::Size VmpPlayerUITool::landscapeSize() {
  const auto b = VMUtility_SystemInfo::iphoneScreenBounds();
  return {b.size.height, b.size.width};
}

void VmpPlayerUITool::scaleFill(pui::View& view, bool toSmall) {
  const pui::Size s = landscapeSize();
  // The view's own transform scaled down to 711 x 400 of the screen, or back
  // up by the inverse factors.
  const float sx = static_cast<float>(toSmall ? kSmallWidth / s.width : s.width / kSmallWidth);
  const float sy = static_cast<float>(toSmall ? kSmallHeight / s.height : s.height / kSmallHeight);
  // Multiplies onto the existing transform, so calls must alternate between small and full. On a
  // 1024-wide screen sx is about 0.694 going down and 1.44 coming back; two calls to small in a
  // row would leave about 0.48.
  view.set_transform(view.transform().scaled(sx, sy));
  centre(view, toSmall, s);
}

void VmpPlayerUITool::scaleAspectFill(pui::View& view, bool toSmall) {
  scaleAspectFill(view, static_cast<float>(kSmallWidth / landscapeSize().width), toSmall);
}

void VmpPlayerUITool::scaleAspectFill(pui::View& view, float factor, bool toSmall) {
  const double f = toSmall ? factor : 1.0;
  // Replaces the transform outright, so repeated calls don't compound, but any earlier scale or
  // rotation of the view is lost.
  view.set_transform(pui::AffineTransform::scale(f, f));
  centre(view, toSmall, landscapeSize());
}

void VmpPlayerUITool::setStatusBarHidden(bool hidden) { pui::StatusBar::set_hidden(hidden); }

bool VmpPlayerUITool::statusBarHidden() { return pui::StatusBar::hidden(); }

pui::Size VmpPlayerUITool::textSize(const pui::Label& label) {
  return label.size_that_fits({2000, std::numeric_limits<double>::max()});
}

void VmpPlayerUITool::setDeviceOrien(std::int64_t orientation) {
  pui::DeviceDisplay::set_orientation(static_cast<std::int32_t>(orientation));
}
