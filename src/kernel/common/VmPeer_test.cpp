/*
 * Checks VM::peer, a 20-byte value, and its hex forms. The copy and hex cases build peers from
 * arrays whose bytes all differ, so a misplaced, lost or leftover byte shows up in the comparison.
 * Ordering is tested both directly and through a std::map, which relies on it for its keys.
 */
#include "kernel/common/VmPeer.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const VM::peer& p) { return {p.data(), p.data() + p.size()}; }

TEST(VmPeer, SetCopiesAtMostTwentyBytesAndZeroFills) {
  uint8_t src[30];
  for (int i = 0; i < 30; ++i)
    src[i] = static_cast<uint8_t>(i + 1);

  struct Case {
    size_t length;
    size_t copied;
  };
  // Length 0 stands for all 20 bytes rather than none, and 30 is cut to 20; with 5, bytes 5 to 19
  // must read 0.
  for (const Case c : {Case{5, 5}, Case{20, 20}, Case{30, 20}, Case{0, 20}}) {
    SCOPED_TRACE(c.length);
    VM::peer p(src, c.length);
    for (size_t i = 0; i < 20; ++i)
      EXPECT_EQ(p.data()[i], i < c.copied ? src[i] : 0);
    EXPECT_FALSE(p.is_zero());
  }
  VM::peer from_null(nullptr, 20);
  EXPECT_TRUE(from_null.is_zero());

  VM::peer p(src, 20);
  p.set(src, 3); // a shorter set must not leave the old tail behind
  EXPECT_EQ(bytes_of(p),
            (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  p.clear();
  EXPECT_TRUE(p.is_zero());
}

TEST(VmPeer, OrdersBytesAsSignedValues) {
  // 0x80 reads as -128 and sorts before 0x01; an unsigned comparison would give the opposite.
  uint8_t a[20] = {0x80};
  uint8_t b[20] = {0x01};
  uint8_t c[20] = {0x01, 0xFF};
  uint8_t d[20] = {0x01, 0x00};
  EXPECT_LT(VM::peer(a, 20), VM::peer(b, 20));
  EXPECT_LT(VM::peer(c, 20), VM::peer(d, 20)); // 0xFF is -1
  // std::map needs a strict order: no value is less than itself.
  EXPECT_FALSE(VM::peer(a, 20) < VM::peer(a, 20));

  std::map<VM::peer, int> m{{VM::peer(b, 20), 1}, {VM::peer(a, 20), 2}, {VM::peer(), 3}};
  std::vector<int> order;
  for (const auto& kv : m)
    order.push_back(kv.second);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1})); // 0x80.. < 0x00.. < 0x01..
}

TEST(VmPeer, HexRoundTripAndParsingRules) {
  uint8_t src[20];
  // Runs from 0xF0 down to 0x6B (240 - 19 * 7 = 107) without wrapping.
  for (int i = 0; i < 20; ++i)
    src[i] = static_cast<uint8_t>(0xF0 - i * 7);
  const VM::peer p(src, 20);
  const std::string hex = p.to_hex();
  EXPECT_EQ(hex.substr(0, 6), "F0E9E2");
  EXPECT_EQ(hex.size(), 40u);
  EXPECT_EQ(p.to_hex_wide(), std::wstring(hex.begin(), hex.end()));
  EXPECT_EQ(peer_from_hex(hex), p);

  std::string lower = hex;
  for (char& ch : lower)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(peer_from_hex(lower), p);
  EXPECT_EQ(peer_from_hex_wide(std::wstring(lower.begin(), lower.end())), p);

  // 39 and 41 digits are refused whole, unlike the bad digit below, which keeps the bytes before
  // it.
  EXPECT_TRUE(peer_from_hex(hex.substr(0, 39)).is_zero());
  EXPECT_TRUE(peer_from_hex(hex + "0").is_zero());
  EXPECT_TRUE(peer_from_hex("").is_zero());

  std::string bad = hex;
  bad[10] = 'G'; // sixth pair: five bytes survive
  const VM::peer partial = peer_from_hex(bad);
  for (size_t i = 0; i < 20; ++i)
    EXPECT_EQ(partial.data()[i], i < 5 ? src[i] : 0) << i;
}

} // namespace
