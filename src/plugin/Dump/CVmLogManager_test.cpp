/*
 * Exercises the log channel from the message call to the finished file on a controlled clock.
 * Messages enter through the VmLog.h functions, meet the priority gate, wait in the runnable's
 * queue and are checked as "id|text|time" lines. Cases that use start_manual() have no thread and
 * call run_pass() themselves, so the test decides when queued lines are written. Loops over
 * several setups destroy the manager after each round, because start() on a running channel would
 * open nothing new.
 */
#include "plugin/Dump/CVmLogManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDumpTestSupport.h"
#include "plugin/Dump/VmLog.h"

namespace {

using vmtest::read_file;
using vmtest::read_lines;
using vmtest::write_file;

class LogChannel : public vmtest::DumpFixture {
protected:
  // Opens the channel without its thread at `level`; passes are run by hand.
  CVmLogRunnable& start_manual(int level) {
    // The level is stored before start(), so the channel opens with it; set afterwards, the gate
    // could still hold another level.
    config_set_int(240, level);
    EXPECT_EQ(CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual), 0);
    CVmLogRunnable* runnable = CVmLogManager::instance().runnable();
    EXPECT_NE(runnable, nullptr);
    return *runnable;
  }
  std::vector<std::string> log_lines() const { return read_lines(path("VelmorinService.log")); }

  // Messages written before the clock is advanced are stamped 1000, which is the last field of the
  // expected lines. m_clock is declared before m_scoped so that it outlives the object that refers
  // to it.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 1000};
  VM::ScopedClock m_scoped{m_clock};
};

TEST(LogPriority, FixedTableWithBoundaries) {
  struct Case {
    int id;
    int priority;
  };
  // Sampled ids sit on both sides of the places where the priority changes. The last rows check
  // the edge of the range: 1500 is the highest valid id, while 1501, -1 and 100000 fall back to 7.
  const std::vector<Case> cases = {
      {0, 2},    {1, 7},    {4, 7},   {5, 5},      {6, 5},    {7, 6},    {8, 3},    {9, 5},
      {10, 6},   {11, 7},   {12, 5},  {13, 3},     {22, 7},   {23, 4},   {24, 6},   {25, 6},
      {26, 7},   {29, 3},   {30, 7},  {31, 6},     {51, 5},   {52, 7},   {53, 5},   {54, 5},
      {55, 2},   {56, 7},   {57, 2},  {59, 2},     {60, 7},   {61, 3},   {62, 7},   {63, 5},
      {66, 5},   {67, 7},   {104, 4}, {107, 5},    {108, 5},  {109, 7},  {151, 2},  {152, 2},
      {153, 7},  {161, 4},  {165, 4}, {166, 7},    {200, 7},  {201, 6},  {207, 6},  {208, 7},
      {209, 7},  {210, 6},  {211, 4}, {212, 7},    {301, 3},  {302, 3},  {303, 6},  {304, 7},
      {401, 5},  {402, 5},  {403, 7}, {409, 4},    {415, 6},  {700, 7},  {701, 5},  {708, 5},
      {709, 6},  {710, 5},  {711, 7}, {801, 2},    {802, 2},  {803, 7},  {901, 2},  {902, 6},
      {903, 2},  {906, 2},  {907, 7}, {1001, 3},   {1002, 5}, {1003, 7}, {1051, 6}, {1499, 7},
      {1500, 7}, {1501, 7}, {-1, 7},  {100000, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log_priority(c.id), c.priority) << "id " << c.id;

  // Only the critical and error ids pass the default level.
  int at_most_3 = 0;
  for (int id = 0; id <= 1500; ++id)
    at_most_3 += log_priority(id) <= 3 ? 1 : 0;
  // The sum is 21, three more than the 18 ids of priority 3 or less in the sample above, so a
  // change to an id the sample leaves out can still fail here.
  EXPECT_EQ(at_most_3, 1 + 1 + 1 + 1 + 1 + 3 + 1 + 2 + 2 + 2 + 1 + 4 + 1);
}

TEST_F(LogChannel, SwitchOffOpensNothingAndRefusesEveryId) {
  config_set_int(239, 0);
  EXPECT_EQ(log_start_if_switched_on(), -1);
  // The range runs one past each end of the valid ids, so the fallback priority must not open a
  // closed channel either.
  for (int id = -1; id <= 1501; ++id)
    ASSERT_FALSE(log_enabled(id)) << id;
  log_write(0, "lost");
  EXPECT_FALSE(exists("VelmorinService.log"));
  EXPECT_EQ(CVmLogManager::instance().write_count(), 0u);

  // The refused start leaves nothing behind that blocks a later one: the same process opens the
  // channel once item 239 is on.
  config_set_int(239, 1);
  EXPECT_EQ(log_start_if_switched_on(), 0);
  EXPECT_TRUE(exists("VelmorinService.log"));
  EXPECT_TRUE(log_enabled(0));
  EXPECT_EQ(log_start(), 1); // running already
}

TEST_F(LogChannel, GateAndFileFollowTheLevel) {
  struct Case {
    int level;
    std::vector<int> written;
    std::vector<int> refused;
  };
  // At level 3 only priorities 2 and 3 pass, so id 5 with priority 5 is refused. At level 7 every
  // valid id passes, yet 1501 and -1 stay refused although their fallback priority is also 7: the
  // gate checks the id range as well.
  const std::vector<Case> cases = {
      {3, {0, 8, 13, 901}, {1, 5, 23, 902, 1500, 1501, -1}},
      {7, {0, 1, 5, 23, 208, 1500}, {1501, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    CVmLogRunnable& runnable = start_manual(c.level);
    std::vector<std::string> expected;
    for (int id : c.written) {
      EXPECT_TRUE(log_enabled(id)) << id;
      log_write(id, VM::format("v=%1%|", id));
      // The text ends in its own bar and the channel adds another before the time, so id 5 gives
      // "5|v=5||1000".
      expected.push_back(VM::format("%1%|v=%1%||1000", id));
    }
    for (int id : c.refused) {
      EXPECT_FALSE(log_enabled(id)) << id;
      // Writers that skip the gate still do not reach the file.
      if (id >= 0 && id <= 1500) log_write(id, "refused");
    }
    runnable.run_pass();
    EXPECT_EQ(log_lines(), expected);
    CVmLogManager::destroy_instance();
  }
}

TEST_F(LogChannel, SetLevelOpensDebugMessagesFromTheNextWrite) {
  CVmLogRunnable& runnable = start_manual(3);
  EXPECT_FALSE(log_enabled(1));
  log_set_level(7);
  EXPECT_TRUE(log_enabled(1));
  log_write(1, "debug|");
  runnable.run_pass();
  EXPECT_EQ(log_lines(), std::vector<std::string>{"1|debug||1000"});
}

TEST_F(LogChannel, DrainsAtMost500LinesPerPassInOrder) {
  CVmLogRunnable& runnable = start_manual(7);
  // With 1200 messages i % 1501 is just i, so each message has its own id and text and any
  // reordering shows.
  for (int i = 0; i < 1200; ++i)
    log_write(i % 1501, VM::format("n=%1%|", i));
  // Three passes write 500, 500 and the remaining 200; the fourth finds nothing queued and adds no
  // line.
  const size_t expected_sizes[] = {500, 1000, 1200, 1200};
  for (size_t expected : expected_sizes) {
    m_clock.advance(500);
    runnable.run_pass();
    ASSERT_EQ(log_lines().size(), expected);
  }
  const auto lines = log_lines();
  // The time is still 1000 although the clock moved on before each pass: a line carries the moment
  // of the write, not of the pass.
  for (int i = 0; i < 1200; ++i)
    ASSERT_EQ(lines[i], VM::format("%1%|n=%2%||1000", i % 1501, i));
  EXPECT_EQ(CVmLogManager::instance().write_count(), 1200u);
}

TEST_F(LogChannel, OverflowDropsTheQueueAndLeavesOneDebugLine) {
  struct Case {
    int level;
    std::vector<std::string> lines;
  };
  // 6000 waiting messages exceed the limit of 5000 before any pass took them over, which is kind
  // 2. The overflow line has id 1499 and priority 7, so at level 3 the messages vanish without a
  // line.
  const std::vector<Case> cases = {{7, {"1499|2|6000|1000"}}, {3, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    CVmLogRunnable& runnable = start_manual(c.level);
    for (int i = 0; i < 6000; ++i)
      log_write(0, "x");
    runnable.run_pass();
    EXPECT_EQ(log_lines(), c.lines);
    // The channel goes on afterwards.
    log_write(0, "after");
    runnable.run_pass();
    EXPECT_EQ(log_lines().back(), "0|after|1000");
    CVmLogManager::destroy_instance();
  }
}

TEST_F(LogChannel, BatchOverflowIsKindOne) {
  CVmLogRunnable& runnable = start_manual(7);
  // Exactly 5000 is still allowed, since only a count above the limit drops the list. This pass
  // leaves 4500 in the batch.
  for (int i = 0; i < 5000; ++i)
    log_write(1, "a");
  runnable.run_pass(); // batch 5000, 500 written
  for (int i = 0; i < 1100; ++i)
    log_write(1, "b");
  runnable.run_pass(); // batch 5600, 500 written: 5100 wait
  // The batch is checked before anything is written, so its 5100 messages are dropped whole. The
  // file then holds 500 + 500 + 1 = 1001 lines.
  runnable.run_pass();
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.back(), "1499|1|5100|1000");
  runnable.run_pass();
  EXPECT_EQ(log_lines().size(), 1001u);
}

TEST_F(LogChannel, PreviousLogIsKeptOnlyWithUploadSwitch) {
  struct Case {
    const char* name;
    int upload_switch;
    bool old_log;
    bool older_previous;
    const char* previous_after; // nullptr: no previous file
    bool upload_pending;
  };
  // An older previous log is deleted in every case, even when there is no new one to take its
  // place. With the switch off the old log is lost too, because the writer starts a fresh file.
  const std::vector<Case> cases = {
      {"switch on, both present", 1, true, true, "old line\n", true},
      {"switch on, only the log", 1, true, false, "old line\n", true},
      {"switch on, no old log", 1, false, true, nullptr, false},
      {"switch off", 0, true, true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.old_log) write_file(path("VelmorinService.log"), "old line\n");
    if (c.older_previous) write_file(path("PreviousVelmorinService.log"), "older\n");
    config_set_int(238, c.upload_switch);
    CVmLogRunnable& runnable = start_manual(3);
    if (c.previous_after == nullptr) {
      EXPECT_FALSE(exists("PreviousVelmorinService.log"));
    } else {
      EXPECT_EQ(read_file(path("PreviousVelmorinService.log")), c.previous_after);
    }
    EXPECT_TRUE(exists("VelmorinService.log"));
    EXPECT_EQ(read_file(path("VelmorinService.log")), "");
    EXPECT_EQ(runnable.upload_pending(), c.upload_pending);
    CVmLogManager::destroy_instance();
    // Both files are removed so that the next case sees only what its own flags create.
    std::filesystem::remove(path("VelmorinService.log"));
    std::filesystem::remove(path("PreviousVelmorinService.log"));
  }
}

TEST_F(LogChannel, UploadWaits30SecondsAndForMobileNetTypeOne) {
  write_file(path("VelmorinService.log"), "old\n");
  config_set_int(238, 1);
  CVmLogRunnable& runnable = start_manual(3);
  int uploads = 0;
  runnable.set_upload_action([&] { ++uploads; });

  // The delay test is strictly greater than 30 seconds, so one more millisecond decides.
  m_clock.advance(30000);
  runnable.run_pass(); // exactly 30 s: not yet
  EXPECT_EQ(uploads, 0);
  m_clock.advance(1);
  runnable.run_pass(); // due, but the net type is not 1: asks again 30 s later
  EXPECT_EQ(uploads, 0);
  // The right net type alone does not trigger the upload. The failed attempt restarted the timer,
  // so a full delay must pass again: 29000 + 1001 = 30001 ms.
  config_set_int(251, 1);
  m_clock.advance(29000);
  runnable.run_pass();
  EXPECT_EQ(uploads, 0);
  m_clock.advance(1001);
  runnable.run_pass();
  EXPECT_EQ(uploads, 1);
  EXPECT_FALSE(runnable.upload_pending());
  m_clock.advance(60000);
  runnable.run_pass();
  EXPECT_EQ(uploads, 1); // once per run
}

TEST_F(LogChannel, ThreadWritesEveryHalfSecondOfKernelTime) {
  // This clock replaces the fixture's for the test and holds the channel's thread in its sleep
  // until the test advances it.
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 2000);
  VM::ScopedClock scoped(clock);
  config_set_int(240, 3);
  ASSERT_EQ(log_start(), 0);
  // Time may move only once the thread is asleep; advanced earlier, the sleep would begin at a
  // later time and the 500 ms count would be off.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  log_write(0, "a|");
  log_write(8, "b|");
  clock.advance(499);
  EXPECT_EQ(log_lines().size(), 0u);
  clock.advance(1);
  // The thread sleeping again means its pass is over, so the file can be read without racing it.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"0|a||2000", "8|b||2000"}));
  // Done while the local clock still exists, since the thread sleeps on it.
  CVmLogManager::destroy_instance(); // stops and joins the thread
}

} // namespace
