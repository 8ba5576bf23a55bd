#include "app/Utility/UI/VMUtility_Image.h"

#include "platform/PlatformLog.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Renderer.h"

#include <cmath>

using platform::ui::Image;
using platform::ui::Size;

Image VMUtility_Image::scaleImage(const Image& image, float scale) {
  const Size s = image.size();
  return reSizeImage(image, Size{s.width * scale, s.height * scale});
}

Image VMUtility_Image::reSizeImage(const Image& image, const Size& size) {
  // An infinite or NaN size has no whole number of pixels: the conversion is
  // undefined (a picture of any size, or a crash).
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) return {};
  return image.scaled(size);
}

Image VMUtility_Image::captureImagfeFromView(platform::ui::View& view) {
  const Size frame = view.frame().size;
  Image drawn = platform::ui::Renderer::render(view);
  // The drawing has the bounds' size; a transformed view's frame differs.
  if (drawn.size() != Size{std::ceil(frame.width), std::ceil(frame.height)}) drawn = drawn.scaled(frame);
  return drawn;
}

bool VMUtility_Image::saveImageToPngFile(const Image& image, const std::string& path) {
  return image.save_png(path);
}

void VMUtility_Image::saveImageToAlbum(const Image& image) {
  if (platform::ui::PhotoAlbum::save(image).empty()) {
    platform::PlatformLog::diagnostic("saving a picture to the photo album failed");
  }
}
