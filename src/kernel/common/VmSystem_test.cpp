/*
 * Tests the event wait, with and without a second thread, the per-thread errno and the empty
 * values.
 */
#include "kernel/common/VmSystem.h"

#include <gtest/gtest.h>

#include <Poco/Event.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

TEST(VmSystem, EventWaitReturnsForNullAndForASetEvent) {
  event_wait(nullptr);
  Poco::Event event;
  event.set();
  event_wait(&event);
  SUCCEED();
}

TEST(VmSystem, EventWaitBlocksUntilAnotherThreadSetsTheEvent) {
  Poco::Event event;
  Poco::Event started;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    started.set();
    event_wait(&event);
    woke = true;
  });
  // Once started is set the waiter is running; woke cannot turn true before event.set(), so the
  // check below does not depend on timing.
  started.wait();
  EXPECT_FALSE(woke.load());
  event.set();
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(VmSystem, LastErrnoIsTheThreadsErrno) {
  EXPECT_EQ(::close(-1), -1);
  EXPECT_EQ(last_errno(), EBADF);
  int other_thread_errno = 0;
  std::thread([&] {
    errno = 0;
    EXPECT_EQ(::open("/nonexistent-dir-for-test/x", O_RDONLY), -1);
    other_thread_errno = last_errno();
  }).join();
  EXPECT_EQ(other_thread_errno, ENOENT);
  // The ENOENT of the other thread must not have replaced this thread's EBADF.
  EXPECT_EQ(last_errno(), EBADF);
}

TEST(VmSystem, EmptyValues) {
  EXPECT_TRUE(empty_string().empty());
  EXPECT_TRUE(empty_wstring().empty());
}

} // namespace
