#pragma once
// Hairline separators for the media page and other screens: on a screen of
// scale above 1 a line is half a point thick. Main thread.

#include "platform/ui/Geometry.h"

#include <memory>
#include <string>

namespace platform::ui {
class ImageView;
class View;
} // namespace platform::ui

class VmpMediaPageComon {
public:
  // A grey (204) view with `frame`, added to `superView`.
  static std::shared_ptr<platform::ui::View> createLineViewWithFrame(const platform::ui::Rect& frame,
                                                                     const std::shared_ptr<platform::ui::View>& superView,
                                                                     bool isVertical);
  // An image view showing picture `image`; a horizontal line on such a
  // screen also moves up by half a point (not above 0).
  static std::shared_ptr<platform::ui::ImageView>
  createLineViewWithImage(const std::string& image, const platform::ui::Rect& frame,
                          const std::shared_ptr<platform::ui::View>& superView, bool isVertical);
  // The thin frame (exposed for tests).
  static platform::ui::Rect lineFrame(platform::ui::Rect frame, bool isVertical, bool moveUp);
};
