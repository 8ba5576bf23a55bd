/*
 * Compares formatted texts with their expected results, one table row per placeholder rule or
 * argument type.
 */
#include "foundation/VmFormat.h"

#include <gtest/gtest.h>

namespace {

// The %3% row has one argument, so that placeholder stays while %1% is still filled; the %10% row
// proves that numbers may have two digits.
TEST(VmFormat, FillsNumberedPlaceholders) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {VM::format("init socket ready|port=%1%|", 50001), "init socket ready|port=50001|"},
      {VM::format("%2%-%1%", "a", "b"), "b-a"},
      {VM::format("%1%|%1%", 7), "7|7"},
      {VM::format("100%%|%1%", true), "100%|1"},
      {VM::format("%3%|%1%", 1), "%3%|1"},
      {VM::format("%1%", static_cast<uint8_t>(200)), "200"},
      {VM::format("%1%", static_cast<int8_t>(-3)), "-3"},
      {VM::format("%1%", std::wstring(L"\u00e9t\u00e9")), "\xC3\xA9t\xC3\xA9"},
      {VM::format("%1%", 0.5), "0.5"},
      {VM::format("%10%", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "10"},
      {VM::format("tail %", 1), "tail %"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

} // namespace
