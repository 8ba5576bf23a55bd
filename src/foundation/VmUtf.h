#pragma once
// The one fixed UTF-8 <-> UTF-32 codec of the project. Wide strings
// (std::wstring, 32-bit on Linux) hold code points; narrow strings hold UTF-8.
// No locale is involved anywhere.

#include <string>
#include <string_view>

namespace VM {

// Strict decoding: overlong forms, surrogates, values above U+10FFFF, bad
// continuation bytes and truncated sequences make the whole result empty.
// `ok` (optional) tells an empty input from an invalid one.
std::wstring utf8_to_utf32(std::string_view text, bool* ok = nullptr);

// Lenient decoding for display and paths: each invalid byte becomes U+FFFD.
std::wstring utf8_to_utf32_lenient(std::string_view text);

// Encodes code points; a value that is no Unicode scalar (surrogate or above
// U+10FFFF) is written as U+FFFD.
std::string utf32_to_utf8(std::wstring_view text);

} // namespace VM

// The kernel's narrow/wide conversions: UTF-8 <-> code points, no locale.
// wstring_to_string never fails (non-scalars become U+FFFD); string_to_wstring
// decodes leniently so that a stray byte in a name does not lose the name.
inline std::string wstring_to_string(std::wstring_view text) { return VM::utf32_to_utf8(text); }
inline std::wstring string_to_wstring(std::string_view text) {
  return VM::utf8_to_utf32_lenient(text);
}
