#pragma once
// A font (family, size in points, weight) and its text metrics.
//
// Metrics come from a fixed model, not from the font files: every code point
// has an advance that is a fixed fraction of the size (printable ASCII from
// a table of the default family's advances, ideographs, full-width forms
// and the ellipsis 1 em, anything else 0.6 em; see Font.cpp), bold is 5%
// wider, and the line height is ceil(1.2 x size). Measurement is therefore
// the same on every machine and with every font version, so layouts and
// text dumps are stable in tests. The renderer draws the glyphs of the real
// family ("WenQuanYi Micro Hei" by default) line by line where the model
// placed the lines; with that family the drawn text matches the model.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class FontWeight { kRegular, kBold };

class Font {
public:
  static constexpr const char* kDefaultFamily = "WenQuanYi Micro Hei";

  Font() = default;
  Font(std::string family, double size, FontWeight weight = FontWeight::kRegular);
  static Font system(double size) { return Font(kDefaultFamily, size); }
  static Font bold_system(double size) { return Font(kDefaultFamily, size, FontWeight::kBold); }

  const std::string& family() const { return m_family; }
  double size() const { return m_size; }
  FontWeight weight() const { return m_weight; }
  bool operator==(const Font&) const = default;

  double line_height() const;
  // Distance from a line's top to its baseline.
  double ascender() const;
  double advance(char32_t code_point) const;
  // The sum of the advances of the UTF-8 text's code points (a "\n" counts 0).
  double width_of(std::string_view utf8) const;
  // "WenQuanYi Micro Hei 17" / "... Bold 17" for dumps.
  std::string description() const;

private:
  std::string m_family = kDefaultFamily;
  double m_size = 17;
  FontWeight m_weight = FontWeight::kRegular;
};

// One decoded code point and where its bytes sit in the text. Invalid or
// truncated sequences decode as U+FFFD one byte at a time.
struct CodePoint {
  char32_t value;
  size_t offset;
  size_t length;
};
std::vector<CodePoint> decode_utf8(std::string_view text);
// Whether a line may break before or after this code point on its own
// (ideographs and full-width forms), as opposed to only at spaces.
bool is_wide(char32_t c);

}  // namespace platform::ui
