#pragma once
// The device's saved-photos album: pictures handed to it are kept as PNG
// files "photo-0001.png", "photo-0002.png", ... in "<shared root>/PhotoAlbum"
// (outside the application's folder, as the album outlives the app).
// Thread-safe.

#include "platform/ui/Image.h"

#include <string>
#include <vector>

namespace platform::ui {

class PhotoAlbum {
public:
  static std::string folder();
  // The new file's path, or empty when the picture is empty or cannot be
  // written.
  static std::string save(const Image& image);
  // The album's files in name order.
  static std::vector<std::string> photos();
};

}  // namespace platform::ui
