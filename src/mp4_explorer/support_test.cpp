// The toolkit's support library: byte buffer, time values, timer list and
// timer thread, read/write lock, sized files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "foundation/VmClock.h"
#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/k_fstream.h"
#include "mp4_explorer/krwlock.h"
#include "mp4_explorer/ktimer.h"
#include "vm_test_dirs.h"

namespace {

// The 250 bytes appended and 200 consumed leave 50 live bytes at offset 200 and only 6 free behind
// them. Asking for 10 can be met by sliding the 50 bytes to the front, so the capacity must stay
// 256.
TEST(ByteBuffer, GrowthMovesBeforeAllocating) {
  byte_buffer b;
  ASSERT_EQ(b.reserve(256), 0);
  std::string bytes(250, 'x');
  b.append(bytes.data(), 250);
  b.consume(200);
  ASSERT_EQ(b.capacity(), 256u);
  ASSERT_EQ(b.head(), 200u);
  ASSERT_EQ(b.length(), 50u);
  EXPECT_EQ(b.reserve(10), 0); // head 200 >= 10: move only
  EXPECT_EQ(b.capacity(), 256u);
  EXPECT_EQ(b.head(), 0u);
  // Zero-length calls only have to return; b is not looked at again after them.
  b.consume(0);
  b.append(bytes.data(), 0);
  byte_buffer c;
  c.reserve(256);
  c.append(bytes.data(), 250);
  c.consume(200);
  // The head of 200 cannot cover 300, so this buffer has to grow. The need counts the consumed
  // bytes too: 200 + 50 + 300 = 550, where the live bytes alone would ask for 350.
  EXPECT_EQ(c.reserve(300), 0); // need 550 -> 768
  EXPECT_EQ(c.capacity(), 768u);
  EXPECT_EQ(c.head(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.data()), c.length()), std::string(50, 'x'));
}

TEST(ByteBuffer, BigEndianWritersAndConsume) {
  byte_buffer b;
  b.put_u8(0x01);
  b.put_u16(0xABCD);
  b.put_u32(0x01020304);
  b.put_u64(0x0102030405060708ull);
  // 1 + 2 + 4 + 8 = 15 bytes, each value with its most significant byte first and no padding
  // between them.
  const std::string expected("\x01\xAB\xCD\x01\x02\x03\x04\x01\x02\x03\x04\x05\x06\x07\x08", 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.length()), expected);
  // Consuming exactly what is held puts the head back to 0 instead of leaving it at 15.
  b.consume(15);
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.head(), 0u);
  b.put_u8(7);
  // Asking for more than is held empties the buffer: 100 against a single byte must not drive the
  // length below zero.
  b.consume(100);
  EXPECT_EQ(b.length(), 0u);
}

// Both parts end up with the same sign and usec stays within one second. For 1 s and -200000 us
// the sum is 800000 us, so sec becomes 0. Negative totals round toward zero: -1500000 us is -1 s
// and -500000 us, not -2 s and 500000 us.
TEST(KTimeval, Normalises) {
  const struct {
    int64_t sec, usec, want_sec, want_usec;
  } cases[] = {{1, -200000, 0, 800000},
               {-1, 300000, 0, -700000},
               {0, 2500000, 2, 500000},
               {0, -1500000, -1, -500000},
               {3, 5, 3, 5}};
  for (const auto& c : cases) {
    vmk::ktimeval t(c.sec, c.usec);
    EXPECT_EQ(t.sec(), c.want_sec) << c.sec << "," << c.usec;
    EXPECT_EQ(t.usec(), c.want_usec) << c.sec << "," << c.usec;
  }
  EXPECT_EQ(vmk::ktimeval(1, 600000) + vmk::ktimeval(0, 500000), vmk::ktimeval(2, 100000));
  EXPECT_TRUE(vmk::ktimeval(1, 2) < vmk::ktimeval(1, 3));
  EXPECT_TRUE(vmk::ktimeval(2, 0) > vmk::ktimeval(1, 999999));
}

// Several tasks share one log, so its order shows which ran first. The log pointer must be set
// before the task can run.
struct recording_task : vmk::ktask {
  std::vector<std::pair<int, int64_t>>* log = nullptr;
  int name = 0;
  void run(int64_t now) override { log->push_back({name, now}); }
};

TEST(KTimerList, OrderIntervalsAndLatePasses) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0, 1000LL * 1000);
  VM::ScopedClock scoped(clock);
  std::vector<std::pair<int, int64_t>> log;
  recording_task a, b, c;
  a.log = b.log = c.log = &log;
  a.name = 1;
  b.name = 2;
  c.name = 3;
  vmk::ktimer_list list;
  const int id_a = list.schedule(&a, vmk::ktimeval(5, 0), vmk::ktimeval(0, 0));
  list.schedule(&b, vmk::ktimeval(5, 0), vmk::ktimeval(0, 0));
  list.schedule(&c, vmk::ktimeval(0, 0), vmk::ktimeval(60, 0));
  EXPECT_GT(id_a, 0);
  // First delay 0 fires on the next pass.
  EXPECT_EQ(list.expire(vmk::ktimeval(1000, 0)), 1);
  // Equal expiries fire in scheduling order; once-only items are freed.
  EXPECT_EQ(list.expire(vmk::ktimeval(1005, 0)), 2);
  // Task 3 was scheduled last but is due first, at 1000; the other two wait 5 s and run at 1005.
  EXPECT_EQ(log, (std::vector<std::pair<int, int64_t>>{{3, 1000}, {1, 1005}, {2, 1005}}));
  EXPECT_EQ(list.size(), 1u);
  // A 60 s timer whose pass runs 3 s late is next due 60 s after that pass.
  EXPECT_EQ(list.expire(vmk::ktimeval(1063, 0)), 1);
  vmk::ktimeval next;
  ASSERT_EQ(list.next_expiry(next), 0);
  // 1063 + 60 = 1123; counting from the missed due time of 1060 would give 1120.
  EXPECT_EQ(next, vmk::ktimeval(1123, 0));
  // An unknown id is an error for reset_interval, while cancel merely answers 0.
  EXPECT_EQ(list.reset_interval(12345678, vmk::ktimeval(1, 0)), -1);
  EXPECT_EQ(list.cancel(12345678), 0);
}

// run() is called on the timer's thread and the test waits on its own, so runs is touched only
// under the mutex.
struct signalling_task : vmk::ktask {
  std::mutex mutex;
  std::condition_variable cv;
  int runs = 0;
  void run(int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++runs;
    cv.notify_all();
  }
};

TEST(KTimer, ThreadFiresAtOnceAndStopsWhenIdle) {
  // Declared before the timer, so it is destroyed after it.
  signalling_task task;
  vmk::ktimer<vmk::ktimer_list> timer;
  ASSERT_EQ(timer.initialize(), 0);
  EXPECT_EQ(timer.initialize(), -1);
  timer.schedule(&task, vmk::ktimeval(0, 0), vmk::ktimeval(0, 0));
  {
    std::unique_lock<std::mutex> lock(task.mutex);
    // The predicate also covers a run that came before the wait began, when the wake-up would
    // already be lost.
    ASSERT_TRUE(task.cv.wait_for(lock, std::chrono::seconds(10), [&] { return task.runs == 1; }));
  }
  // The list is empty now: the thread waits without a limit, and the stop
  // request must still reach it.
  EXPECT_EQ(timer.destroy(), 0);
  EXPECT_FALSE(timer.running());
}

// Passing means finishing: the second shared lock is taken while the first is held, and the
// exclusive one is granted only if both were released.
TEST(KRwLock, SharedAndExclusive) {
  vmk::linuxns::krwlock lock;
  {
    vmk::kshared_lock<vmk::linuxns::krwlock> a(lock);
    vmk::kshared_lock<vmk::linuxns::krwlock> b(lock);
  }
  { vmk::kunique_lock<vmk::linuxns::krwlock> c(lock); }
}

TEST(KFstream, SizedFileAndWriteAt) {
  const std::string path = std::string(VM_BINARY_DIR) + "/tests/sized_file.bin";
  // Widens byte by byte, which is right only for an ASCII path.
  const std::wstring wide(path.begin(), path.end());
  ASSERT_EQ(create_sized_file(wide, 100), 0);
  vm::k_fstream f;
  ASSERT_EQ(fstream_open(f, wide, false), 0);
  // The offset, 10, comes before the count, 3.
  EXPECT_EQ(fstream_write_at(f, "abc", 10, 3), 3);
  fstream_close(f);
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Still 100 bytes: neither opening the file nor writing inside it changed its length.
  ASSERT_EQ(content.size(), 100u);
  EXPECT_EQ(content.substr(10, 3), "abc");
  EXPECT_EQ(create_sized_file(L"/nonexistent/dir/file", 1), -1);
  EXPECT_EQ(fstream_open(f, L"/nonexistent/dir/file", true), -1);
  ::unlink(path.c_str());
}

} // namespace
