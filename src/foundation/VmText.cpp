/*
 * Converts between text and numbers and between bytes and hex digits, and decodes URL text. Narrow
 * and wide variants share templates. Malformed input yields a value, not an exception: numbers
 * stop at the first non-digit, hex gives an empty string, and a bad percent escape stays as
 * written. url_decode_utf8() chains percent decoding, a cut at the first zero byte and the UTF-8
 * conversion.
 */
#include "foundation/VmText.h"

#include <Poco/StringTokenizer.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>

#include "foundation/VmUtf.h"

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool is_c_space(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Shared by the narrow and wide parsers: the atoi rule with saturation.
template <class Int, class Char> Int parse_leading_decimal(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && is_c_space(static_cast<wchar_t>(text[i])))
    ++i;
  bool negative = false;
  // One sign at most is taken, so "+-5" finds no digit next and gives 0, as text without digits
  // does.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the minimum value fits.
  constexpr Int kMin = std::numeric_limits<Int>::min();
  constexpr Int kMax = std::numeric_limits<Int>::max();
  Int value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const Int digit = static_cast<Int>(text[i] - '0');
    // Tests before multiplying, so nothing overflows; the division truncates toward zero. For int,
    // with value -214748364, digit 8 gives the limit -214748364 and passes, while digit 9 gives
    // -214748363 and saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      break;
    }
    value = static_cast<Int>(value * 10 - digit);
  }
  if (saturated) return negative ? kMin : kMax;
  if (negative) return value;
  // As int, "2147483648" reaches kMin without saturating, and kMin has no positive counterpart.
  return value == kMin ? kMax : static_cast<Int>(-value);
}

template <class Char> std::basic_string<Char> to_hex(const unsigned char* data, size_t size) {
  std::basic_string<Char> out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(static_cast<Char>(kUpperHex[data[i] >> 4]));
    out.push_back(static_cast<Char>(kUpperHex[data[i] & 0x0F]));
  }
  return out;
}

template <class Char> std::string from_hex(std::basic_string_view<Char> hex) {
  if (hex.size() % 2 != 0) return std::string();
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int byte = hex_pair_value(static_cast<wchar_t>(hex[i]), static_cast<wchar_t>(hex[i + 1]));
    // One bad digit discards the bytes decoded so far; the empty result looks like that of empty
    // input.
    if (byte < 0) return std::string();
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// Folds A to Z only, whatever the locale, so other letters keep their case.
wchar_t ascii_lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

} // namespace

std::string int_to_string(int value) { return std::to_string(value); }

std::string int64_to_string(int64_t value) { return std::to_string(value); }

int string_to_int(std::string_view text) { return parse_leading_decimal<int>(text); }

int wstring_to_int(std::wstring_view text) { return parse_leading_decimal<int>(text); }

int64_t string_to_int64(std::string_view text) { return parse_leading_decimal<int64_t>(text); }

int hex_digit_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Gives 0 to 255, or -1 when either digit is bad: '4' and 'F' make 4 * 16 + 15 = 79.
int hex_pair_value(wchar_t high, wchar_t low) {
  const int h = hex_digit_value(high);
  const int l = hex_digit_value(low);
  return (h < 0 || l < 0) ? -1 : h * 16 + l;
}

std::string bytes_to_hex(std::string_view bytes) {
  return to_hex<char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string bytes_to_hex(const void* data, size_t size) {
  return to_hex<char>(static_cast<const unsigned char*>(data), size);
}

std::wstring bytes_to_hex_wide(std::string_view bytes) {
  return to_hex<wchar_t>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::wstring bytes_to_hex_wide(const void* data, size_t size) {
  return to_hex<wchar_t>(static_cast<const unsigned char*>(data), size);
}

std::string hex_to_bytes(std::string_view hex) { return from_hex(hex); }

std::string hex_to_bytes_wide(std::wstring_view hex) { return from_hex(hex); }

std::wstring double_slashes(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + 8);
  for (wchar_t c : text) {
    out.push_back(c);
    if (c == L'/') out.push_back(c);
  }
  return out;
}

// Orders by folded character value; when one text is a prefix of the other, the shorter comes
// first.
int wstring_compare_nocase(std::wstring_view a, std::wstring_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const wchar_t x = ascii_lower(a[i]);
    const wchar_t y = ascii_lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t wstring_copy_to(std::wstring_view text, wchar_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  // Keeps one place for the terminator: with capacity 4, "hello" is stored as "hel" and 3 is
  // returned.
  const size_t n = std::min(text.size(), capacity - 1);
  text.copy(buffer, n);
  buffer[n] = L'\0';
  return n;
}

size_t string_tokenizer_count(const Poco::StringTokenizer& tokenizer) { return tokenizer.count(); }

wchar_t* wcstok_wrap(wchar_t* text, const wchar_t* delimiters, wchar_t** state) {
  return std::wcstok(text, delimiters, state);
}

// The destination must have room for the source and its terminator, and the two must not overlap.
char* strcpy_wrap(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const int byte = (c == '%' && text.size() - i >= 3)
                         ? hex_pair_value(static_cast<unsigned char>(text[i + 1]),
                                          static_cast<unsigned char>(text[i + 2]))
                         : -1;
    if (byte >= 0) {
      out.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      // A malformed escape keeps its '%', and the next two characters are then read on their own.
      // A '+' decoded from "%2B" does not come through here and stays a plus.
      out.push_back(c == '+' ? ' ' : c);
    }
  }
  return out;
}

std::wstring utf8_to_wstring(std::string_view text) { return VM::utf8_to_utf32(text); }

// Empties out before reading, so a -1 leaves no old text in it, and bytes must not point into out.
int utf8_to_local(std::string& out, const char* bytes, size_t length) {
  out.clear();
  if (length == 0) return 0;
  if (bytes == nullptr) return -1;
  bool ok = false;
  const std::wstring wide = VM::utf8_to_utf32(std::string_view(bytes, length), &ok);
  if (!ok) return -1;
  out = wstring_to_string(wide);
  return 0;
}

std::string url_decode_utf8(std::string_view text) {
  std::string decoded = url_decode(text);
  // Text after a decoded zero byte is dropped: "a%00b" gives "a".
  const size_t zero = decoded.find('\0');
  if (zero != std::string::npos) decoded.resize(zero);
  std::string out;
  // The result code can be ignored: invalid UTF-8 leaves out empty, which is then returned.
  utf8_to_local(out, decoded.data(), decoded.size());
  return out;
}

std::string wstring_to_string_copy(std::wstring_view text) { return wstring_to_string(text); }
