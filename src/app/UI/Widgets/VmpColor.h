#pragma once
// Colours written as the application writes them: red, green, blue over 255.
#include "platform/ui/Color.h"

inline platform::ui::Color VmpRGB(double r, double g, double b, double a = 1) {
  return platform::ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, a);
}
// The accent of selected states.
inline platform::ui::Color VmpAccentOrange() { return VmpRGB(247, 110, 0); }
