#pragma once
// A colour: red, green, blue and alpha components in 0..1 (device RGB, not
// premultiplied). Named colours carry the platform's values (grey is 0.5,
// light grey 2/3, dark grey 1/3).

#include <cstdint>
#include <string>

namespace platform::ui {

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;

  // Components are clamped to 0..1.
  static Color rgba(double r, double g, double b, double a = 1);
  static Color white(double w, double a = 1) { return rgba(w, w, w, a); }
  // 0xRRGGBB, opaque.
  static Color hex(std::uint32_t rgb);

  static Color clear() { return {}; }
  static Color black() { return white(0); }
  static Color white() { return white(1); }
  static Color gray() { return white(0.5); }
  static Color light_gray() { return white(2.0 / 3); }
  static Color dark_gray() { return white(1.0 / 3); }
  static Color red() { return rgba(1, 0, 0); }
  static Color green() { return rgba(0, 1, 0); }
  static Color blue() { return rgba(0, 0, 1); }
  static Color yellow() { return rgba(1, 1, 0); }
  static Color orange() { return rgba(1, 0.5, 0); }

  Color with_alpha(double alpha) const { return rgba(r, g, b, alpha); }
  bool is_clear() const { return a <= 0; }
  // "#rrggbb" when opaque, "#rrggbbaa" otherwise, components rounded to bytes.
  std::string to_string() const;
};

// One pixel as 8-bit straight (not premultiplied) components.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
  static Rgba8 from(const Color& c);
};

}  // namespace platform::ui
