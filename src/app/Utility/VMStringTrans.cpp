/*
 * Cuts text at its first zero through the up_to_zero overloads before handing it to the codec, so
 * a view with a length converts just as the C string at the same address would. The pointer forms
 * turn null into empty text and pass the rest to the view forms; the nsstring and NString names
 * mostly forward to these. The hash functions work on bytes alone and check the length before
 * reading.
 */
#include "app/Utility/VMStringTrans.h"

#include "foundation/VmText.h"
#include "foundation/VmUtf.h"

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
  return hex_to_bytes(hex40); // empty for any non-hex digit
}

std::string VMStringTrans::hashID40FromHashID20(const void* raw20) {
  if (!raw20) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(raw20);
  std::string text;
  text.reserve(40);
  for (size_t i = 0; i < 20; ++i) {
    // The high half comes first: 0xAB gives 'a' from 0xAB >> 4 = 10, then 'b' from 0xAB & 0xF =
    // 11. Reading through unsigned char keeps bytes from 0x80 up from becoming negative indexes.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string VMStringTrans::hashID40FromHashID20(std::string_view raw20) {
  // The size is checked here because the pointer form reads 20 bytes whatever it is given.
  return raw20.size() == 20 ? hashID40FromHashID20(static_cast<const void*>(raw20.data())) : std::string();
}
