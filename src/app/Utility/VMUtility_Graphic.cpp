/*
 * Scales sizes by applying one factor to both sides, which keeps the aspect ratio.
 */
#include "app/Utility/VMUtility_Graphic.h"

VmpSize VMUtility_Graphic::getImageSize(double limit, const VmpSize& size) {
  // Only the width is tested, so 50x400 with limit 100 comes back unchanged.
  if (size.width <= limit) return size;
  // With limit 100, 400x200 becomes 100x50, while 200x400 takes the next line and becomes 50x100.
  if (size.width >= size.height) return VmpSize{limit, size.height * limit / size.width};
  return VmpSize{size.width * limit / size.height, limit};
}

VmpSize VMUtility_Graphic::getImageSizeByHeight(double height, const VmpSize& size) {
  if (size.height <= 0) return {};
  return VmpSize{size.width * height / size.height, height};
}

VmpSize VMUtility_Graphic::zoomSize(const VmpSize& size, const VmpSize& max) {
  if (size.width <= 0 || size.height <= 0 || max.width <= 0 || max.height <= 0) return {};
  const double by_width = max.width / size.width;
  const double by_height = max.height / size.height;
  // The smaller ratio is the one that fits both sides: 200x100 into 100x100 gives 0.5 against 1,
  // so the result is 100x50.
  if (static_cast<float>(by_width) < static_cast<float>(by_height)) {
    return VmpSize{max.width, size.height * by_width};
  }
  return VmpSize{size.width * by_height, max.height};
}
