#pragma once
// The picture of a resource of the application bundle by its name
// ("update_img.png", or "grayArrow" meaning a PNG), or null when the bundle
// has none or it does not decode. Read on every call; callers keep them.
// Pictures are shared and read-only. Any thread.
#include "platform/ui/Image.h"

#include <memory>
#include <string>

std::shared_ptr<const platform::ui::Image> VmpImageNamed(const std::string& name);
