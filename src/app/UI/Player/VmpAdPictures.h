#pragma once
// The ads' way of asking for a picture by name (sound on and off, details
// arrow, pause-ad close, in-player page close): the application's one
// picture catalogue. Any thread.

#include "app/UI/Pictures/VmpPictureCatalogue.h"

#include <memory>
#include <string>

class VmpAdPictures {
public:
  // `name` with or without ".png"; nullptr when unknown.
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name) {
    return VmpPictureCatalogue::named(name);
  }
};
