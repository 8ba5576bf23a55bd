/*
 * Checks the bit field's byte layout, running count, run queries and cursor on small fields whose
 * expected values can be worked out by hand.
 */
#include "kernel/Protocol/VmBitField.h"

#include <gtest/gtest.h>

TEST(BitField, InitAllSetMasksTailAndCounts) {
  CVpBitField b;
  b.init(10, true);
  ASSERT_EQ(b.byte_len(), 2u);
  EXPECT_EQ(b.data()[0], 0xFF);
  EXPECT_EQ(b.data()[1], 0xC0);
  EXPECT_EQ(b.set_count(), 10u);
  EXPECT_TRUE(b.test(9));
  EXPECT_FALSE(b.test(10));
  b.UnSet(3);
  EXPECT_EQ(b.set_count(), 9u);
  // Bit 3 is mask 0x80 >> 3 = 0x10, and 0xFF without it is 0xEF.
  EXPECT_EQ(b.data()[0], 0xEF);
  b.Set(3);
  // The second call finds the bit already set, so the count must stop at 10.
  b.Set(3);
  EXPECT_EQ(b.set_count(), 10u);
  EXPECT_EQ(b.data()[0], 0xFF);
}

TEST(BitField, LoadReverseRunsRangesAndCursor) {
  CVpBitField b;
  uint8_t one = 0x01;
  b.load(&one, 8, true);
  EXPECT_TRUE(b.test(0));
  EXPECT_EQ(b.data()[0], 0x80);
  EXPECT_EQ(b.set_count(), 1u);

  CVpBitField r;
  r.init(16, false);
  r.set_range(3, 8);
  uint32_t first = 0, end = 0;
  EXPECT_EQ(r.set_run_around(5, first, end), 3u);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(end, 8u);
  EXPECT_EQ(r.count_range(0, 16), 5u);
  // The end is clamped from 100 to 16, which leaves bits 4 to 7 of the run.
  EXPECT_EQ(r.count_range(4, 100), 4u);
  EXPECT_EQ(r.first_unset_from(3), 8u);
  r.set_run_around(1, first, end);
  EXPECT_EQ(first, 16u);

  CVpBitField c;
  c.init(200, false);
  c.set_range(0, 150);
  // The first clear bit is 150; one back is 149, and being past 100 it loses ten more.
  EXPECT_EQ(c.advance_cursor(), 139u);

  CVpBitField copy = c;
  c.UnSet(0);
  EXPECT_TRUE(copy.test(0));
  EXPECT_EQ(copy.set_count(), 150u);
}

TEST(BitField, LoadWithStartOffset) {
  uint8_t bytes[2] = {0x0F, 0x00};
  CVpBitField b;
  b.load(bytes, 8, false, 4); // logical bits 0..3 are absolute 4..7
  EXPECT_EQ(b.set_count(), 4u);
  EXPECT_TRUE(b.test(0));
  EXPECT_TRUE(b.test(3));
  EXPECT_FALSE(b.test(4));
}
