/*
 * Tests the printable times and the kernel's sleep_ms() on manual clocks, so no case waits for
 * real time to pass. A ScopedClock installs the clock for the length of a test. The auto-advance
 * mode moves time by the sleep itself; the blocking mode holds the sleeper until the test acts.
 */
#include "kernel/common/VmTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "foundation/VmClock.h"

namespace {

// Sets TZ for the test and restores the previous value afterwards.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied, since the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) m_previous = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (m_previous) {
      ::setenv("TZ", m_previous->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

private:
  // Empty means TZ was not set before, and the destructor then unsets it.
  std::optional<std::string> m_previous;
};

constexpr int64_t kWall = 1700000000000LL; // 2023-11-14 22:13:20 UTC

TEST(VmTime, TimeStringsFollowTheKernelClock) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 1000, kWall);
  VM::ScopedClock scoped(clock);
  EXPECT_EQ(gmt_time_string(), "Tue Nov 14 22:13:20 2023");
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(local_time_string(), "2023/11/14 22:13:20");
  }
  {
    ScopedTimeZone tz("XST-9"); // nine hours east of UTC, past midnight
    EXPECT_EQ(local_time_string(), "2023/11/15 07:13:20");
    EXPECT_EQ(gmt_time_string(), "Tue Nov 14 22:13:20 2023"); // UTC ignores TZ
  }
  // 61 seconds carry into the minutes: 22:13:20 becomes 22:14:21.
  sleep_ms(61000); // the auto-advance clock moves by the sleep
  EXPECT_EQ(gmt_time_string(), "Tue Nov 14 22:14:21 2023");
}

TEST(VmTime, SleepWithoutStopOrShortSleepTakesTheWholeTime) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0);
  VM::ScopedClock scoped(clock);
  std::atomic<bool> stop{false};
  sleep_ms(80, &stop);
  EXPECT_EQ(now_ms(), 80);
  sleep_ms(350);
  EXPECT_EQ(now_ms(), 430);
}

TEST(VmTime, LongSleepReturnsOnceTheStopFlagIsSet) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  std::atomic<bool> stop{false};
  std::atomic<bool> returned{false};
  std::atomic<int64_t> returned_at{-1};
  std::thread sleeper([&] {
    sleep_ms(350, &stop);
    returned_at = now_ms();
    returned = true;
  });
  // Without this the clock could advance before the sleep begins.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(120);
  EXPECT_FALSE(returned.load());
  stop = true; // no further advance: the flag alone ends the sleep
  sleeper.join();
  // 120 is below the 350 asked for, so the sleep did not run its full length.
  EXPECT_EQ(returned_at.load(), 120);
}

} // namespace
