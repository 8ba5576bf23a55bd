/*
 * Checks the condition dump through the free functions dump_start(), dump_enabled() and
 * dump_write() and through the instance behind them. Switches are set in the configuration first,
 * because start() reads them once. Each written line is then compared in captured standard output,
 * where it appears at once, and in the diagnose file, where it appears after a pass. Most tests
 * call run_pass() by hand; the last one lets the real thread do it on a blocking clock.
 */
#include "plugin/Dump/CVmConditionDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace {

using vmtest::read_lines;

class ConditionDump : public vmtest::DumpFixture {
protected:
  std::vector<std::string> dump_lines() const {
    return read_lines(path("VelmorinService.diagnose"));
  }
  // Call it after the config_set_int() lines of a test: a switch changed later has no effect on a
  // dump that has started.
  CVmConditionDump& start_manual() {
    CVmConditionDump& dump = CVmConditionDump::instance();
    EXPECT_EQ(dump.start(CVmConditionDump::ThreadMode::kManual), 0);
    return dump;
  }

  // Starts at 1000 and moves only when something sleeps. Manual passes do not sleep, so the
  // expected lines all end in time=1000.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 1000};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(ConditionDump, AllSwitchesOffMeansNoFileNoThreadNoGate) {
  EXPECT_EQ(dump_start(), 0);
  // The loop runs one step past each end, since -1 and 31 must answer false and not read outside
  // the switch array.
  for (int category = -1; category <= 31; ++category)
    ASSERT_FALSE(dump_enabled(category)) << category;
  EXPECT_FALSE(CVmConditionDump::instance().has_thread());
  EXPECT_FALSE(exists("VelmorinService.diagnose"));
  testing::internal::CaptureStdout();
  // dump_write() does not look at the switch, so the line is printed even now; it is not queued,
  // because the dump is not running.
  dump_write(3, "still printed|");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[bufmgr component]:still printed|time=1000|\n");
}

TEST_F(ConditionDump, OneSwitchOpensItsCategoryOnly) {
  // Item 220 is 206 + 14, the switch of category 14.
  config_set_int(220, 1);
  CVmConditionDump& dump = start_manual();
  for (int category = -1; category <= 31; ++category)
    EXPECT_EQ(dump_enabled(category), category == 14) << category;

  testing::internal::CaptureStdout();
  dump_write(14, "init_zoded Ready|");
  // A category without a tag is dropped before anything is printed, so neither of these calls
  // reaches the output or the file.
  dump_write(31, "never");
  dump_write(-1, "never");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[time componet]:init_zoded Ready|time=1000|\n");
  dump.run_pass();
  EXPECT_EQ(dump_lines(), std::vector<std::string>{"[time componet]:init_zoded Ready|time=1000|"});
}

TEST_F(ConditionDump, EveryCategoryHasItsTag) {
  // The spelling "componet" in two tags is part of the dump's output and has to match exactly.
  const std::vector<std::string> tags = {
      "[connector component]",
      "[udpt component]",
      "[peer component]",
      "[bufmgr component]",
      "[dat component]",
      "[nat detector component]",
      "[tracker visitor component]",
      "[kernel component]",
      "[rpc component]",
      "[listen component]",
      "[hs component]",
      "[taskmgr component]",
      "[reporter component]",
      "[nattraversal component]",
      "[time componet]",
      "[ui_op_componet]",
      "[tracker component]",
      "[bs component]",
      "[agentd component]",
      "[login server component]",
      "[file component]",
      "[httppeer component]",
      "[network_speed]",
      "[location visitor component]",
      "[ncsi component]",
      "[ptv component]",
      "[live component]",
      "[web server component]",
      "[tuner visitor component]",
      "[netasio component]",
      "[http visitor component]",
  };
  ASSERT_EQ(tags.size(), 31u);
  // Each item switches exactly its own category.
  for (int category = 0; category < 31; ++category)
    config_set_int(206 + category, category % 2);
  CVmConditionDump& dump = start_manual();
  std::string expected_out;
  std::vector<std::string> expected_file;
  testing::internal::CaptureStdout();
  for (int category = 0; category < 31; ++category) {
    EXPECT_EQ(dump_enabled(category), category % 2 == 1) << category;
    // Even categories are off, yet their lines are expected too: callers are meant to ask
    // dump_enabled() first, and the write itself does not filter.
    dump_write(category, "x|");
    expected_file.push_back(tags[category] + ":x|time=1000|");
    expected_out += expected_file.back() + "\n";
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_out);
  // One pass is enough, as 31 lines are below the 100 a pass may write.
  dump.run_pass();
  EXPECT_EQ(dump_lines(), expected_file);
}

TEST_F(ConditionDump, PercentSignsPassUnchanged) {
  config_set_int(233, 1);
  CVmConditionDump& dump = start_manual();
  testing::internal::CaptureStdout();
  // The text reaches VM::format as an argument, not as the format string, so its %d and %1% must
  // come out untouched.
  dump_write(27, "rate=100%|fmt=%d%s%1%|");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[web server component]:rate=100%|fmt=%d%s%1%|time=1000|\n");
  dump.run_pass();
  EXPECT_EQ(dump_lines(),
            std::vector<std::string>{"[web server component]:rate=100%|fmt=%d%s%1%|time=1000|"});
}

TEST_F(ConditionDump, WritesAtMost100LinesPerPassInOrder) {
  config_set_int(213, 1);
  CVmConditionDump& dump = start_manual();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 250; ++i)
    dump_write(7, VM::format("n=%1%|", i));
  testing::internal::GetCapturedStdout();
  // The first pass moves all 250 lines to the batch and writes 100, the next ones write 100 and
  // 50, and the fourth finds nothing left.
  for (size_t expected : {100u, 200u, 250u, 250u}) {
    dump.run_pass();
    ASSERT_EQ(dump_lines().size(), expected);
  }
  const auto lines = dump_lines();
  for (int i = 0; i < 250; ++i)
    ASSERT_EQ(lines[i], VM::format("[kernel component]:n=%1%|time=1000|", i));
}

TEST_F(ConditionDump, OverflowDropsSilently) {
  config_set_int(213, 1);
  CVmConditionDump& dump = start_manual();
  testing::internal::CaptureStdout();
  // 5001 is the smallest count that overflows, as the limit test is "greater than 5000". The pass
  // then clears the whole queue, not just the extra line.
  for (int i = 0; i < 5001; ++i)
    dump_write(7, "x|");
  dump.run_pass();
  EXPECT_TRUE(dump_lines().empty());
  dump_write(7, "after|");
  testing::internal::GetCapturedStdout();
  // The overflow leaves no lasting state: the next line is queued and written as usual.
  dump.run_pass();
  EXPECT_EQ(dump_lines(), std::vector<std::string>{"[kernel component]:after|time=1000|"});
}

TEST_F(ConditionDump, ThreadWritesEveryTenthOfASecondAndStopsOnDestruction) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 5000);
  // Takes the place of the fixture's clock for this test, so that the dump's thread really stops
  // in its sleep.
  VM::ScopedClock scoped(clock);
  config_set_int(226, 1);
  EXPECT_EQ(dump_start(), 0);
  EXPECT_TRUE(CVmConditionDump::instance().has_thread());
  // The thread must be asleep before the clock moves; its sleep then starts at 5000 and ends at
  // 5100.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  testing::internal::CaptureStdout();
  dump_write(20, "open|");
  testing::internal::GetCapturedStdout();
  clock.advance(99);
  EXPECT_TRUE(dump_lines().empty());
  clock.advance(1);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // The stamp is 5000, the time of the write, although the line reached the file at 5100.
  EXPECT_EQ(dump_lines(), std::vector<std::string>{"[file component]:open|time=5000|"});
  // Joins the thread while the local clock still exists; the thread sleeps on that clock.
  CVmConditionDump::destroy_instance();
  EXPECT_EQ(clock.sleepers(), 0);
}

} // namespace
