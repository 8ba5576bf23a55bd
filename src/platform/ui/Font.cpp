#include "platform/ui/Font.h"

#include <cmath>

namespace platform::ui {

namespace {

constexpr double kBoldFactor = 1.05;

// Advances of the printable ASCII range (U+0020..U+007E) in hundredths of
// an em: the default family's own advances, rounded, fixed here so that
// measurement never depends on the installed font.
constexpr unsigned char kAsciiAdvance[95] = {
    26, 27, 40, 65, 55, 83, 70, 23, 30, 30, 55, 55, 25, 32, 27, 37,  // space ! " # $ % & ' ( ) * + , - . /
    55, 55, 55, 55, 55, 55, 55, 55, 55, 55, 27, 27, 55, 55, 55, 43,  // 0-9 : ; < = > ?
    87, 61, 62, 60, 68, 53, 49, 69, 70, 34, 27, 58, 49, 87, 73, 74,  // @ A-O
    58, 74, 59, 52, 52, 70, 57, 88, 55, 53, 54, 30, 37, 30, 53, 41,  // P-Z [ \ ] ^ _
    58, 53, 59, 46, 59, 54, 33, 52, 59, 26, 26, 50, 26, 90, 59, 58,  // ` a-o
    59, 59, 40, 45, 34, 59, 48, 75, 50, 49, 44, 35, 55, 35, 55,      // p-z { | } ~
};

// Punctuation and symbols the default family draws a full em wide.
bool full_width_symbol(char32_t c) {
  // Pictographs and emoji are drawn square, as the colour-emoji face has them.
  if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF)) return true;
  return c == 0x2014 || c == 0x2015 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x2026 ||
         (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2460 && c <= 0x24FF) || (c >= 0x25A0 && c <= 0x25FF);
}

}  // namespace

Font::Font(std::string family, double size, FontWeight weight)
    : m_family(std::move(family)), m_size(size > 0 ? size : 0), m_weight(weight) {
  if (m_family.empty()) m_family = kDefaultFamily;
}

double Font::line_height() const { return std::ceil(m_size * 1.2); }
double Font::ascender() const { return std::round(m_size * 0.95); }

bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

double Font::advance(char32_t c) const {
  double em;
  // Zero-width joiners and variation selectors join or colour their neighbour.
  if (c < 0x20 || c == 0x7F || c == 0x200B || c == 0x200D || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F)) {
    em = 0;
  } else if (c < 0x7F) {
    em = kAsciiAdvance[c - 0x20] / 100.0;
  } else if (is_wide(c) || full_width_symbol(c)) {
    em = 1.0;
  } else {
    em = 0.6;
  }
  const double w = em * m_size;
  return m_weight == FontWeight::kBold ? w * kBoldFactor : w;
}

double Font::width_of(std::string_view utf8) const {
  double w = 0;
  for (const CodePoint& cp : decode_utf8(utf8)) w += advance(cp.value);
  return w;
}

std::string Font::description() const {
  std::string s = m_family;
  if (m_weight == FontWeight::kBold) s += " Bold";
  double whole;
  if (std::modf(m_size, &whole) == 0) {
    s += " " + std::to_string(static_cast<long long>(whole));
  } else {
    s += " " + std::to_string(m_size);
  }
  return s;
}

std::vector<CodePoint> decode_utf8(std::string_view s) {
  std::vector<CodePoint> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t v = 0;
    if (b0 < 0x80) {
      len = 1;
      v = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      v = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      v = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      v = b0 & 0x07;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      v = (v << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are invalid.
    if (ok && ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
               (v >= 0xD800 && v <= 0xDFFF))) {
      ok = false;
    }
    if (!ok) {
      out.push_back({0xFFFD, i, 1});
      ++i;
      continue;
    }
    out.push_back({v, i, len});
    i += len;
  }
  return out;
}

}  // namespace platform::ui
