#include "kernel/common/VmAtomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(VmAtomic, SetAddSubOnPlainAndAtomicCounters) {
  uint32_t plain = 5;
  EXPECT_EQ(atomic_add_fetch(&plain, 0), 5u); // adding 0 reads
  EXPECT_EQ(atomic_add_fetch(&plain, 3), 8u);
  EXPECT_EQ(atomic_sub_fetch(&plain, 10), 0xFFFFFFFEu); // unsigned wraps
  EXPECT_EQ(atomic_set(&plain, 7), 7u);
  EXPECT_EQ(plain, 7u);

  std::atomic<int32_t> counter{INT32_MAX};
  EXPECT_EQ(atomic_add_fetch(&counter, 1), INT32_MIN); // wraps like the hardware
  EXPECT_EQ(atomic_sub_fetch(&counter, 1), INT32_MAX);
  EXPECT_EQ(atomic_set(&counter, -4), -4);
  EXPECT_EQ(atomic_add_fetch(&counter, 0), -4);
}

TEST(VmAtomic, ConcurrentAddsAndSetsAreNotLost) {
  int32_t counter = 0;
  constexpr int kThreads = 4;
  constexpr int kAdds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kAdds; ++i)
        atomic_add_fetch(&counter, 1);
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(atomic_add_fetch(&counter, 0), kThreads * kAdds);

  // Every set lands: the final value is one of the values set, and a set made
  // after all others is the one that stays.
  std::atomic<uint32_t> slot{0};
  threads.clear();
  for (uint32_t t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&slot, t] {
      for (int i = 0; i < 1000; ++i)
        atomic_set(&slot, t);
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_GE(slot.load(), 1u);
  EXPECT_LE(slot.load(), static_cast<uint32_t>(kThreads));
  EXPECT_EQ(atomic_set(&slot, 99), 99u);
  EXPECT_EQ(slot.load(), 99u);
}

TEST(VmAtomic, ExchangePtrHandsAPayloadToExactlyOneTaker) {
  int payload = 42;
  int other = 7;
  int* slot = &payload;
  EXPECT_EQ(atomic_exchange_ptr(&slot, &other), &payload);
  EXPECT_EQ(slot, &other);
  EXPECT_EQ(atomic_exchange_ptr(&slot, nullptr), &other);
  EXPECT_EQ(slot, nullptr);

  // Many threads take ownership of the same payload by swapping in null.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int*> shared{&payload};
    std::atomic<int> owners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        if (atomic_exchange_ptr(&shared, nullptr) != nullptr) ++owners;
      });
    }
    for (auto& t : threads)
      t.join();
    ASSERT_EQ(owners.load(), 1) << "round " << round;
  }
}

} // namespace
