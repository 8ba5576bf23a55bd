#include "platform/ui/Font.h"

#include <cmath>
#include <string_view>

namespace platform::ui {

namespace {

constexpr double kBoldFactor = 1.05;

// Advances in em of the printable ASCII range by shape class.
double ascii_advance(char32_t c) {
  static constexpr std::string_view kNarrow = "ijl.,:;'!|`";
  static constexpr std::string_view kSlim = "frtI()[]{}\"-";
  if (c == ' ') return 0.3;
  if (kNarrow.find(static_cast<char>(c)) != std::string_view::npos) return 0.25;
  if (kSlim.find(static_cast<char>(c)) != std::string_view::npos) return 0.35;
  if (c == 'm' || c == 'w') return 0.8;
  if (c == 'M' || c == 'W') return 0.85;
  if (c >= 'a' && c <= 'z') return 0.5;
  if (c >= 'A' && c <= 'Z') return 0.65;
  if (c >= '0' && c <= '9') return 0.55;
  return 0.55;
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
  if (c < 0x20 || c == 0x7F || c == 0x200B || c == 0xFEFF) {
    em = 0;
  } else if (c < 0x7F) {
    em = ascii_advance(c);
  } else if (is_wide(c)) {
    em = 1.0;
  } else if (c == 0x2026) {  // the ellipsis of truncated lines
    em = 0.8;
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
