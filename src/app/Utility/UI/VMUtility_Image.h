#pragma once
// Picture operations: scaling, resizing, capturing a view, saving as PNG and
// handing a picture to the saved-photos album. Failures show in the result
// (an empty picture, false). Main thread (capture draws views).

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <string>

class VMUtility_Image {
public:
  // reSizeImage to the picture's size times `scale`.
  static platform::ui::Image scaleImage(const platform::ui::Image& image, float scale);
  // The picture drawn into a new one of `size` from the origin (stretched).
  static platform::ui::Image reSizeImage(const platform::ui::Image& image, const platform::ui::Size& size);
  // The view and its subviews drawn into a picture of the view's frame
  // size (transparent where nothing is drawn).
  static platform::ui::Image captureImagfeFromView(platform::ui::View& view);
  // The picture's PNG form written to `path` durably; false for an empty
  // picture or a failed write.
  static bool saveImageToPngFile(const platform::ui::Image& image, const std::string& path);
  // Hands the picture to the saved-photos album; no result is reported.
  static void saveImageToAlbum(const platform::ui::Image& image);
};
