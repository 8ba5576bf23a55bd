#pragma once
// A PNG encoder tuned for the device screen's frames: opaque RGB, the "Sub"
// row filter and the fastest deflate level, several times faster than the
// general encoder at a somewhat larger size. Alpha is dropped (the screen is
// drawn over white, so every pixel is opaque). Any thread.

#include "platform/ui/Image.h"

#include <string>

namespace platform::device {

// The PNG file's bytes; empty when the image is empty or zlib fails.
std::string encode_screen_png(const ui::Image& image);

} // namespace platform::device
