/*
 * Checks the readers by storing values under items 200 to 204 and reading them back. Expected
 * addresses come from inet_pton too, so the comparisons hold on a machine of either byte order.
 */
#include "kernel/VmConfigValues.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "plugin/Dump/VmConfig.h"

namespace {

uint32_t ip(const char* text) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, text, &a), 1);
  return a.s_addr;
}

TEST(VmConfigValues, AddressAndPortItems) {
  struct Case {
    const wchar_t* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {L"192.168.1.20", ip("192.168.1.20")},
      {L"  10.0.0.1 ", ip("10.0.0.1")},
      {L"", 0},
      {L"300.1.1.1", 0},
      {L"host.example", 0},
  };
  for (const Case& c : cases) {
    config_set_string(200, c.text);
    EXPECT_EQ(config_ip(200), c.expected) << c.text;
  }
  config_set_int(201, 8000);
  EXPECT_EQ(config_port(201), htons(8000));
  EXPECT_EQ(ntohs(config_port(201)), 8000);
}

TEST(VmConfigValues, ListsSkipEmptyAndBadTokens) {
  config_set_string(202, L" 1.2.3.4 ,,5.6.7.8,bogus, ");
  EXPECT_EQ(config_ip_list(202), (std::vector<uint32_t>{ip("1.2.3.4"), ip("5.6.7.8")}));
  // 70000 has five digits and fails on its range, x1 fails on its letter, and 0 stays because it
  // is within the accepted range.
  config_set_string(203, L"80, 8080 ,,70000,x1,0");
  EXPECT_EQ(config_port_list(203), (std::vector<uint16_t>{80, 8080, 0}));
  config_set_string(204, L"");
  EXPECT_TRUE(config_ip_list(204).empty());
  EXPECT_TRUE(config_port_list(204).empty());
}

} // namespace
