#pragma once
// The picture of a resource of the application bundle by its name ("wifi.png",
// or "NetworkUnavilable" meaning a PNG), or null when the bundle has none or it
// does not decode. Pictures are shared and read-only. Any thread.

#include "platform/ui/Image.h"

#include <memory>
#include <string>

std::shared_ptr<const platform::ui::Image> VMImageNamed(const std::string& name);
