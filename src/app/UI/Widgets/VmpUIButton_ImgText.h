#pragma once
// Lays a button out as an image with a title beside it, as the download and
// settings rows use it: the image is pushed left by half the room the title
// leaves plus 20 points, the title right by `width`, both left-aligned; the
// title in "HelveticaNeue" 21 on a clear background. Main thread.
#include "platform/ui/Button.h"

#include <memory>
#include <string>

void VmpSetImageWithTitle(platform::ui::Button& button, std::shared_ptr<const platform::ui::Image> image,
                          const std::string& title, platform::ui::ControlState state, double width);
