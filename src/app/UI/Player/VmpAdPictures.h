#pragma once
// The pictures of the ads in the player (sound on and off, details arrow,
// pause-ad close, in-player page close), drawn from shapes on first use;
// any other name is looked up among the player's own pictures. Main thread.

#include "platform/ui/Image.h"

#include <memory>
#include <string>

class VmpAdPictures {
public:
  // `name` with or without ".png"; nullptr when unknown.
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name);
};
