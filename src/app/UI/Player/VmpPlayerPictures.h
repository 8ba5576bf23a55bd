#pragma once
// The player's pictures ("pui_..."), drawn from shapes on first use and kept
// for the process, so the repository holds no binary pictures. An unknown
// name answers nullptr. Main thread.

#include "platform/ui/Image.h"

#include <memory>
#include <string>

class VmpPlayerPictures {
public:
  // `name` with or without ".png".
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name);
};
