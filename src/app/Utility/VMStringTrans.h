#pragma once
// Conversions at the kernel boundary: UTF-8 byte strings, wide strings of
// code points (32-bit wchar_t) and the two forms of a 20-byte info hash.
// Every conversion goes through the project's one UTF-8 <-> UTF-32 codec; no
// locale is consulted or changed, so any thread may call these, and names in
// any script convert unchanged. A byte that is not valid UTF-8 becomes U+FFFD
// instead of cutting the text short. Stateless.

#include <string>
#include <string_view>

class VMStringTrans {
public:
  static std::wstring wstringFromString(std::string_view text);
  // Reads up to the terminating zero; nullptr gives the empty text.
  static std::wstring wstringFromCharP(const char* text);
  static std::string stringFromWString(std::wstring_view text);
  static std::string stringFromWCharT(const wchar_t* text);
  static std::wstring wstringFromWCharT(const wchar_t* text);
  // The platform string is UTF-8 already: these keep the bytes up to the
  // first zero byte, as a C string would.
  static std::string nsstringFromString(std::string_view text);
  static std::string nsstringFromWString(std::wstring_view text);
  static std::string nsstringFromWCharT(const wchar_t* text);
  static std::string stringFromNString(std::string_view text);
  static std::wstring wstringFromNString(std::string_view text);

  // 40 hexadecimal digits (either case) to 20 raw bytes. Any other length, or
  // a pair that is not two hexadecimal digits, gives the empty string (a
  // malformed hash is never turned into a wrong one).
  static std::string hashID20FromHashID40(std::string_view hex40);
  // 20 raw bytes to 40 lower-case digits; nullptr gives the empty text.
  // REQUIRES: `raw20` points at 20 readable bytes.
  static std::string hashID40FromHashID20(const void* raw20);
  static std::string hashID40FromHashID20(std::string_view raw20); // REQUIRES: size 20, else empty text
};
