/*
 * Drives the token buckets on a manual clock, so every refill amount follows exactly from the
 * milliseconds a test advances. The buckets are created inside the tests, after the fixture has
 * set up the clock they read on construction.
 */
#include "kernel/CVPTokenBucket.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"

namespace {

// m_scoped refers to m_clock and so must be declared after it: members are destroyed in reverse
// order.
class TokenBucketTest : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 1000};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(TokenBucketTest, NewBucketIsEmptyUntilTimePasses) {
  CVPTokenBucket b;
  EXPECT_EQ(b.capacity(), 104857600u);
  EXPECT_EQ(b.get_rate(), 104857600u);
  EXPECT_EQ(b.consume(1), 0u);
  m_clock.advance(1);
  EXPECT_EQ(b.consume(1), 1u);
  // One millisecond earns 104857600 * 1 / 1000 = 104857 tokens, the fraction dropped.
  EXPECT_EQ(b.tokens(), 104857u - 1);
}

TEST_F(TokenBucketTest, ConsumeGrantsOnlyStrictlyLess) {
  CVPTokenBucket b;
  b.set_rate(10000); // 10 tokens per ms
  m_clock.advance(50);
  b.refill();
  ASSERT_EQ(b.tokens(), 500u);
  EXPECT_EQ(b.consume(500), 0u);
  EXPECT_EQ(b.tokens(), 500u);
  EXPECT_EQ(b.consume(499), 499u);
  EXPECT_EQ(b.tokens(), 1u);
}

// For 20480 the standard bucket gets 20480 / 1000 = 20, times 1000 = 20000, and the capacity is
// lifted to 28672. The mini bucket multiplies by 100 instead: 40000 gives 4000.
TEST_F(TokenBucketTest, SetRateTable) {
  struct Case {
    bool mini;
    uint64_t r, rate, capacity;
  };
  const Case cases[] = {
      {false, 999, 0, 28672},
      {false, 10240000, 10240000, 10240000},
      {true, 10240000, 1024000, 1024000},
      {true, 40000, 4000, 28672},
      {false, 20480, 20000, 28672},
      {false, 31744, 31000, 31000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    CVPTokenBucket standard;
    CVPMiniTokenBucket mini;
    CVPTokenBucket& b = c.mini ? mini : standard;
    b.set_rate(c.r);
    EXPECT_EQ(b.get_rate(), c.rate);
    EXPECT_EQ(b.capacity(), c.capacity);
    EXPECT_EQ(b.period(), c.mini ? 100u : 1000u);
  }
}

TEST_F(TokenBucketTest, ZeroRateNeverRefillsAndRefundIsCapped) {
  CVPTokenBucket b;
  // 999 / 1000 is 0 in whole numbers, so the rate becomes 0.
  b.set_rate(999);
  m_clock.advance(60000);
  EXPECT_EQ(b.consume(1), 0u);
  b.refund(100);
  EXPECT_EQ(b.tokens(), 100u);
  b.refund(1000000);
  EXPECT_EQ(b.tokens(), 28672u);
  b.refund(UINT64_MAX); // no wrap-around
  EXPECT_EQ(b.tokens(), 28672u);
}

TEST_F(TokenBucketTest, LoweredRateKeepsTokensUntilNextRefill) {
  CVPTokenBucket b;
  m_clock.advance(1000);
  b.refill();
  EXPECT_EQ(b.tokens(), 104857600u);
  b.set_rate(50000);
  EXPECT_EQ(b.tokens(), 104857600u);
  // No time has passed, yet the refill still cuts the count to the new capacity.
  b.refill();
  EXPECT_EQ(b.tokens(), 50000u);
}

TEST_F(TokenBucketTest, LongIdleStretchSaturatesAtCapacity) {
  CVPTokenBucket b;
  b.set_rate(UINT64_MAX / 2);
  // Rate times elapsed time is about 2^103 here, far beyond 64 bits.
  m_clock.advance(int64_t{1} << 40);
  b.refill();
  EXPECT_EQ(b.tokens(), b.capacity());
}

// A pass that refills once at its clock reading and then takes for each
// datagram grants what a consume per datagram grants: the same tokens over
// the same stretch, whatever the rate (the rates of the table above).
TEST_F(TokenBucketTest, OneRefillPerPassGrantsWhatAConsumePerDatagramGrants) {
  for (const uint64_t rate : {40000u, 1024000u, 10240000u, 50000000u}) {
    SCOPED_TRACE(rate);
    CVPMiniTokenBucket per_datagram;
    CVPMiniTokenBucket per_pass;
    per_datagram.set_rate(rate);
    per_pass.set_rate(rate);
    uint64_t by_datagram = 0;
    uint64_t by_pass = 0;
    for (int pass = 0; pass < 3000; ++pass) {
      m_clock.advance(1 + pass % 3);
      while (per_datagram.consume(1400) != 0)
        ++by_datagram;
      per_pass.refill_at(now_ms());
      while (per_pass.take(1400) != 0)
        ++by_pass;
    }
    EXPECT_EQ(by_pass, by_datagram);
    // Without this, two buckets that grant nothing would pass as equal.
    EXPECT_GT(by_pass, 0u);
    EXPECT_EQ(per_pass.tokens(), per_datagram.tokens());
  }
}

} // namespace
