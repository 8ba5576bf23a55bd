/*
 * Drives the bitmap through short scripts of growing, sliding and rebasing, then checks base,
 * size, single bits and the set count together. Separate tests cover ranges read across a segment
 * border, replacing the window's content, and indexes at the far ends of the 32-bit range.
 */
#include "kernel/Task/CVpSlidingBitField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step on a window: "g N" grow_and_set(N), "u N" grow_and_unset(N),
// "s N" slide_to(N), "b N" set_base(N), "t N" task-side set(N).
struct Step {
  char op;
  uint32_t index;
};

struct WindowCase {
  const char* name;
  uint32_t start_base;
  std::vector<Step> steps;
  uint32_t base;
  uint32_t total;
  // Has to list every set bit, because its size is compared with set_count().
  std::vector<uint32_t> set_bits;   // expected set
  std::vector<uint32_t> clear_bits; // expected clear
};

void apply(CVpSlidingBitField& bits, const Step& step) {
  switch (step.op) {
  case 'g': bits.grow_and_set(step.index); break;
  case 'u': bits.grow_and_unset(step.index); break;
  case 's': bits.slide_to(step.index); break;
  case 'b': bits.set_base(step.index); break;
  // The result of set() is not looked at here; a refusal shows in the size, the bits and the
  // count.
  case 't': bits.set(step.index); break;
  }
}

TEST(CVpSlidingBitField, WindowMovesTable) {
  // In the front growth case, 1000 first appends 512 bits, then 900 lowers the base by one step of
  // 128 to 872, giving 640 in all. The task-side case ends with a size of 1, since set() grows
  // only as far as the bit needs.
  const std::vector<WindowCase> cases = {
      {"fresh window grows one back step", 0, {{'g', 5}}, 0, 512, {5}, {0, 4, 6}},
      {"front growth in 128 steps", 1000, {{'g', 1000}, {'g', 900}}, 872, 640, {900, 1000}, {872, 899}},
      {"front growth stops at zero", 100, {{'g', 100}, {'g', 30}}, 0, 612, {30, 100}, {0}},
      {"one back step per call: far index dropped", 0, {{'g', 0}, {'g', 2000}}, 0, 1024, {0}, {2000}},
      {"a second call reaches further", 0, {{'g', 0}, {'g', 600}, {'g', 1100}}, 0, 1536, {0, 600, 1100}, {}},
      {"slide drops whole segments behind", 0, {{'g', 3}, {'g', 520}, {'s', 600}}, 512, 512, {520}, {3, 511}},
      {"slide keeps the segment it lands in", 0, {{'g', 3}, {'g', 520}, {'s', 500}}, 0, 1024, {3, 520}, {}},
      {"slide across front steps", 1000, {{'g', 1000}, {'g', 900}, {'s', 1001}}, 1000, 512, {1000}, {900}},
      {"slide backwards changes nothing", 500, {{'g', 600}, {'s', 100}}, 500, 512, {600}, {100}},
      {"unset grows then clears", 0, {{'g', 7}, {'u', 7}, {'u', 9}}, 0, 512, {}, {7, 9}},
      {"task-side set refuses below base", 50, {{'t', 49}, {'t', 50}}, 50, 1, {50}, {49}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVpSlidingBitField bits;
    bits.set_base(c.start_base);
    for (const Step& step : c.steps) apply(bits, step);
    EXPECT_EQ(c.base, bits.base());
    EXPECT_EQ(c.total, bits.total_bits());
    for (uint32_t i : c.set_bits) EXPECT_TRUE(bits.test(i)) << i;
    for (uint32_t i : c.clear_bits) EXPECT_FALSE(bits.test(i)) << i;
    // Catches a count that drifted from the bits, such as a dropped bit still being counted.
    EXPECT_EQ(c.set_bits.size(), bits.set_count());
  }
}

TEST(CVpSlidingBitField, ExtractAcrossGrowthBorderAndBelowBase) {
  CVpSlidingBitField bits;
  // The first call makes the window 0 to 511, so 512 is the first number past its end.
  bits.grow_and_set(510);
  bits.grow_and_set(512); // appends a second back step
  bits.grow_and_set(513);
  EXPECT_EQ("1011", bits.extract(510, 4).to_string());
  bits.slide_to(511); // inside the first segment: nothing goes
  EXPECT_EQ("1011", bits.extract(510, 4).to_string());
  // The first segment ends exactly at 512, so it now goes and takes bit 510 with it.
  bits.slide_to(512);
  EXPECT_EQ("0011", bits.extract(510, 4).to_string()); // below the base reads clear
}

TEST(CVpSlidingBitField, LoadFirstReplacesEverythingAndKeepsTheBase) {
  CVpSlidingBitField bits;
  bits.grow_and_set(3);
  // 0xA0 starts with the bits 1010, so loading four of them at base 7000 sets 7000 and 7002.
  const uint8_t bytes[] = {0xA0, 0xFF};
  // Moving the base past the whole window drops bit 3 and leaves no bits before the load.
  bits.set_base(7000);
  bits.load_first(bytes, 4);
  EXPECT_EQ(7000u, bits.base());
  EXPECT_EQ(4u, bits.total_bits());
  EXPECT_EQ(2u, bits.set_count());
  EXPECT_TRUE(bits.test(7000));
  EXPECT_FALSE(bits.test(7001));
  EXPECT_TRUE(bits.test(7002));
  EXPECT_FALSE(bits.test(7004)); // past the loaded bits even though the byte had them
  EXPECT_FALSE(bits.test(3));

  // Lowering the base puts clear bits in front, but the load that follows replaces them all, so
  // only the base carries over.
  bits.set_base(10);
  bits.load_first(nullptr, 9);
  EXPECT_EQ(10u, bits.base());
  EXPECT_EQ(9u, bits.total_bits());
  EXPECT_EQ(0u, bits.set_count());

  // init_first: the same window, every bit set or every bit clear.
  for (const bool all : {true, false}) {
    bits.init_first(6, all);
    EXPECT_EQ(10u, bits.base());
    EXPECT_EQ(6u, bits.total_bits());
    EXPECT_EQ(all ? 6u : 0u, bits.set_count());
    // Six bits from base 10 cover 10 to 15, which makes 15 the last one inside and 16 the first
    // outside.
    EXPECT_EQ(all, bits.test(15));
    EXPECT_FALSE(bits.test(16));
  }
  bits.init_first(CVpSlidingBitField::kMaxSpan + 1, true);
  EXPECT_EQ(CVpSlidingBitField::kMaxSpan, bits.total_bits());
}

TEST(CVpSlidingBitField, HostileIndexesStayBounded) {
  CVpSlidingBitField bits;
  bits.set_base(0xFFFFFF00u);
  // Front growth ends after 8192 steps of 128 bits, when the span is full and the base is still
  // far above 0, so the bit is dropped.
  bits.grow_and_set(0); // would need billions of front steps
  EXPECT_LE(bits.total_bits(), CVpSlidingBitField::kMaxSpan);
  EXPECT_FALSE(bits.test(0));
  // The span is already full, so nothing is appended at the back and this bit is dropped too.
  bits.grow_and_set(0xFFFFFFFFu);
  EXPECT_LE(bits.total_bits(), CVpSlidingBitField::kMaxSpan);
}

} // namespace
