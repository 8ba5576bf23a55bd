#pragma once
// The picture of the application by its name ("update_img.png", or
// "grayArrow" meaning a PNG): the one picture catalogue draws every picture
// a screen names (VmpPictureCatalogue); a name it does not draw is looked up
// among the bundle's resource files. Null when neither has it or the file
// does not decode. Pictures are shared and read-only. Any thread.
#include "platform/ui/Image.h"

#include <memory>
#include <string>

std::shared_ptr<const platform::ui::Image> VmpImageNamed(const std::string& name);
