/*
 * Checks that the store keeps its three kinds of value apart under one shared key, and that
 * address building copes with dotted, empty and unknown hosts. Output variables are filled
 * beforehand, so that untouched, zeroed and copied results can be told apart.
 */
#include "kernel/session/c2s_value_store.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(c2s_value_store, keys_are_independent_per_kind_and_replaced_on_set) {
  c2s_value_store s;
  int32_t i = 5;
  EXPECT_EQ(s.get_int(1, i), -1);
  EXPECT_EQ(i, 5); // untouched when missing
  s.set_int(1, 10);
  s.set_int(1, 11);
  EXPECT_EQ(s.get_int(1, i), 0);
  EXPECT_EQ(i, 11);

  sockaddr_in a{};
  // The filler makes the zeroing visible: without it a get() that wrote nothing would pass too.
  std::memset(&a, 0xAB, sizeof a);
  EXPECT_EQ(s.get(1, a), -1); // an int under key 1 is not an address
  EXPECT_EQ(a.sin_port, 0);   // zeroed even when missing
  EXPECT_EQ(a.sin_addr.s_addr, 0u);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  b.sin_port = htons(8080);
  b.sin_addr.s_addr = htonl(0x0A000001);
  s.set(1, b);
  EXPECT_EQ(s.get(1, a), 0);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

  uint8_t out[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(s.get_data(1, out, 6), -1);
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  s.set_data(1, mac, 6);
  EXPECT_EQ(s.get_data(1, out, 6), 0);
  EXPECT_EQ(std::memcmp(out, mac, 6), 0);
  const uint8_t one = 7;
  // Replaces six bytes with one. `out` still holds 1 to 6, so the zeros below prove that the tail
  // is written.
  s.set_data(1, &one, 1);
  // Asked for more than was kept: the kept byte, then zeros.
  EXPECT_EQ(s.get_data(1, out, 6), 0);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[5], 0);
}

TEST(c2s_make_address, dotted_empty_and_unresolvable_hosts) {
  struct row {
    const char* host;
    uint32_t address_host_order;
  };
  // Names under .invalid are reserved and never resolve, which gives the failing look-up.
  const row rows[] = {
      {"10.0.0.1", 0x0A000001},
      {"", 0},
      {"no-such-host.invalid", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.host);
    const sockaddr_in a = c2s_make_address(r.host, 8080);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.sin_port), 8080);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), r.address_host_order);
  }
}

} // namespace
