/*
 * Exercises ordering, waiting, deadlock reports and queue lifetime through the public dispatch
 * functions. Blocks record what they saw in atomics, vectors or a journal, and an empty sync or
 * barrier_sync often drains a queue before the results are read. Gates hold workers back, so that
 * a wrong order shows without sleeping. The fixture binds the main run loop to the test thread,
 * which the main-queue cases depend on.
 */
#include "platform/Dispatch.h"
#include "platform/ManualClock.h"
#include "platform/PlatformLog.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::dispatch {
namespace {

// Thread-safe list of what ran, in order.
class Journal {
public:
  void add(std::string entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// A gate blocks workers until the test opens it.
class Gate {
public:
  void wait() {
    std::unique_lock lock(m_mutex);
    // The predicate lets a waiter that arrives after open() pass straight through, and sends a
    // spurious wake-up back to sleep.
    m_cv.wait(lock, [&] { return m_open; });
  }
  void open() {
    {
      // Setting the flag under the mutex keeps a waiter from missing the notification between
      // testing the flag and going to sleep.
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

class DispatchTest : public ::testing::Test {
protected:
  // Runs on the same thread as the test body, so the body may pump the loop and counts as the main
  // thread.
  void SetUp() override { runloop::RunLoop::main().bind_to_current_thread(); }
};

struct BarrierCase {
  const char* name;
  int readers_before;
  int readers_after;
  bool sync_barrier;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const BarrierCase& c, std::ostream* os) { *os << c.name; }

class BarrierOrdering : public DispatchTest, public ::testing::WithParamInterface<BarrierCase> {};

// Readers before the barrier are held at a gate until everything has been
// submitted, so a barrier that did not wait for them would run first.
TEST_P(BarrierOrdering, BarrierRunsAfterEarlierReadersAndBeforeLaterOnes) {
  const BarrierCase c = GetParam();
  auto queue = create_concurrent_queue("test.concurrent");
  Gate gate;
  std::atomic<int> active{0};
  std::atomic<int> earlier_done{0};
  std::atomic<bool> barrier_done{false};
  std::atomic<int> later_saw_barrier{0};
  // -1 marks a barrier that did not run; 0 would not do, since it is the expected value for active
  // readers.
  std::atomic<int> barrier_saw_active{-1};
  std::atomic<int> barrier_saw_earlier{-1};

  for (int i = 0; i < c.readers_before; ++i)
    queue->async([&] {
      ++active;
      gate.wait();
      // Each reader leaves the active count before it is counted as done, so a correct barrier in
      // the async_many case sees 0 active and 8 done.
      --active;
      ++earlier_done;
    });
  auto barrier = [&] {
    barrier_saw_active = active.load();
    barrier_saw_earlier = earlier_done.load();
    barrier_done = true;
  };
  // barrier_sync blocks its caller until the earlier readers finish, and they wait for a gate that
  // this thread opens. Calling it here would hang, so a helper thread makes the call.
  std::thread sync_caller;
  if (c.sync_barrier)
    sync_caller = std::thread([&] { queue->barrier_sync(barrier); });
  else
    queue->barrier_async(barrier);
  // (Later readers of the sync case would race the caller thread's submit,
  // so that case has none.)
  for (int i = 0; i < c.readers_after; ++i)
    queue->async([&] {
      // Counts only readers that find the barrier finished; the total must equal all later
      // readers, 8 in async_many.
      if (barrier_done) ++later_saw_barrier;
    });
  // With no earlier readers the barrier may already have run, so the check has force only when
  // some are held at the gate.
  EXPECT_FALSE(barrier_done.load() && c.readers_before > 0);
  gate.open();
  // Joining first makes sure the helper's barrier was submitted and has run before the final
  // barrier is queued.
  if (sync_caller.joinable()) sync_caller.join();
  queue->barrier_sync([] {}); // everything above has run

  EXPECT_TRUE(barrier_done);
  EXPECT_EQ(barrier_saw_active.load(), 0);
  EXPECT_EQ(barrier_saw_earlier.load(), c.readers_before);
  if (!c.sync_barrier) {
    EXPECT_EQ(later_saw_barrier.load(), c.readers_after);
  }
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BarrierOrdering,
                         ::testing::Values(BarrierCase{"async_many", 8, 8, false},
                                           BarrierCase{"async_none_before", 0, 4, false},
                                           BarrierCase{"async_one_each", 1, 1, false},
                                           BarrierCase{"sync_many_before", 6, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, SerialSyncFromAnotherQueueSeesEarlierBlocksAndPrecedesLaterOnes) {
  auto serial = create_serial_queue("test.serial");
  Journal journal;
  struct Origin {
    const char* name;
    std::shared_ptr<Queue> queue;
  };
  const std::vector<Origin> origins = {{"serial", create_serial_queue("test.other")},
                                       {"concurrent", create_concurrent_queue("test.conc")},
                                       {"global", global_queue(Priority::kBackground)}};
  for (const auto& origin : origins) {
    // Lives for one round only. The sync below returns after the block that waits on it has run,
    // so no block is left using it.
    Gate gate;
    origin.queue->sync([&] {
      serial->async([&] { gate.wait(); journal.add(std::string(origin.name) + ":before"); });
      // Opened before the sync, which queues behind the waiting block; the other way round, this
      // thread would wait for a block that waits for this thread.
      gate.open();
      serial->sync([&] { journal.add(std::string(origin.name) + ":sync"); });
      serial->async([&] { journal.add(std::string(origin.name) + ":after"); });
    });
  }
  // The last ":after" block may still be pending, so the queue is drained before the journal is
  // compared.
  serial->sync([] {});
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"serial:before", "serial:sync", "serial:after", "concurrent:before",
                                      "concurrent:sync", "concurrent:after", "global:before", "global:sync",
                                      "global:after"}));
}

TEST_F(DispatchTest, SerialBlocksRunInSubmissionOrderOnOneThread) {
  auto serial = create_serial_queue("test.order");
  // Neither container has a lock: the serial queue runs one block at a time, and the sync below
  // finishes them before this thread reads.
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 200; ++i)
    serial->async([&, i] {
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
    });
  serial->sync([] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  // The blocks ran on the queue's worker, not on the submitting thread.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// An object that owns its queue and is kept alive only by a block on it: the
// queue goes on its own worker when the block ends, and the worker must end
// rather than hang.
TEST_F(DispatchTest, ABlockHoldingTheLastOwnerOfItsQueueLetsTheQueueGo) {
  for (const bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial" : "concurrent");
    std::mutex mutex;
    std::condition_variable cv;
    bool gone = false;
    struct Owner {
      std::shared_ptr<Queue> queue;
      std::function<void()> on_gone;
      ~Owner() {
        // Drops the last handle while the queue's own worker is running this destructor. on_gone
        // comes afterwards, so gone also shows that the release returned.
        queue.reset();
        on_gone();
      }
    };
    auto owner = std::make_shared<Owner>();
    owner->queue = serial ? create_serial_queue("test.owned") : create_concurrent_queue("test.owned");
    owner->on_gone = [&] {
      // Notifying with the lock held keeps the test from waking, returning and destroying cv
      // before notify_all has finished.
      std::lock_guard lock(mutex);
      gone = true;
      cv.notify_all();
    };
    Gate gate;
    // The gate stops the block from finishing before owner.reset(); otherwise the last reference
    // could go on this thread and the case would miss its point.
    owner->queue->async([&gate, owner] { gate.wait(); });
    owner.reset(); // the block holds the last reference now
    gate.open();
    std::unique_lock lock(mutex);
    // A bound against a hang only: the owner goes as soon as the block ends.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return gone; }));
  }
}

struct DeadlockCase {
  const char* name;
  std::function<void()> run; // throws DeadlockError when reported
  bool deadlocks;
};

TEST_F(DispatchTest, SyncOntoAHeldQueueIsReportedInsteadOfHanging) {
  auto serial = create_serial_queue("test.self");
  auto other = create_serial_queue("test.other");
  auto concurrent = create_concurrent_queue("test.concurrent");
  // The same queues serve one case after another, so a reported deadlock must also leave them
  // usable for the next.
  const std::vector<DeadlockCase> cases = {
      {"serial onto itself", [&] { serial->sync([&] { serial->sync([] {}); }); }, true},
      {"serial onto itself from async",
       [&] {
         // An exception in an async block does not reach the submitter. The block stores it here,
         // and it is rethrown on the test thread, where EXPECT_THROW can see it.
         std::exception_ptr error;
         serial->async([&] {
           try {
             serial->sync([] {});
           } catch (...) {
             error = std::current_exception();
           }
         });
         // Waits for the async block, so that error is settled before it is read.
         serial->sync([] {});
         if (error) std::rethrow_exception(error);
       },
       true},
      {"main queue from the main thread", [&] { main_queue()->sync([] {}); }, true},
      {"back to the first of a chain", [&] { serial->sync([&] { other->sync([&] { serial->sync([] {}); }); }); },
       true},
      {"main reached again through a worker", [&] { other->sync([&] { main_queue()->sync([] {}); }); }, true},
      {"barrier onto own concurrent queue", [&] { concurrent->sync([&] { concurrent->barrier_sync([] {}); }); },
       true},
      {"reader inside own barrier", [&] { concurrent->barrier_sync([&] { concurrent->sync([] {}); }); }, true},
      {"reader inside own reader is fine", [&] { concurrent->sync([&] { concurrent->sync([] {}); }); }, false},
      {"two different serial queues are fine", [&] { serial->sync([&] { other->sync([] {}); }); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports;
    // Collects log lines for this one case: a deadlock must produce exactly one, a permitted
    // nesting none.
    ScopedLogSink sink([&](std::string_view line) { reports.emplace_back(line); });
    if (c.deadlocks) {
      EXPECT_THROW(c.run(), DeadlockError);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find("deadlock"), std::string::npos);
    } else {
      EXPECT_NO_THROW(c.run());
      EXPECT_TRUE(reports.empty());
    }
  }
}

TEST_F(DispatchTest, QueueSpecificValuesFollowTheRunningQueue) {
  // The key is the address, not the value; a static object gives one that stays distinct while the
  // queues hold it.
  static const int kKey = 0;
  auto a = create_serial_queue("a");
  auto b = create_serial_queue("b");
  a->set_specific(&kKey, std::string("A"));
  b->set_specific(&kKey, std::string("B"));
  std::string on_a, on_b_from_a, outside;
  a->sync([&] {
    on_a = std::any_cast<std::string>(get_specific(&kKey));
    // Queue a is still held here, yet the lookup must answer for b, the innermost queue.
    b->sync([&] { on_b_from_a = std::any_cast<std::string>(get_specific(&kKey)); });
  });
  EXPECT_EQ(on_a, "A");
  EXPECT_EQ(on_b_from_a, "B");
  EXPECT_FALSE(get_specific(&kKey).has_value()); // the main queue holds no value
  EXPECT_TRUE(a->is_current() == false);
  a->sync([&] { EXPECT_TRUE(a->is_current()); });
}

TEST_F(DispatchTest, CurrentQueueIsTheOneRunningTheCaller) {
  auto a = create_serial_queue("a");
  auto b = create_serial_queue("b");
  // Outside any block the bound test thread belongs to the main queue.
  EXPECT_EQ(current_queue(), main_queue());
  std::shared_ptr<Queue> on_a, on_b_from_a, async_on_b, bare;
  a->sync([&] {
    on_a = current_queue();
    b->sync([&] { on_b_from_a = current_queue(); });
  });
  b->async([&] { async_on_b = current_queue(); });
  // Queued behind the async block, so async_on_b is written before it is read below.
  b->sync([] {});
  // A plain thread runs no queue's work, hence the null expected; join() makes the result readable
  // here.
  std::thread([&] { bare = current_queue(); }).join();
  EXPECT_EQ(on_a, a);
  EXPECT_EQ(on_b_from_a, b);
  EXPECT_EQ(async_on_b, b);
  EXPECT_EQ(bare, nullptr);
}

TEST_F(DispatchTest, OnceRunsOnceAcrossThreads) {
  std::once_flag flag;
  std::atomic<int> runs{0};
  auto q = create_concurrent_queue("once");
  for (int i = 0; i < 16; ++i) q->async([&] { once(flag, [&] { ++runs; }); });
  // Waits for all 16 blocks, which hold references to flag and runs, before the count is read and
  // those locals go away.
  q->barrier_sync([] {});
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(DispatchTest, AsyncExceptionIsReportedAndTheQueueGoesOn) {
  auto serial = create_serial_queue("test.throws");
  std::vector<std::string> reports;
  ScopedLogSink sink([&](std::string_view line) { reports.emplace_back(line); });
  serial->async([] { throw std::runtime_error("boom"); });
  bool ran = false;
  // Runs behind the throwing block, which shows that the queue survived and that the report was
  // written before it is examined.
  serial->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("boom"), std::string::npos);
  EXPECT_NE(reports[0].find("test.throws"), std::string::npos);
  // A sync block has a waiting caller, so its exception travels there.
  EXPECT_THROW(serial->sync([] { throw std::runtime_error("to caller"); }), std::runtime_error);
}

TEST_F(DispatchTest, MainQueueBlocksRunWhenTheRunLoopIsPumped) {
  auto& loop = runloop::RunLoop::main();
  // Clears blocks left by earlier tests, which would otherwise run along with this test's own.
  loop.run_until_idle();
  std::vector<int> order;
  main_queue()->async([&] { order.push_back(1); });
  auto worker = create_serial_queue("w");
  worker->async([&] { main_queue()->async([&] { order.push_back(2); }); });
  // Returns once the worker has handed over its block, so 1 and 2 are both queued, in that order,
  // before the loop is pumped.
  worker->sync([] {});
  EXPECT_TRUE(order.empty());
  loop.run_until_idle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DispatchTest, ReleasingAQueueFinishesItsPendingBlocks) {
  std::atomic<int> ran{0};
  {
    auto serial = create_serial_queue("short-lived");
    for (int i = 0; i < 50; ++i) serial->async([&] { ++ran; });
  }
  // No drain precedes this read: dropping the last handle at the end of the scope must itself
  // finish all 50 blocks, which also refer to ran.
  EXPECT_EQ(ran.load(), 50);
}

} // namespace
} // namespace platform::dispatch
