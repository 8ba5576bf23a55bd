#pragma once
// Text helpers of the kernel: decimal numbers, hexadecimal, wide-string
// utilities, URL decoding and strict UTF-8 decoding. Narrow strings are byte
// strings (UTF-8 where they hold text); wide strings hold code points. All
// functions are reentrant and independent of any locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Poco {
class StringTokenizer;
}

// Decimal text of the value ("%d", "%lld").
std::string int_to_string(int value);
std::string int64_to_string(int64_t value);

// The leading decimal number of the text: leading blanks (space, \t \n \v \f
// \r) are skipped, then an optional sign and the digits; 0 when there is no
// digit. A value beyond the result type saturates at its minimum or maximum.
int string_to_int(std::string_view text);
int wstring_to_int(std::wstring_view text);
int64_t string_to_int64(std::string_view text);

// 0..9 for '0'..'9', 10..15 for 'a'..'f' and 'A'..'F', -1 for anything else
// (wide characters included).
int hex_digit_value(wchar_t c);
// 16 * value(high) + value(low), 0..255; -1 when either is no hex digit.
int hex_pair_value(wchar_t high, wchar_t low);

// Two upper-case hex digits per byte.
std::string bytes_to_hex(std::string_view bytes);
std::string bytes_to_hex(const void* data, size_t size);
std::wstring bytes_to_hex_wide(std::string_view bytes);
std::wstring bytes_to_hex_wide(const void* data, size_t size);

// Bytes of a hex text of either case; empty for an odd length or any non-hex
// digit (an empty text also gives an empty result).
std::string hex_to_bytes(std::string_view hex);
std::string hex_to_bytes_wide(std::wstring_view hex);

// Copy with every '/' written twice.
std::wstring double_slashes(std::wstring_view text);

// Compares with ASCII letters folded to lower case (other code points compare
// as they are): negative, zero or positive like wcscmp.
int wstring_compare_nocase(std::wstring_view a, std::wstring_view b);

// Copies at most capacity - 1 characters of `text` into `buffer` and
// terminates it; returns the number of characters copied. A capacity of 0
// (or a null buffer) writes nothing.
size_t wstring_copy_to(std::wstring_view text, wchar_t* buffer, size_t capacity);

// Number of tokens held by the tokenizer.
size_t string_tokenizer_count(const Poco::StringTokenizer& tokenizer);

// The standard tokenizer (wcstok): the next token of `text` (null: go on
// where `state` stopped), its end overwritten with a terminator; null when
// no token is left.
// (not reached)
wchar_t* wcstok_wrap(wchar_t* text, const wchar_t* delimiters, wchar_t** state);

// The standard copy (strcpy): `source` and its terminator into
// `destination`, which must hold them; answers `destination`. Nothing in the
// system calls it.
char* strcpy_wrap(char* destination, const char* source);

// "%" followed by two hex digits becomes that byte, "+" becomes a blank,
// everything else is copied. A "%" that is not followed by two hex digits
// (including one at the end of the text) is copied unchanged. Never reads past
// the end of the text.
std::string url_decode(std::string_view text);

// Strict UTF-8 decoding: the code points of the text, or the empty string
// when any sequence is invalid (overlong, surrogate, above U+10FFFF, bad
// continuation byte, cut off by the end of the text).
std::wstring utf8_to_wstring(std::string_view text);

// Decodes `length` bytes as strict UTF-8 and writes their narrow form into
// `out` (replacing its content). Returns 0, or -1 with `out` empty when the
// bytes are not valid UTF-8.
int utf8_to_local(std::string& out, const char* bytes, size_t length);

// url_decode, cut at the first zero byte, then checked as strict UTF-8;
// invalid UTF-8 gives the empty string.
std::string url_decode_utf8(std::string_view text);

// The narrow (UTF-8) form of a wide text.
std::string wstring_to_string_copy(std::wstring_view text);
