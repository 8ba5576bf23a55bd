/*
 * Fills numbered placeholders in one left-to-right pass; inserted arguments are not scanned again,
 * so a percent sign inside one stays as it is.
 */
#include "foundation/VmFormat.h"

#include <cstdio>

#include "foundation/VmUtf.h"

namespace VM {

std::string format_text(const std::wstring& value) { return utf32_to_utf8(value); }

// Keeps six significant digits: 1234567.0 gives 1.23457e+06.
std::string format_floating(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

std::string format_with(std::string_view fmt, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    size_t j = i + 1;
    size_t n = 0;
    // Reads at most four digits, which also keeps n from overflowing.
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && j - i <= 4) {
      n = n * 10 + static_cast<size_t>(fmt[j] - '0');
      ++j;
    }
    if (j > i + 1 && j < fmt.size() && fmt[j] == '%' && n >= 1 && n <= args.size()) {
      out += args[n - 1];
      i = j + 1;
    } else {
      // Writes only the percent sign; the characters after it are scanned again as ordinary text.
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

} // namespace VM
