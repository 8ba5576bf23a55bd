/*
 * Paints plain pictures and computes sizes that keep their proportions. Both picture functions
 * take their picture from blank(), return it as it is when empty, and otherwise paint it through a
 * context; the size functions are plain arithmetic.
 */
#include "app/Utility/UI/VMUtility_Graphic.h"

#include "platform/ui/GraphicsContext.h"

#include <cmath>

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Rect;

namespace {
// Sides round to the nearest whole pixel, halves away from zero: 10.5 becomes 11, 0.4 becomes 0.
Image blank(const Rect& rect) {
  const Rect r = rect.standardized();
  return Image(static_cast<int>(std::lround(r.size.width)), static_cast<int>(std::lround(r.size.height)));
}
}  // namespace

Image VMUtility_Graphic::getRectBordImageWithColors(const Color& color, const Rect& rect) {
  Image image = blank(rect);
  if (image.empty()) return image;
  GraphicsContext ctx(image);
  // Taken from the rounded picture, not from `rect`, so the fill and outline match its real edges.
  const Rect area{0, 0, double(image.width()), double(image.height())};
  ctx.fill_rect(area, Color::white());
  ctx.stroke_rect(area, color, 2);
  return image;
}

Image VMUtility_Graphic::createImageWithColor(const Color& color, const Rect& rect) {
  Image image = blank(rect);
  if (image.empty()) return image;
  GraphicsContext ctx(image);
  ctx.fill_rect(Rect{0, 0, double(image.width()), double(image.height())}, color);
  return image;
}

VmpSize VMUtility_Graphic::getImageSize(double limit, const VmpSize& size) {
  if (size.width <= limit) return size;
  // With limit 100, 200 by 100 becomes 100 by 50, and 200 by 400 becomes 50 by 100.
  if (size.width >= size.height) return VmpSize{limit, size.height * limit / size.width};
  return VmpSize{size.width * limit / size.height, limit};
}

VmpSize VMUtility_Graphic::getImageSizeByHeight(double height, const VmpSize& size) {
  // Without a height the width divided by zero: an infinite or NaN frame.
  if (size.height <= 0) return {};
  return VmpSize{size.width * height / size.height, height};
}

VmpSize VMUtility_Graphic::zoomSize(const VmpSize& size, const VmpSize& max) {
  if (size.width <= 0 || size.height <= 0 || max.width <= 0 || max.height <= 0) return {};
  const double by_width = max.width / size.width;
  const double by_height = max.height / size.height;
  // The smaller ratio decides, or the other side would overflow: 400 by 300 into 100 by 100
  // compares 0.25 with 0.33 and gives 100 by 75.
  if (static_cast<float>(by_width) < static_cast<float>(by_height)) {
    return VmpSize{max.width, size.height * by_width};
  }
  return VmpSize{size.width * by_height, max.height};
}
