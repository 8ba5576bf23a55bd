#pragma once
// Size arithmetic for pictures: fitting, scaling and limiting sizes while
// keeping their aspect ratio. (The drawing operations come with the
// headless view layer.) Stateless.

#include "app/Utility/VmpFoundation.h"

class VMUtility_Graphic {
public:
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
