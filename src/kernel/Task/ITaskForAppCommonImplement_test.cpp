#include "kernel/Task/ITaskForAppCommonImplement.h"

#include <gtest/gtest.h>

#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "foundation/VmClock.h"

namespace task_common_test {

class PlayStartTask : public FakeOwnerTask {
public:
  PlayStartTask() : FakeOwnerTask(VM::peer(), 5) {}
  void report_play_start_hook() override { ++reported; }
  int reported = 0;
};

// The attached object starts null and is what was last set.
TEST(AttachedObject, StartsNullAndKeepsWhatWasSet) {
  PlayStartTask task;
  EXPECT_EQ(task.get_attached(), nullptr);
  int object = 0;
  EXPECT_EQ(task.set_attached(&object), 0);
  EXPECT_EQ(task.get_attached(), &object);
  EXPECT_EQ(task.set_attached(nullptr), 0);
  EXPECT_EQ(task.get_attached(), nullptr);
}

// The delay is measured from the marked start: 900 ms after it answers 0,
// 1500 ms after 1500, 300000 ms or more after 0.
TEST(PlayStartDelay, AnswersTheDelayOnlyBetweenOneSecondAndFiveMinutes) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  const struct {
    int64_t after_ms;
    uint32_t delay;
  } cases[] = {{900, 0}, {1000, 0}, {1500, 1500}, {299999, 299999}, {300000, 0}, {400000, 0}};
  for (const auto& c : cases) {
    PlayStartTask task;
    task.mark_play_start();
    clock.advance(c.after_ms);
    EXPECT_EQ(task.get_play_start_delay(), c.delay) << c.after_ms;
  }
}

// A start is marked once, and only while the task is played.
TEST(PlayStartDelay, AStartIsMarkedOnceWhileTheTaskPlays) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  PlayStartTask task;
  task.play_state = 0;
  task.mark_play_start();
  clock.advance(2000);
  EXPECT_EQ(task.get_play_start_delay(), 0u) << "marked while not played";
  task.play_state = 1;
  task.mark_play_start();
  clock.advance(2000);
  task.mark_play_start(); // a second mark keeps the first start
  EXPECT_EQ(task.get_play_start_delay(), 2000u);
  EXPECT_EQ(task.reset_play_start(), 0);
  EXPECT_EQ(task.get_play_start_delay(), 0u);
}

// The report needs a marked start and the report flag; it calls the hook
// once and clears the start and the flag.
TEST(PlayStartDelay, TheReportNeedsAMarkedStartAndItsFlag) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  PlayStartTask task;
  task.set_play_start_report(true);
  EXPECT_EQ(task.report_play_start(), -1) << "no marked start";
  task.mark_play_start();
  task.set_play_start_report(false);
  EXPECT_EQ(task.report_play_start(), -1) << "no report flag";
  task.set_play_start_report(true);
  EXPECT_EQ(task.report_play_start(), 0);
  EXPECT_EQ(task.reported, 1);
  EXPECT_EQ(task.report_play_start(), -1) << "the start was cleared";
  EXPECT_EQ(task.reported, 1);
}

} // namespace task_common_test
