/*
 * Converts between UTF-8 and wide strings that hold one code point per character. Both decoders
 * walk the text by the length decode_one returns and differ only in how they treat its 0: the
 * strict one gives up the whole result, the lenient one substitutes and goes on.
 */
#include "foundation/VmUtf.h"

namespace VM {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at text[i]; returns its length, or 0 when invalid.
size_t decode_one(std::string_view text, size_t i, char32_t& cp) {
  // Unsigned, since a negative char would pass the < 0x80 test as ASCII.
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    // Smallest value that needs this length; anything lower is an overlong form and is refused at
    // the end.
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + len - 1].
  if (text.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

} // namespace

std::wstring utf8_to_utf32(std::string_view text, bool* ok) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t n = decode_one(text, i, cp);
    if (n == 0) {
      if (ok != nullptr) *ok = false;
      return std::wstring();
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += n;
  }
  if (ok != nullptr) *ok = true;
  return out;
}

std::wstring utf8_to_utf32_lenient(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t n = decode_one(text, i, cp);
    if (n == 0) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      // Skips one byte only, so C3 28 gives U+FFFD and then '('.
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(cp));
      i += n;
    }
  }
  return out;
}

std::string utf32_to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto cp = static_cast<char32_t>(wc);
    // A negative wchar_t becomes a huge char32_t here and is replaced too.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // U+00E9: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

} // namespace VM
