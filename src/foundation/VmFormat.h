#pragma once
// Builds kernel log, dump and report texts from format strings with numbered
// placeholders: "%1%|%2%|" takes the first and second argument. "%%" writes a
// single percent sign. A placeholder without a matching argument is written
// unchanged; arguments no placeholder names are ignored.
//
//   VM::format("init socket ready|port=%1%|", port)
//
// Integers print in decimal (8-bit integers too), bool as 1 or 0, floating
// point as a stream would ("%g"-like), wide strings as UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace VM {

std::string format_text(const std::wstring& value);
std::string format_floating(double value);

template <class T>
std::string format_arg(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    if constexpr (std::is_enum_v<T>) {
      return std::to_string(static_cast<int64_t>(value));
    } else if constexpr (std::is_signed_v<T>) {
      return std::to_string(static_cast<long long>(value));
    } else {
      return std::to_string(static_cast<unsigned long long>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return format_floating(static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::wstring>) {
    return format_text(std::wstring(value));
  } else {
    static_assert(sizeof(T) == 0, "VM::format: unsupported argument type");
  }
}

std::string format_with(std::string_view fmt, const std::vector<std::string>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return format_with(fmt, std::vector<std::string>{format_arg(args)...});
}

} // namespace VM
