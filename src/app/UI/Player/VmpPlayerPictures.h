#pragma once
// The player's way of asking for a picture by name: the application's one
// picture catalogue (VmpPictureCatalogue), which draws the player's
// pictures ("pui_...") beside every other screen's. An unknown name answers
// nullptr. Any thread.

#include "app/UI/Pictures/VmpPictureCatalogue.h"

#include <memory>
#include <string>

class VmpPlayerPictures {
public:
  // `name` with or without ".png".
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name) {
    return VmpPictureCatalogue::named(name);
  }
  static std::shared_ptr<const platform::ui::Image> drawnAt(const std::string& name, int width,
                                                            int height) {
    return VmpPictureCatalogue::drawnAt(name, width, height);
  }
};
