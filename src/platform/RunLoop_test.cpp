/*
 * Checks when, in what order and on which queue timers, timer sources, delayed performs and
 * main-queue blocks run. The fixture tests schedule work, move a ManualClock by hand and compare a
 * log of firings, so they can expect exact times without real waiting. The main run loop is shared
 * by the whole process, so SetUp drains it, and tests stop their repeating timers before the
 * locals captured by the handlers go. The last test uses a RealClock with a thread of its own, so
 * it has to synchronise through a mutex and a condition variable.
 */
#include "platform/RunLoop.h"

#include "platform/Dispatch.h"
#include "platform/ManualClock.h"
#include "platform/RealClock.h"
#include "platform/Timer.h"
#include "platform/TimerSource.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace platform::runloop {
namespace {

using dispatch::Queue;

// Each firing is recorded as "<what>@<seconds since the test began>:<queue>".
class ManualClockTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::main().bind_to_current_thread();
    RunLoop::main().run_until_idle();
    m_start = m_clock->now();
  }

  std::string queue_name() {
    // Both must hold: the block belongs to the main queue and it really runs on the main thread.
    if (dispatch::main_queue()->is_current() && RunLoop::main().is_main_thread()) return "main";
    for (const auto& q : m_queues)
      if (q->is_current()) return q->label();
    return "?";
  }

  void record(const std::string& what) {
    const double t = std::chrono::duration<double>(m_clock->now() - m_start).count();
    char buf[32];
    // %g drops trailing zeros, so 2.5 s is logged as "2.5" and 3.0 s as "3".
    std::snprintf(buf, sizeof buf, "%g", t);
    // Entries come from the worker threads of the queues as well as from the main thread.
    std::lock_guard lock(m_mutex);
    m_log.push_back(what + "@" + buf + ":" + queue_name());
  }

  std::vector<std::string> take_log() {
    std::lock_guard lock(m_mutex);
    // Leaves the log empty, so the next check sees just what fired since this one.
    return std::exchange(m_log, {});
  }

  std::shared_ptr<Queue> make_serial(const std::string& label) {
    auto q = dispatch::create_serial_queue(label);
    m_queues.push_back(q);
    return q;
  }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  // Must stay below m_clock: members are initialised in declaration order and this one reads
  // m_clock.
  ScopedClock m_scoped{m_clock};
  TimePoint m_start;
  std::vector<std::shared_ptr<Queue>> m_queues;
  std::mutex m_mutex;
  std::vector<std::string> m_log;
};

TEST_F(ManualClockTest, AdvanceTenSecondsFiresExactlyTheDueWorkInOrderOnItsQueues) {
  auto a = make_serial("A");
  auto b = make_serial("B");
  dispatch::after_seconds(2.5, a, [&] { record("after"); });
  dispatch::after_seconds(12.0, a, [&] { record("too-late"); });
  auto main_timer = Timer::scheduled_seconds(3.0, Repeat::kRepeating, [&](Timer&) { record("timer"); });
  auto one_shot = Timer::scheduled_seconds(7.0, Repeat::kOnce, [&](Timer&) { record("once"); });
  auto source = dispatch::TimerSource::create(b);
  // Due at 1, 5 and 9 within the first ten seconds, then at 13. The leeway of 0.5 does not shift
  // these times.
  source->set_timer(seconds(1.0), seconds(4.0), seconds(0.5));
  source->set_event_handler([&] { record("source"); });
  source->resume();
  dispatch::after_seconds(4.0, dispatch::main_queue(), [&] { record("main-after"); });
  RunLoop::main().perform_after(seconds(8.0), this, [&] { record("perform"); });

  // The log is read straight after this with no wait, so the test also relies on advance()
  // returning after the blocks on A and B have run.
  m_clock->advance(seconds(10.0));

  EXPECT_EQ(take_log(), (std::vector<std::string>{
                            "source@1:B", "after@2.5:A", "timer@3:main", "main-after@4:main", "source@5:B",
                            "timer@6:main", "once@7:main", "perform@8:main",
                            // Both due at 9: the source re-armed at 5, the timer at 6.
                            "source@9:B", "timer@9:main"}));
  EXPECT_FALSE(one_shot->is_valid());
  EXPECT_TRUE(main_timer->is_valid());

  // Moves to 12 exactly, which shows that a deadline equal to the new time is fired. The source's
  // next one, at 13, stays pending.
  m_clock->advance(seconds(2.0));
  // Both due at 12; the `after` was scheduled first.
  EXPECT_EQ(take_log(), (std::vector<std::string>{"too-late@12:A", "timer@12:main"}));
  // The run loop would otherwise keep this timer, whose handler refers to the fixture, beyond the
  // end of the test.
  main_timer->invalidate();
  source->cancel();
  m_clock->advance(seconds(60.0));
  EXPECT_TRUE(take_log().empty());
}

TEST_F(ManualClockTest, TimerPausedByDistantFutureAndResumedByDistantPast) {
  auto timer = Timer::scheduled_seconds(1.0, Repeat::kRepeating, [&](Timer&) { record("tick"); });
  m_clock->advance(seconds(2.0));
  timer->set_fire_date(Timer::distant_future());
  m_clock->advance(seconds(5.0));
  EXPECT_EQ(take_log(), (std::vector<std::string>{"tick@1:main", "tick@2:main"}));
  // The clock stands at 7, so the timer fires at 7. One interval after the passed date is still in
  // the past, so the next firing is counted from now: 8, then 9, with the clock stopping at 9.5.
  timer->set_fire_date(Timer::distant_past());
  m_clock->advance(seconds(2.5));
  EXPECT_EQ(take_log(), (std::vector<std::string>{"tick@7:main", "tick@8:main", "tick@9:main"}));
  timer->invalidate();
  EXPECT_FALSE(timer->is_valid());
  m_clock->advance(seconds(5.0));
  EXPECT_TRUE(take_log().empty());
}

TEST_F(ManualClockTest, RunLoopKeepsTimersAliveAndHandlersMayInvalidateThem) {
  int fired = 0;
  {
    auto timer = Timer::scheduled_seconds(1.0, Repeat::kRepeating, [&](Timer& t) {
      // Seven more firings would fit into the ten seconds if invalidating from inside the handler
      // did not stop the timer.
      if (++fired == 3) t.invalidate();
    });
  } // the caller's handle is gone; the run loop still holds the timer
  m_clock->advance(seconds(10.0));
  EXPECT_EQ(fired, 3);
}

TEST_F(ManualClockTest, DelayedPerformsCanBeCancelledByTarget) {
  int kept = 0, cancelled = 0;
  // Its address serves as the tag; the value is not used.
  int other_target = 0;
  RunLoop::main().perform_after(seconds(1.0), this, [&] { ++cancelled; });
  RunLoop::main().perform_after(seconds(2.0), this, [&] { ++cancelled; });
  RunLoop::main().perform_after(seconds(1.0), &other_target, [&] { ++kept; });
  RunLoop::main().cancel_performs(this);
  m_clock->advance(seconds(3.0));
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(cancelled, 0);
}

TEST_F(ManualClockTest, NextPassCallsRunInTheFollowingPass) {
  std::vector<std::string> order;
  auto& loop = RunLoop::main();
  loop.perform_next_pass([&] {
    order.push_back("first");
    // Both calls are queued while the first pass runs, so they wait for the second. There the
    // next-pass call goes before the main-queue block, although they sit in separate queues.
    loop.perform_next_pass([&] { order.push_back("queued during pass"); });
    dispatch::main_queue()->async([&] { order.push_back("main block"); });
  });
  EXPECT_TRUE(loop.run_pass());
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(loop.run_pass());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "queued during pass", "main block"}));
  EXPECT_FALSE(loop.run_pass());
}

TEST_F(ManualClockTest, SourceSuspendResumeAndCancelHandler) {
  auto q = make_serial("S");
  auto source = dispatch::TimerSource::create(q);
  source->set_timer(seconds(1.0), seconds(1.0));
  source->set_event_handler([&] { record("fire"); });
  source->set_cancel_handler([&] { record("cancelled"); });
  source->resume();
  m_clock->advance(seconds(2.0));
  source->suspend();
  m_clock->advance(seconds(3.0));
  source->resume(); // restarts from now: next at 6
  m_clock->advance(seconds(1.0));
  source->cancel();
  // The cancel handler is already on this serial queue, so an empty sync returns after it has run.
  // The clock still stands at 6 then, which fixes the time in its log entry.
  q->sync([] {});
  m_clock->advance(seconds(5.0));
  EXPECT_EQ(take_log(), (std::vector<std::string>{"fire@1:S", "fire@2:S", "fire@6:S", "cancelled@6:S"}));
}

TEST_F(ManualClockTest, WorkOnAQueueMaySyncOntoMainWhileTheTestThreadAdvances) {
  auto q = make_serial("W");
  int main_runs = 0;
  dispatch::after_seconds(1.0, q, [&] {
    // The worker blocks here until the main thread runs the inner block, while the main thread is
    // inside advance(). The test would hang if advance() did not run main-queue work while waiting
    // for the worker.
    dispatch::main_queue()->sync([&] { ++main_runs; });
    record("worker done");
  });
  m_clock->advance(seconds(1.0));
  EXPECT_EQ(main_runs, 1);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"worker done@1:W"}));
}

TEST(RealClock, PassedDeadlinesFireInDeadlineOrderOnTheClockThread) {
  RealClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  const TimePoint now = clock.now();
  // The clock thread is held in an earlier deadline while the three are
  // scheduled: one that woke between two schedules fired 3 before 1 and 2
  // existed (seen on two loaded cores), which says nothing of the order.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  clock.schedule(now - std::chrono::seconds(20), [released] { released.wait(); });
  for (int i : {3, 1, 2}) {
    // The deadlines are 7, 9 and 8 seconds ago for 3, 1 and 2, so deadline order is 1, 2, 3 and
    // differs from the order of scheduling.
    clock.schedule(now - std::chrono::seconds(10 - i), [&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      cv.notify_all();
    });
  }
  release.set_value();
  std::unique_lock lock(mutex);
  // The predicate also covers callbacks that finished before the wait began; the 30 seconds are
  // just an upper limit.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace platform::runloop
