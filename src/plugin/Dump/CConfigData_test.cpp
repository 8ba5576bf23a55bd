/*
 * Runs the configuration store against real files in a temporary home directory and a hand-driven
 * clock. A test writes a profile, an update file or both, calls merge_pass() or run_pass() itself,
 * then compares the profile, the bound variables and the levels handed to the sink. One test
 * starts the store's own thread and steps it through its sleeps with a blocking clock; the others
 * need no thread.
 */
#include "plugin/Dump/CConfigData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmProfile.h"

namespace c_config_data_test {

constexpr const char* kProfile = "velmorin.ini";
constexpr const char* kUpdate = "temp_config.ini";

class CConfigDataTest : public ::testing::Test {
protected:
  // The sink replaces log_set_level, so a merge in these tests records the level here and leaves
  // the process's real log level alone.
  CConfigDataTest() {
    m_store.set_log_level_sink([this](int level) { m_levels.push_back(level); });
  }

  // Resets the profile instance after the write, so that the next access works from the new text
  // and not from values an earlier access had loaded.
  void set_profile(const std::string& text) {
    m_home.write(kProfile, text);
    profile_reset_instance();
  }

  ScopedTempHome m_home;
  // With auto-advance the 500 ms sleep in run_pass() moves the clock and returns, so thirty passes
  // cost no real waiting.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  // Declared after the home and the clock, so it is destroyed before them.
  CConfigData m_store;
  std::vector<int> m_levels;
};

TEST_F(CConfigDataTest, MergesOnlyAStrictlyNewerRevision) {
  struct Case {
    const char* name;
    const char* profile; // nullptr: no profile file
    const char* update;  // nullptr: no update file
    bool merged;
  };
  // A profile without a revision counts as revision 1: an update with 2 merges into a fresh
  // profile, one with 1 does not. The hexadecimal case reads 0x10 as 16, which is above 1.
  const std::vector<Case> cases = {
      {"newer than explicit 1", "[participation]\nrevision=1\n",
       "[common]\nrevision=2\nmax_tasks=4\n", true},
      {"newer than a fresh profile", nullptr, "[common]\nrevision=2\nmax_tasks=4\n", true},
      {"1 is not newer than a fresh profile", nullptr, "[common]\nrevision=1\nmax_tasks=4\n",
       false},
      {"equal", "[participation]\nrevision=3\n", "[common]\nrevision=3\nmax_tasks=4\n", false},
      {"older", "[participation]\nrevision=5\n", "[common]\nrevision=3\nmax_tasks=4\n", false},
      {"no update file", nullptr, nullptr, false},
      {"no revision in the update", nullptr, "[common]\nmax_tasks=4\n", false},
      {"revision not a number", nullptr, "[common]\nrevision=two\nmax_tasks=4\n", false},
      {"revision outside common", nullptr, "revision=9\n[other]\nrevision=9\nmax_tasks=4\n", false},
      {"hexadecimal revision", nullptr, "[common]\nrevision=0x10\nmax_tasks=4\n", true},
  };
  for (const Case& c : cases) {
    // One store serves every case, so both files go first; otherwise the profile or update of the
    // case before would decide this one.
    std::filesystem::remove(m_home.path(kProfile));
    std::filesystem::remove(m_home.path(kUpdate));
    if (c.profile != nullptr) m_home.write(kProfile, c.profile);
    if (c.update != nullptr) m_home.write(kUpdate, c.update);
    profile_reset_instance();

    EXPECT_EQ(m_store.merge_pass(), c.merged) << c.name;
    // Updates that carry max_tasks set it to 4 and no profile here sets it, so the default 9
    // proves that nothing was copied.
    EXPECT_EQ(profile_get_int(L"max_tasks", 9), c.merged ? 4 : 9) << c.name;
    // A refused merge must leave the profile clean, or the next timed pass would save it for no
    // reason.
    EXPECT_EQ(profile_instance().dirty(), c.merged) << c.name;
  }
}

TEST_F(CConfigDataTest, MergeCopiesCommonThenThePlatformSectionAndRefreshesBindings) {
  set_profile("[participation]\nrecord_platform_name=ios\nrecord_ui_version=2.1\n"
              "upload_log_priority=3\nmax_tasks=1\n");
  m_home.write(kUpdate, "[common]\nrevision=2\nupload_log_priority=6\nmax_tasks=3\nnew_key = a b \n"
                        "[ios_2.1]\nmax_tasks=4\ndld_limit=${common.revision}\n"
                        "[android_2.1]\nmax_tasks=9\nseed_limit=9\n");
  std::atomic<int> level{0};
  std::atomic<int> tasks{0};
  std::atomic<int> absent{42};
  EXPECT_EQ(m_store.get_int(L"upload_log_priority", 7, &level), 3);
  level = 3;
  tasks = m_store.get_int(L"max_tasks", 9, &tasks);
  // Neither the profile nor the update has this key, so the refresh finds no value for it.
  m_store.get_int(L"dld_peer_limit", 42, &absent);
  // A store does not touch bound variables; only merges do.
  m_store.set_int(L"upload_log_priority", 5);
  EXPECT_EQ(level.load(), 3);

  // The platform section's name is record_platform_name and record_ui_version joined by an
  // underscore, here "ios_2.1". max_tasks therefore goes from 1 to 3 by "common" and then to 4,
  // while dld_limit takes the expanded ${common.revision}, 2.
  ASSERT_TRUE(m_store.merge_pass());
  EXPECT_EQ(profile_get_int(L"revision", 1), 2);
  EXPECT_EQ(profile_get_int(L"upload_log_priority", 0), 6);
  EXPECT_EQ(profile_get_int(L"max_tasks", 0), 4); // the platform section comes second
  EXPECT_EQ(profile_get_int(L"dld_limit", 0), 2);
  EXPECT_EQ(profile_get_wstring(L"new_key"), L"a b");
  EXPECT_EQ(profile_get_int(L"seed_limit", 0), 0); // other platforms are not merged
  EXPECT_EQ(level.load(), 6);
  EXPECT_EQ(tasks.load(), 4);
  EXPECT_EQ(absent.load(), 42); // no value in the profile: keeps its own
  EXPECT_EQ(m_levels, std::vector<int>{6});

  // The merged revision makes the same update old: it is merged once.
  m_store.set_int(L"max_tasks", 1);
  EXPECT_FALSE(m_store.merge_pass());
  EXPECT_EQ(profile_get_int(L"max_tasks", 0), 1);
  // A refused merge does not call the sink either.
  EXPECT_EQ(m_levels.size(), 1u);
}

TEST_F(CConfigDataTest, UnsetPlatformNamesTheSectionUnderscore) {
  m_home.write(kUpdate, "[common]\nrevision=2\n[_]\nmax_tasks=8\n[ios_]\nmax_tasks=9\n");
  // With both platform items unset the joined name is just "_". The value 9 under "ios_" would
  // show up if a missing platform name fell back to ios.
  ASSERT_TRUE(m_store.merge_pass());
  EXPECT_EQ(profile_get_int(L"max_tasks", 0), 8);
}

TEST_F(CConfigDataTest, PlatformSectionRevisionStaysInTheProfile) {
  set_profile("[participation]\nrecord_platform_name=ios\nrecord_ui_version=3\n");
  m_home.write(kUpdate, "[common]\nrevision=2\n[ios_3]\nrevision=7\n");
  // The newer check compares common.revision, 2, with the profile's 1. The platform section is
  // copied afterwards, so its 7 replaces the 2, and a later update needs a common.revision of at
  // least 8.
  ASSERT_TRUE(m_store.merge_pass());
  EXPECT_EQ(profile_get_int(L"revision", 1), 7);
}

TEST_F(CConfigDataTest, FirstBindingOfAKeyWinsAndBadValuesBecomeZero) {
  std::atomic<int> first{1};
  std::atomic<int> second{2};
  std::atomic<int> other{3};
  m_store.get_int(L"max_tasks", 1, &first);
  m_store.get_int(L"max_tasks", 1, &second);
  m_store.get_int(L"dld_limit", 3, &other);
  m_home.write(kUpdate, "[common]\nrevision=2\nmax_tasks=5\ndld_limit=lots\n");

  ASSERT_TRUE(m_store.merge_pass());
  EXPECT_EQ(first.load(), 5);
  EXPECT_EQ(second.load(), 2);
  // "lots" is no number, so the bound variable becomes 0; it does not keep its 3.
  EXPECT_EQ(other.load(), 0);
  EXPECT_TRUE(m_levels.empty()); // the log level is not bound here
}

// Ten levels (the most a read follows), each naming the next eight times:
// expanded without a budget, "a" would be 8^9 references long.
std::string multiplying_references(const std::string& section) {
  // Keys a to i each hold eight references to the following letter and j ends the chain with a
  // plain x. So i expands to 8 characters, h to 64, and a would reach 134,217,728.
  std::string text;
  for (char name = 'a'; name <= 'i'; ++name) {
    text += std::string(1, name) + "=";
    for (int i = 0; i < 8; ++i)
      text += "${" + section + "." + std::string(1, static_cast<char>(name + 1)) + "}";
    text += "\n";
  }
  return text + "j=x\n";
}

TEST_F(CConfigDataTest, ReferencesThatMultiplyAreSkippedNotExpanded) {
  // A downloaded update of a kilobyte once kept the store's thread expanding
  // (and allocating) for hours.
  m_home.write(kUpdate, "[common]\nrevision=${common.r}\nr=2\nmax_tasks=4\nsmall=${common.i}\n" +
                            multiplying_references("common"));
  // The revision is itself a reference, to r=2, so the merge goes ahead although several other
  // keys cannot be expanded.
  ASSERT_TRUE(m_store.merge_pass());
  EXPECT_EQ(profile_get_int(L"max_tasks", 0), 4);
  EXPECT_EQ(profile_get_wstring(L"small"), L"xxxxxxxx"); // small expansions still merge
  // A key over the budget is left out of the profile altogether, not stored empty or half
  // expanded.
  EXPECT_FALSE(profile_instance().hasProperty("participation.a"));

  m_home.write(kUpdate, "[common]\nrevision=${common.b}\n" + multiplying_references("common"));
  EXPECT_FALSE(m_store.merge_pass()); // a revision past the budget is not newer
}

TEST_F(CConfigDataTest, PassesMergeAndSaveOnlyAfterFifteenSeconds) {
  // No thread runs here, so the test starts the period itself.
  m_store.restart_timer();
  m_store.set_int(L"max_tasks", 6); // dirty, no update file
  for (int pass = 1; pass <= 30; ++pass) {
    EXPECT_FALSE(m_store.run_pass()) << pass; // 15.0 s is not past 15 s
  }
  EXPECT_FALSE(m_home.read(kProfile).has_value());
  // True without an update file: set_int() made the profile dirty, and the due pass saves it.
  EXPECT_TRUE(m_store.run_pass()); // 15.5 s
  EXPECT_EQ(*m_home.read(kProfile), "[participation]\nmax_tasks=6\n");
  EXPECT_FALSE(profile_instance().dirty());

  // An update arriving later is merged at the end of the next period.
  m_home.write(kUpdate, "[common]\nrevision=4\nmax_tasks=7\n");
  int passes = 0;
  while (!m_store.run_pass())
    ++passes;
  // The period restarted at the pass that saved, so again thirty passes return false and the 31st,
  // 15.5 s later, returns true.
  EXPECT_EQ(passes, 30);
  EXPECT_EQ(*m_home.read(kProfile), "[participation]\nmax_tasks=7\nrevision=4\n");
}

TEST(CConfigDataThread, FetchesOnceThenMergesTheFetchedUpdate) {
  ScopedTempHome home;
  // A blocking clock holds the thread in its sleep until advance(). Once wait_for_sleepers(1) sees
  // it asleep again, the pass before that sleep is complete and its results can be checked.
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  std::vector<int> levels;
  std::atomic<int> level{3};
  std::atomic<int> fetches{0};
  {
    // The inner scope ends the store before the clock, the bound variable and the levels its
    // thread uses. The plain vector is read only after that join.
    CConfigData store;
    store.set_log_level_sink([&](int value) { levels.push_back(value); });
    store.get_int(L"upload_log_priority", 3, &level);
    store.set_update_fetcher([&] {
      ++fetches;
      home.write(kUpdate, "[common]\nrevision=2\nupload_log_priority=6\n");
    });
    EXPECT_EQ(store.start(), 0);
    EXPECT_EQ(store.start(), 0); // one thread
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // The fetch comes before the thread's first sleep, so it is done before any period can run
    // out.
    EXPECT_EQ(fetches.load(), 1);

    clock.advance(15000);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(level.load(), 3); // 15.0 s is not past the period
    clock.advance(500);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(level.load(), 6);
    EXPECT_EQ(*home.read(kProfile), "[participation]\nrevision=2\nupload_log_priority=6\n");

    // Another full period passes at 31.5 s, but the file still says revision 2, so there is no
    // second merge and the sink keeps its single 6.
    clock.advance(16000);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(fetches.load(), 1);
  } // the store's destructor stops and joins its thread
  EXPECT_EQ(levels, std::vector<int>{6});
}

TEST(CConfigDataThread, AFetcherInstalledAfterTheStartStillRunsOnce) {
  ScopedTempHome home;
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  CConfigData store;
  int fetches = 0;
  // A pass without a fetcher must not use up the single run; the fetcher installed next still gets
  // it.
  store.run_pass();
  store.set_update_fetcher([&] { ++fetches; });
  store.run_pass();
  store.run_pass();
  EXPECT_EQ(fetches, 1);
}

} // namespace c_config_data_test
