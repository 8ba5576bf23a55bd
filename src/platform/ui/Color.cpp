/*
 * Converts colours between 0..1 doubles and bytes, clamping in either direction because the public
 * fields can hold any value.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

namespace {
// NaN needs its own test because std::clamp would hand it back unchanged.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); }
}  // namespace

Color Color::rgba(double r, double g, double b, double a) { return {clamp01(r), clamp01(g), clamp01(b), clamp01(a)}; }

Color Color::hex(std::uint32_t rgb) {
  return rgba(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
}

std::string Color::to_string() const {
  char buf[16];
  const Rgba8 p = Rgba8::from(*this);
  // Opacity is judged after rounding: alpha 0.999 becomes 255 and prints in the short form.
  if (p.a == 255) {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", p.r, p.g, p.b);
  } else {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", p.r, p.g, p.b, p.a);
  }
  return buf;
}

Rgba8 Rgba8::from(const Color& c) { return {to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a)}; }

}  // namespace platform::ui
