#include "platform/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::foundation {
namespace {

TEST(Date, Iso8601Table) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "1970-01-01T00:00:00Z"},
      {951827696.5, "2000-02-29T12:34:56.5Z"},
      {-1.0, "1969-12-31T23:59:59Z"},
      {-62167219200.0, "0000-01-01T00:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Date{c.seconds}.iso8601(), c.text) << c.seconds;
    auto back = Date::from_iso8601(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(back->seconds_since_1970, c.seconds) << c.text;
  }
}

TEST(Date, FractionsOfAnySizeReadBackExactly) {
  // A fixed number of places once wrote a tiny fraction as "00.Z", which no
  // reader takes back: a property list holding such a date became unreadable.
  for (double seconds : {1e-20, 5e-324, 2.5e-5, 0.25, 1700000000.1, -0.75}) {
    const std::string text = Date{seconds}.iso8601();
    auto back = Date::from_iso8601(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->seconds_since_1970, seconds) << text;
  }
}

TEST(Date, DatesOutsideTheFormAreWrittenAtItsEnds) {
  // An archive may hold any double as a date; converting 1e82 seconds to an
  // integer was undefined behaviour.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Date{1.8e82}.iso8601(), "9999-12-31T23:59:59Z");
  EXPECT_EQ(Date{inf}.iso8601(), "9999-12-31T23:59:59Z");
  EXPECT_EQ(Date{-1e300}.iso8601(), "0000-01-01T00:00:00Z");
  EXPECT_EQ(Date{-inf}.iso8601(), "0000-01-01T00:00:00Z");
  EXPECT_EQ(Date{std::nan("")}.iso8601(), "1970-01-01T00:00:00Z");
}

} // namespace
} // namespace platform::foundation
