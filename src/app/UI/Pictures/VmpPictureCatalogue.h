#pragma once
// The one catalogue of the application's pictures: every picture a screen
// asks for by name is drawn by one family (a function that lists its
// pictures, in VmpPictureFamilies.h) and found here by that name. Pictures
// are drawn on first use, kept for the process, shared and read-only.
// Any thread.

#include "app/UI/Pictures/VmpPictureTable.h"

#include <memory>
#include <string>
#include <vector>

class VmpPictureCatalogue {
public:
  // `name` with or without ".png"; nullptr when no family draws it.
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name);
  // The picture drawn at width by height, as it would look stretched by its
  // caps (line widths and corners kept); its own size when either is 0.
  static std::shared_ptr<const platform::ui::Image> drawnAt(const std::string& name, int width,
                                                            int height);
  static bool contains(const std::string& name);
  // Every name, sorted.
  static std::vector<std::string> names();
  // Names drawn by more than one family (each should be drawn in one place).
  static std::vector<std::string> drawnTwice();
};
