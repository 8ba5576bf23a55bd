/*
 * Checks the meter's arithmetic against a hand-driven clock, so every elapsed time is exact and
 * the expected rates can be worked out by hand. The cases cover the first window, convergence
 * under a steady flow, peaks, resets, and the totals with the long-term average. Time moves only
 * through advance, so consecutive queries see the same instant.
 */
#include "kernel/CVmRateMeter.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"

namespace {

class RateMeterTest : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 5000};
  // Declared after m_clock, which it refers to, so it is destroyed first.
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(RateMeterTest, FirstWindowRateAndClosingRule) {
  struct Case {
    uint64_t bytes;
    int64_t query_after_ms;
    uint64_t rate;
    uint64_t window_rate;
  };
  const Case cases[] = {
      {500, 250, 2000, 0},      // still in the first window: 500 / 250 * 1000
      {3000, 2500, 1100, 1500}, // 1000 * 4/5 + (3000 / 2 whole seconds) / 5
      {999, 1000, 199, 999},    // 999 / 1000 = 0 first, then 999 / 5
      {100, 999, 0, 0},         // integer division first: 100 / 999 = 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    CVmRateMeter m;
    m.add_bytes(c.bytes, 0);
    EXPECT_EQ(m.current_rate(), 0u);
    m_clock.advance(c.query_after_ms);
    EXPECT_EQ(m.current_rate(), c.rate);
    // The query above already closed any expired window, so this one finds no time elapsed and
    // reads the stored rate.
    EXPECT_EQ(m.window_rate(), c.window_rate);
  }
}

TEST_F(RateMeterTest, SteadyFlowConvergesAndTracksPeaks) {
  CVmRateMeter m;
  uint64_t previous_gap = UINT64_MAX;
  // The first window to close holds this add and the next, so the rate starts at 200000; the gap
  // then shrinks by a fifth each second: 100000, 80000, 64000.
  m.add_bytes(100000, 0);
  for (int second = 1; second <= 30; ++second) {
    m_clock.advance(1000);
    m.add_bytes(100000, 0);
    const uint64_t rate = m.current_rate();
    const uint64_t gap = rate > 100000 ? rate - 100000 : 100000 - rate;
    EXPECT_LE(gap, previous_gap) << second;
    previous_gap = gap;
  }
  EXPECT_GE(m.current_rate(), 99000u);
  EXPECT_LE(m.current_rate(), 101000u);
  EXPECT_GE(m.max_rate(), m.current_rate());
  EXPECT_EQ(m.peak_rate(), m.max_rate());
  m.reset_peak();
  EXPECT_EQ(m.peak_rate(), 0u);
  m_clock.advance(5000); // a long idle stretch closes as one window with rate 0
  EXPECT_EQ(m.window_rate(), 0u);
  EXPECT_GT(m.max_rate(), 0u);
  // The emptied window no longer equals the running total, so the next query cannot replace 42
  // with a provisional rate.
  m.reset_rate(42);
  EXPECT_EQ(m.current_rate(), 42u);
}

TEST_F(RateMeterTest, TotalsAndAverage) {
  CVmRateMeter m;
  m.add_bytes(100, 1);
  m.add_bytes(30, 2);
  m.add_bytes(7, 5);
  EXPECT_EQ(m.take_total(1), 100u);
  EXPECT_EQ(m.take_total(1), 0u);
  EXPECT_EQ(m.take_total(2), 30u);
  EXPECT_EQ(m.take_total(0), 137u);
  EXPECT_EQ(m.take_total(0), 137u);
  m_clock.advance(999);
  EXPECT_EQ(m.average_rate(), 0u);
  m_clock.advance(1);
  EXPECT_EQ(m.average_rate(), 0u); // 137 / 1000 = 0, integer division first
  CVmRateMeter big;
  big.add_bytes(50000, 0);
  m_clock.advance(2000);
  EXPECT_EQ(big.average_rate(), 25000u);
}

} // namespace
