#include "app/Utility/VMStringTrans.h"

#include "kernel/common/VmUtf.h"

#include <cwchar>

namespace {

std::string_view up_to_zero(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::wstring_view up_to_zero(std::wstring_view text) {
  const size_t zero = text.find(L'\0');
  return zero == std::wstring_view::npos ? text : text.substr(0, zero);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::wstring VMStringTrans::wstringFromString(std::string_view text) {
  return VM::utf8_to_utf32_lenient(up_to_zero(text));
}

std::wstring VMStringTrans::wstringFromCharP(const char* text) {
  return text ? wstringFromString(text) : std::wstring();
}

std::string VMStringTrans::stringFromWString(std::wstring_view text) { return VM::utf32_to_utf8(up_to_zero(text)); }

std::string VMStringTrans::stringFromWCharT(const wchar_t* text) {
  return text ? stringFromWString(text) : std::string();
}

std::wstring VMStringTrans::wstringFromWCharT(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

std::string VMStringTrans::nsstringFromString(std::string_view text) { return std::string(up_to_zero(text)); }

std::string VMStringTrans::nsstringFromWString(std::wstring_view text) { return stringFromWString(text); }

std::string VMStringTrans::nsstringFromWCharT(const wchar_t* text) { return stringFromWCharT(text); }

std::string VMStringTrans::stringFromNString(std::string_view text) { return std::string(text); }

std::wstring VMStringTrans::wstringFromNString(std::string_view text) { return wstringFromString(text); }

std::string VMStringTrans::hashID20FromHashID40(std::string_view hex40) {
  if (hex40.size() != 40) return {};
  std::string raw(20, '\0');
  for (size_t i = 0; i < 20; ++i) {
    const int hi = hex_value(hex40[2 * i]);
    const int lo = hex_value(hex40[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    raw[i] = static_cast<char>(hi * 16 + lo);
  }
  return raw;
}

std::string VMStringTrans::hashID40FromHashID20(const void* raw20) {
  if (!raw20) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(raw20);
  std::string text;
  text.reserve(40);
  for (size_t i = 0; i < 20; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string VMStringTrans::hashID40FromHashID20(std::string_view raw20) {
  return raw20.size() == 20 ? hashID40FromHashID20(static_cast<const void*>(raw20.data())) : std::string();
}
