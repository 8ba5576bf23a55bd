/*
 * Checks the work threads and their container on a manual clock, so that each 100 ms pause ends
 * only when a test moves the time or stops the thread. The fixture installs a sink that stores
 * each report and fulfils a promise, and the tests wait on its future before they look at what was
 * recorded. TwoStepItem logs its steps with their times and can be told to stay in its state or to
 * fail in begin().
 */
#include "kernel/CVmWorkThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "kernel/CVmWorkThreadContainer.h"
#include "kernel/VmWorkItemMessage.h"
#include "foundation/VmClock.h"

namespace {

// Records when each step ran; `advance` says whether the steps move the state.
class TwoStepItem : public CVmWorkItem {
public:
  TwoStepItem(std::vector<std::pair<char, int64_t>>* log, bool advance, bool throw_in_begin = false)
      : m_log(log), m_advance(advance), m_throw(throw_in_begin) {}
  void begin() override {
    m_log->emplace_back('b', now_ms());
    // The step is logged before the throw and the state is not yet changed, so a failed begin()
    // leaves one entry and state 0.
    if (m_throw) throw std::runtime_error("cannot begin");
    if (m_advance) set_state(kStateBegun);
  }
  void work() override {
    m_log->emplace_back('w', now_ms());
    if (m_advance) set_state(kStateDone);
  }

private:
  std::vector<std::pair<char, int64_t>>* m_log;
  bool m_advance;
  bool m_throw;
};

// Captures the first notice each test expects from a finishing thread.
class WorkThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    set_work_item_sink([this](int32_t id, int32_t state) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_notices.push_back(message::workitem{id, state});
      // A promise can be set only once, so a test that waits for a notice expects a single thread
      // to report.
      m_promise.set_value();
    });
  }
  // The sink captures this fixture, so it is taken out before the fixture is destroyed.
  void TearDown() override { set_work_item_sink(nullptr); }
  bool wait_notice() {
    // This waits in real time, independent of m_clock, so a report that never comes gives false
    // after ten seconds.
    return m_future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  std::vector<message::workitem> notices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notices;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 0};
  // Refers to m_clock, so it is declared after it and destroyed before it.
  VM::ScopedClock m_scoped{m_clock};
  std::promise<void> m_promise;
  std::future<void> m_future = m_promise.get_future();
  std::mutex m_mutex;
  std::vector<message::workitem> m_notices;
  std::vector<std::pair<char, int64_t>> m_steps;
};

TEST(CVmWorkThreadContainer, DecseqWraps) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 999}, {1, 0}, {500, 499}, {999, 998}};
  for (const auto& [n, expected] : cases)
    EXPECT_EQ(CVmWorkThreadContainer::decseq(n), expected) << n;
  CVmWorkThreadContainer seeded;
  EXPECT_GE(seeded.next_sequence(), 0);
  EXPECT_LT(seeded.next_sequence(), 1000);
}

TEST_F(WorkThreadTest, NextIdSkipsIdsInUseAndNullThreadTakesNoId) {
  // Two threads end in this test, which is one report more than the fixture's promise can take.
  set_work_item_sink(nullptr);
  std::vector<std::pair<char, int64_t>> steps;
  CVmWorkThreadContainer container(5);
  EXPECT_EQ(container.add_and_start(nullptr), -1);
  EXPECT_EQ(container.next_sequence(), 5);
  EXPECT_EQ(container.add_and_start(
                std::make_unique<CVmWorkThread>(std::make_unique<TwoStepItem>(&steps, false))),
            5);
  EXPECT_EQ(container.add_and_start(
                std::make_unique<CVmWorkThread>(std::make_unique<TwoStepItem>(&steps, false))),
            4);
  // Walk the sequence once round (3, 2, 1, 0, 999 ... 6) back to 5.
  for (int i = 0; i < 998; ++i)
    container.next_id();
  // The 998 calls are the 1000 ids less the two in use: four from 3 down to 0 and 994 from 999
  // down to 6.
  ASSERT_EQ(container.next_sequence(), 5);
  EXPECT_EQ(container.next_id(), 3);
  EXPECT_EQ(container.next_sequence(), 2);
  container.remove(77); // unknown: ignored
  EXPECT_EQ(container.size(), 2u);
  // The item never advances, so it is the stop flag that ends this thread.
  container.remove(5);
  EXPECT_FALSE(container.contains(5));
  EXPECT_TRUE(container.contains(4));
}

TEST_F(WorkThreadTest, ThreadDrivesItemToDoneAndReportsState2) {
  CVmWorkThreadContainer container(42);
  auto item = std::make_unique<TwoStepItem>(&m_steps, true);
  const int32_t id = container.add_and_start(std::make_unique<CVmWorkThread>(std::move(item)));
  ASSERT_EQ(id, 42);
  // The time is moved only once the thread is pausing; moved earlier, it would change the time
  // that begin() logs.
  ASSERT_TRUE(m_clock.wait_for_sleepers(1)); // begin ran, pausing
  m_clock.advance(100);
  ASSERT_TRUE(m_clock.wait_for_sleepers(1)); // work ran, pausing
  m_clock.advance(100);                      // state 2 seen: the loop ends
  ASSERT_TRUE(wait_notice());
  EXPECT_EQ(m_steps, (std::vector<std::pair<char, int64_t>>{{'b', 0}, {'w', 100}}));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].id, 42);
  EXPECT_EQ(notices()[0].state, CVmWorkItem::kStateDone);
  // What the pump's handler does on state 2.
  container.remove(42);
  EXPECT_FALSE(container.contains(42));
}

TEST_F(WorkThreadTest, StoppedThreadStillReportsItsState) {
  CVmWorkThreadContainer container(7);
  container.add_and_start(
      std::make_unique<CVmWorkThread>(std::make_unique<TwoStepItem>(&m_steps, false)));
  ASSERT_TRUE(m_clock.wait_for_sleepers(1));
  // The clock is not advanced here, so the join relies on sleep_ms() ending its pause when the
  // stop flag is set.
  container.remove(7); // from outside, item still new
  ASSERT_TRUE(wait_notice());
  EXPECT_EQ(notices()[0].id, 7);
  EXPECT_EQ(notices()[0].state, CVmWorkItem::kStateNew);
}

TEST_F(WorkThreadTest, FailingStepEndsTheThreadWithoutRetrying) {
  CVmWorkThread thread(std::make_unique<TwoStepItem>(&m_steps, true, true));
  thread.set_id(3);
  thread.start();
  ASSERT_TRUE(wait_notice());
  // The catch block sets the stop flag, so the loop ends with the time still at 0 and begin() is
  // not called again.
  EXPECT_EQ(m_steps.size(), 1u);
  EXPECT_EQ(notices()[0].state, CVmWorkItem::kStateNew);
  thread.stop();
  EXPECT_EQ(thread.item_state(), -1);
}

} // namespace
