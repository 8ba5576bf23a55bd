/*
 * Pins down the bit field's layout and queries with fixed patterns. Bit 0 is the high bit of the
 * first byte, and a field may begin at a later absolute bit, which the stored bytes include but
 * logical indexes do not. Each test builds its own fields, so no state passes between tests.
 * Expected values are mostly literals, while the offset test uses an unshifted field as its
 * reference.
 */
#include "kernel/fcb/CVpBitField.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const CVpBitField& f) { return Bytes(f.data(), f.data() + f.byte_len()); }

TEST(BitField, InitAllSetAndSingleBits) {
  CVpBitField f;
  f.init(10, true);
  // Ten bits take two bytes, and the six spare low bits of the second must stay zero.
  EXPECT_EQ((Bytes{0xFF, 0xC0}), bytes_of(f));
  EXPECT_EQ(10u, f.set_count());
  EXPECT_TRUE(f.test(9));
  EXPECT_FALSE(f.test(10));
  f.Set(3); // all set: nothing changes
  EXPECT_EQ(10u, f.set_count());
  f.UnSet(3);
  EXPECT_EQ(9u, f.set_count());
  // Bit 3 has mask 0x80 >> 3 = 0x10, so clearing it turns 0xFF into 0xEF.
  EXPECT_EQ(0xEF, f.data()[0]);
  f.Set(3);
  f.Set(3);
  EXPECT_EQ(10u, f.set_count());
  EXPECT_EQ((Bytes{0xFF, 0xC0}), bytes_of(f));
  f.Set(10); // past the end: ignored
  f.UnSet(99);
  EXPECT_EQ(10u, f.set_count());
}

TEST(BitField, LoadWithReversalAndStart) {
  struct Case {
    Bytes in;
    uint32_t bits;
    bool reverse;
    uint32_t start;
    const char* logical;
  };
  // Reversal works within each byte and comes before the start offset: F0 0F becomes 0F F0, whose
  // bits 4 to 11 are all ones. Unreversed, the same range would be all zeros.
  const Case cases[] = {
      {{0x01}, 8, true, 0, "10000000"},
      {{0x01}, 8, false, 0, "00000001"},
      {{0xB4}, 6, false, 0, "101101"},   // bits past n dropped
      {{0x3C, 0x80}, 6, false, 2, "111100"},
      {{0x0F, 0xF0}, 8, false, 4, "11111111"},
      {{0xF0, 0x0F}, 8, true, 4, "11111111"},
      {{0xFF, 0xFF}, 3, false, 13, "111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logical);
    CVpBitField f;
    f.load(c.in.data(), c.bits, c.reverse, c.start);
    EXPECT_EQ(c.logical, f.to_string());
    EXPECT_EQ(c.start, f.start());
    // The skipped start bits count towards the length: 3 bits from bit 13 need (3 + 13 + 7) / 8 =
    // 2 bytes.
    EXPECT_EQ((c.bits + c.start + 7) / 8, f.byte_len());
    uint32_t ones = 0;
    for (const char ch : std::string(c.logical)) ones += ch == '1';
    EXPECT_EQ(ones, f.set_count());
    EXPECT_EQ(ones, f.count_range(0, c.bits));
  }
  EXPECT_EQ(0x80, CVpBitField::reversed(0x01));
  EXPECT_EQ(0x2C, CVpBitField::reversed(0x34));
}

TEST(BitField, StartOffsetFieldBehavesLikeAPlainOne) {
  const std::string pattern = "1101111111100000111000011111111110";
  CVpBitField plain = CVpBitField::from_string(pattern);
  CVpBitField shifted;
  // The same bits stored from absolute bit 5.
  Bytes raw((pattern.size() + 5 + 7) / 8, 0);
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == '1') raw[(i + 5) / 8] |= static_cast<uint8_t>(0x80 >> ((i + 5) % 8));
  shifted.load(raw.data(), static_cast<uint32_t>(pattern.size()), false, 5);
  EXPECT_TRUE(plain == shifted);
  // The end runs up to two past the last bit, so both layouts must also agree on ranges that
  // overshoot.
  for (uint32_t a = 0; a <= pattern.size(); a += 3)
    for (uint32_t b = a; b <= pattern.size() + 2; b += 5) EXPECT_EQ(plain.count_range(a, b), shifted.count_range(a, b));
  for (uint32_t i = 0; i <= pattern.size(); ++i) EXPECT_EQ(plain.first_unset_from(i), shifted.first_unset_from(i));
  // Bit 0 starts set and bit 2 starts clear, so both calls really change the field.
  shifted.UnSet(0);
  shifted.Set(2);
  plain.UnSet(0);
  plain.Set(2);
  EXPECT_EQ(plain.to_string(), shifted.to_string());
  EXPECT_EQ(plain.set_count(), shifted.set_count());
}

TEST(BitField, RunsAroundAnIndex) {
  const CVpBitField f = CVpBitField::from_string("0001111100");
  uint32_t first = 0, end = 0;
  // The result counts set bits from the index to the run's end, 8 - 5 = 3, not the whole run.
  EXPECT_EQ(3u, f.set_run_around(5, first, end));
  EXPECT_EQ(3u, first);
  EXPECT_EQ(8u, end);
  EXPECT_EQ(5u, f.run_length(3));
  EXPECT_EQ(0u, f.run_length(1));
  // On a clear bit both outputs become the bit total, here 10.
  EXPECT_EQ(0u, f.set_run_around(1, first, end));
  EXPECT_EQ(10u, first);
  EXPECT_EQ(10u, end);
  const CVpBitField lead = CVpBitField::from_string("1110");
  EXPECT_EQ(2u, lead.set_run_around(1, first, end));
  EXPECT_EQ(0u, first);
  EXPECT_EQ(3u, end);
}

TEST(BitField, AdvanceCursorLagsBehindTheFirstGap) {
  CVpBitField f(200);
  f.set_range(0, 150);
  // The gap is at 150, so the cursor rests on 149 and the result lies 10 lower.
  EXPECT_EQ(139u, f.advance_cursor());
  EXPECT_EQ(149u, f.cursor());
  EXPECT_EQ(139u, f.advance_cursor()); // stable while nothing changes
  f.set_range(150, 160);
  EXPECT_EQ(149u, f.advance_cursor());
  CVpBitField small(20);
  small.set_range(0, 5);
  // With the cursor at only 4 there is no room to step back 10, and the result is 4.
  EXPECT_EQ(4u, small.advance_cursor());
  CVpBitField none(20);
  EXPECT_EQ(0u, none.advance_cursor());
  f.set_range(0, 200);
  EXPECT_EQ(200u, f.advance_cursor());
}

TEST(BitField, CopiesAreDeepAndCompareByBits) {
  CVpBitField a = CVpBitField::from_string("1010");
  CVpBitField b = a;
  b.Set(1);
  EXPECT_EQ("1010", a.to_string());
  EXPECT_EQ("1110", b.to_string());
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
  EXPECT_EQ("A0", a.to_hex());
}

} // namespace
