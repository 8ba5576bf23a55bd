#include "kernel/common/VmWakeSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "kernel/common/VmClock.h"

namespace {

// Off, a pause is paid in full whatever was notified; on, a notify() given
// before or during the wait ends it, once.
TEST(WakeSignal, OnlyASwitchedOnSignalCutsThePause) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0);
  VM::ScopedClock scoped(clock);
  VM::wake_signal off;
  off.notify();
  EXPECT_FALSE(off.wait(20));
  EXPECT_EQ(now_ms(), 20);

  VM::wake_signal on(true);
  on.notify();
  on.notify();
  EXPECT_TRUE(on.wait(20));   // one notify or many: one pause ends
  EXPECT_EQ(now_ms(), 20);
  EXPECT_FALSE(on.wait(20));  // nothing due: the whole pause
  EXPECT_EQ(now_ms(), 40);
}

// A waiting thread is released by a notify() from another thread, on a test
// clock that never moves and on the system clock with a long pause.
TEST(WakeSignal, NotifyReleasesAWaitingThread) {
  for (const bool system : {false, true}) {
    VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
    std::optional<VM::ScopedClock> scoped;
    if (!system) scoped.emplace(clock);
    VM::wake_signal signal(true);
    std::atomic<bool> woken{false};
    std::thread waiter([&] { woken = signal.wait(600000); });
    if (!system) {
      ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    signal.notify();
    waiter.join();
    EXPECT_TRUE(woken.load()) << system;
    if (!system) {
      EXPECT_EQ(now_ms(), 0);
    }
  }
}

// A stop flag already set ends a long wait, on the system clock and on a
// test clock that never moves, also when the stop's notify() was taken by an
// earlier wait (a pool stopped during its first pause of a pass waits again
// for the second).
TEST(WakeSignal, StopFlagEndsTheWait) {
  for (const bool system : {true, false}) {
    VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
    std::optional<VM::ScopedClock> scoped;
    if (!system) scoped.emplace(clock);
    VM::wake_signal signal(true);
    std::atomic<bool> stop{true};
    signal.notify();
    EXPECT_TRUE(signal.wait(600000, &stop)) << system;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      signal.wait(600000, &stop);
      returned = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned.load() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    EXPECT_TRUE(returned.load()) << system;
    signal.notify(); // releases a waiter that missed the flag
    waiter.join();
  }
}

} // namespace
