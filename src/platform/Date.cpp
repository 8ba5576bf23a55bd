#include "platform/Date.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform::foundation {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back; exact for any
// year an int64 holds (H. Hinnant's civil-date algorithms).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool read_digits(std::string_view text, size_t& pos, size_t count, int64_t& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

} // namespace

std::string Date::iso8601() const {
  // The form holds years 0000 to 9999; a date outside them (or NaN) would
  // also overflow the conversion to whole seconds below.
  constexpr double kFirst = -62167219200.0;      // 0000-01-01T00:00:00Z
  constexpr double kLast = 253402300799.0;       // 9999-12-31T23:59:59Z
  double seconds = seconds_since_1970;
  if (std::isnan(seconds)) seconds = 0.0;
  if (seconds < kFirst) seconds = kFirst;
  if (seconds > kLast) seconds = kLast;
  const double whole = std::floor(seconds);
  const double fraction = seconds - whole;
  const auto total = static_cast<int64_t>(whole);
  int64_t days = total / 86400;
  int64_t rem = total % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                static_cast<long long>(rem % 60));
  std::string out = buf;
  if (fraction > 0.0) {
    // Shortest plain decimals of the fraction that read back to the same
    // double: "0.25", or "0.000...0049" with up to 330 places for the
    // smallest fraction a double holds (a fixed count of places would round
    // a tiny fraction to nothing and leave "." without digits).
    char frac[400];
    auto res = std::to_chars(frac, frac + sizeof frac, fraction, std::chars_format::fixed);
    out += std::string_view(frac + 1, res.ptr); // drop the leading "0"
  }
  out += 'Z';
  return out;
}

std::optional<Date> Date::from_iso8601(std::string_view text) {
  size_t pos = 0;
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d) || !expect(text, pos, 'T') ||
      !read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !read_digits(text, pos, 2, s))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  double fraction = 0.0;
  if (pos < text.size() && text[pos] == '.') {
    const size_t start = pos;
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start + 1) return std::nullopt;
    std::string digits = "0" + std::string(text.substr(start, pos - start));
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    if (res.ec != std::errc()) return std::nullopt;
  }
  if (pos + 1 != text.size() || text[pos] != 'Z') return std::nullopt;
  const int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const int64_t secs = days * 86400 + h * 3600 + mi * 60 + s;
  return Date{static_cast<double>(secs) + fraction};
}

} // namespace platform::foundation
