/*
 * Escapes and unescapes URL text byte by byte and keeps no state. Both decoders share one loop
 * that differs only in its treatment of "+", and it checks UTF-8 once at the end, since one
 * character may span several escapes.
 */
#include "app/Utility/VMURLArgs.h"

#include "foundation/VmText.h"
#include "foundation/VmUtf.h"

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

enum class Plus { kSpace, kKept };

std::optional<std::string> unescape(std::string_view text, Plus plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus == Plus::kSpace) {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: in "a%4" i is 1 and the size 3, so 3 >= 3 rejects
      // it.
      if (i + 2 >= text.size()) return std::nullopt;
      const int value = hex_pair_value(text[i + 1], text[i + 2]);
      if (value < 0) return std::nullopt;
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += c;
    }
  }
  bool ok = false;
  VM::utf8_to_utf32(out, &ok);
  if (!ok) return std::nullopt;
  return out;
}

} // namespace

std::string urlArgs_stringByEscapingForURLArgument(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127; the byte 0xE4 gives "%E4".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> urlArgs_stringByUnescapingFromURLArgument(std::string_view text) {
  return unescape(text, Plus::kSpace);
}

std::optional<std::string> urlArgs_stringByRemovingPercentEscapes(std::string_view text) {
  return unescape(text, Plus::kKept);
}
