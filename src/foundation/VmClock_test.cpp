/*
 * Checks both ManualClock modes through the global now_ms() and sleep_ms(), with ScopedClock
 * restoring the previous clock afterwards.
 */
#include "foundation/VmClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(VmClock, AutoAdvanceClockMovesBySleeps) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 5000);
  VM::ScopedClock scoped(clock);
  EXPECT_EQ(now_ms(), 5000);
  sleep_ms(30);
  sleep_ms(250, nullptr);
  EXPECT_EQ(now_ms(), 5280);
}

TEST(VmClock, BlockingClockWakesSleeperOnlyWhenAdvancedPastDeadline) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  std::atomic<int> passes{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) {
      sleep_ms(500, &stop);
      if (!stop) ++passes;
    }
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // The sleep began at 0, so its deadline is 500: 499 must not wake it, one more must.
  clock.advance(499);
  EXPECT_EQ(passes.load(), 0);
  clock.advance(1);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(passes.load(), 1);
  // Time goes from 500 to 2000, past the deadline of 1000; the next sleep ends at 2500.
  clock.advance(1500);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(passes.load(), 2); // one long advance wakes the sleeper once
  stop = true;
  worker.join();
}

} // namespace
