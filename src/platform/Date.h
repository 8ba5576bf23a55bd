#pragma once
// A point in wall-clock time: seconds since 1970-01-01 00:00:00 UTC, with a
// fraction. The platform's date value: user defaults, property lists, archives,
// file dates and local-notification fire dates all carry it.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

struct Date {
  double seconds_since_1970 = 0.0;

  auto operator<=>(const Date&) const = default;

  Date adding(double seconds) const { return Date{seconds_since_1970 + seconds}; }
  double seconds_since(const Date& other) const { return seconds_since_1970 - other.seconds_since_1970; }

  // "YYYY-MM-DDTHH:MM:SSZ" in UTC, with ".fff..." only when the date has a
  // fraction of a second (so whole-second dates read back exactly and
  // fractional ones lose nothing). Dates before year 0000 or after 9999 are
  // written as the first or last second the form holds, NaN as 1970.
  std::string iso8601() const;
  // Parses the form above (fraction optional, "Z" required); nullopt on any
  // other text.
  static std::optional<Date> from_iso8601(std::string_view text);
};

} // namespace platform::foundation
