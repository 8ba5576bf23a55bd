#pragma once
// Picture helpers: plain and bordered colour pictures, and size arithmetic
// for fitting, scaling and limiting sizes while keeping their aspect ratio.
// Stateless; the drawing operations are for the main thread.

#include "app/Utility/VmpFoundation.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

class VMUtility_Graphic {
public:
  // A picture of the rectangle's size, white, outlined with `color` at line
  // width 2 along its edges (so one pixel of the outline shows inside). The
  // rectangle's origin does not move the drawing.
  static platform::ui::Image getRectBordImageWithColors(const platform::ui::Color& color,
                                                        const platform::ui::Rect& rect);
  // A picture of the rectangle's size filled with `color`.
  static platform::ui::Image createImageWithColor(const platform::ui::Color& color, const platform::ui::Rect& rect);

  // Unchanged when the width is at most `limit`; otherwise scaled so that
  // the longer side equals `limit`.
  static VmpSize getImageSize(double limit, const VmpSize& size);
  // Scaled to `height`; a size without height gives the zero size.
  static VmpSize getImageSizeByHeight(double height, const VmpSize& size);
  // The largest size of the same aspect ratio inside `max` (up or down); a
  // tie of the two ratios (in single precision) fits the height; any side
  // not above 0 gives the zero size.
  static VmpSize zoomSize(const VmpSize& size, const VmpSize& max);
};
