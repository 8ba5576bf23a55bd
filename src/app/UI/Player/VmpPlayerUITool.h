#pragma once
// Class operations the player's views share: the landscape geometry of the
// player, the switch of a view between full screen and the small embedded
// player (711 x 400), the device's status bar and orientation, and the size
// of a label's text. Main thread.

#include "platform/ui/Geometry.h"

#include <cstdint>

namespace platform::ui {
class Label;
class View;
} // namespace platform::ui

class VmpPlayerUITool {
public:
  static constexpr double kSmallWidth = 711;
  static constexpr double kSmallHeight = 400;
  // The landscape screen: width = the portrait bounds' height.
  static platform::ui::Size landscapeSize();
  // Scales the view's current transform to the small view (711 / width,
  // 400 / height) or back (the inverse factors), then centres it.
  static void scaleFill(platform::ui::View& view, bool toSmall);
  // A uniform scale (711 / landscape width) for small, none for full.
  static void scaleAspectFill(platform::ui::View& view, bool toSmall);
  // A uniform scale of `factor` for small, none for full.
  static void scaleAspectFill(platform::ui::View& view, float factor, bool toSmall);
  // The device's status bar, which a full-screen player hides with its panel.
  static void setStatusBarHidden(bool hidden);
  static bool statusBarHidden();
  // The label's text in its font, on lines at most 2000 points wide.
  static platform::ui::Size textSize(const platform::ui::Label& label);
  // Asks the device to turn to `orientation` (the platform's codes).
  static void setDeviceOrien(std::int64_t orientation);
};
