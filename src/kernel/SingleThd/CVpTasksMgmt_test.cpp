/*
 * Drives the task dispatcher through fake grids, real peers pools and a manual clock, and checks
 * what each pass does to pool order, pool states, rates and token buckets. A pool registers with
 * the dispatcher it is constructed with and leaves it on destruction, so a test's set-up is mostly
 * a matter of which pools are alive. Some tests go through dispatch(), which first waits out the
 * start delay and then re-ranks when that is due; others call dld_limit() or
 * schedule_unfinished_seeds() directly, so the priority keys and states they set by hand are what
 * gets judged. Settings, numbered config items and the global info are process-wide, which is why
 * tests put them back or reset them.
 */
#include "kernel/SingleThd/CVpTasksMgmt.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/Task/VmTaskReport.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace tasks_mgmt_test {

constexpr int32_t kRun = CVmPeersPool::kStateStarted;
constexpr int32_t kStop = CVmPeersPool::kStateStopped;
constexpr int32_t kPause = CVmPeersPool::kStatePaused;

// Resets the global info on both sides of a test, because caps and limits set through it would
// otherwise carry over into the next one.
class TasksMgmtTest : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }
  void TearDown() override { global_info_reset(); }

  // A grid and its pool registered with the test's dispatcher.
  struct Task {
    // The grid is declared before the pool so that it is destroyed after it: the pool was built on
    // a reference to this grid.
    std::unique_ptr<FakeGrid> grid;
    std::unique_ptr<CVmPeersPool> pool;
  };
  // Moving the two pointers into the deque leaves the objects where they are, so the grid
  // reference given to the pool stays valid. Type 4 makes a task live; the default 2 is on demand.
  // An id must not be in use by a registered pool, since its hash would then be refused as a
  // duplicate.
  Task& add(uint8_t id, int32_t type = 2) {
    auto grid = std::make_unique<FakeGrid>(id, type);
    auto pool = std::make_unique<CVmPeersPool>(*grid, &m_mgmt);
    m_tasks.push_back({std::move(grid), std::move(pool)});
    return m_tasks.back();
  }
  // Lands exactly on the end of the delay, which is enough: a pass is held back at one millisecond
  // less and runs at the full value.
  void pass_start_delay() { m_clock.advance(CVpTasksMgmt::kStartDelayMs); }

  ScopedTempHome m_home;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  // Must stay above m_tasks and below the scoped clock. Members are destroyed in reverse, so the
  // pools unregister while the dispatcher still exists, and the dispatcher lives entirely under
  // the manual clock.
  CVpTasksMgmt m_mgmt;
  std::deque<Task> m_tasks; // stable references across add()
};

TEST_F(TasksMgmtTest, RegistryRefusesDuplicatesAndSwitchesLiveMode) {
  Task& vod = add(1);
  EXPECT_EQ(CVpTasksMgmt::kModeOnDemand, m_mgmt.mode());
  EXPECT_FALSE(m_mgmt.rerank_requested());
  EXPECT_EQ(vod.pool.get(), m_mgmt.find_peers_pool(vod.grid->hash));

  {
    // A second pool for the same hash is refused, and its end does not
    // unregister the first one.
    FakeGrid same_hash(1);
    CVmPeersPool duplicate(same_hash, &m_mgmt);
    // The constructor cannot report a refusal, so the registration is tried openly here to see its
    // -1.
    EXPECT_EQ(-1, m_mgmt.add_pool(&duplicate));
    EXPECT_EQ(vod.pool.get(), m_mgmt.find_peers_pool(vod.grid->hash));
  }
  EXPECT_EQ(vod.pool.get(), m_mgmt.find_peers_pool(vod.grid->hash));
  EXPECT_EQ(1u, m_mgmt.pools().size());

  Task& live1 = add(2, 4);
  add(3, 4);
  EXPECT_EQ(CVpTasksMgmt::kModeLive, m_mgmt.mode());
  EXPECT_TRUE(m_mgmt.rerank_requested());

  live1.pool.reset();
  EXPECT_EQ(CVpTasksMgmt::kModeOnDemand, m_mgmt.mode()); // although a live pool remains
  EXPECT_TRUE(m_mgmt.left_live());
  EXPECT_EQ(nullptr, m_mgmt.find_peers_pool(live1.grid->hash));
  EXPECT_EQ(2u, m_mgmt.pools().size());

  // Removing what was never registered changes nothing.
  CVpTasksMgmt other;
  FakeGrid stranger(9, 4);
  CVmPeersPool unregistered(stranger, &other);
  EXPECT_EQ(-1, m_mgmt.remove_pool(&unregistered));
  EXPECT_EQ(CVpTasksMgmt::kModeOnDemand, m_mgmt.mode());
}

// Pins the edge of the delay: passes at 0 and at kStartDelayMs - 1 leave the grid untouched, and
// the pass one millisecond later reaches it.
TEST_F(TasksMgmtTest, NothingRunsDuringTheStartDelayThenEveryPoolPasses) {
  Task& t = add(1);
  t.grid->immediate = true;
  m_mgmt.dispatch();
  m_clock.advance(CVpTasksMgmt::kStartDelayMs - 1);
  m_mgmt.dispatch();
  EXPECT_EQ(0, t.grid->dispatches);
  m_clock.advance(1);
  m_mgmt.dispatch();
  EXPECT_EQ(1, t.grid->dispatches);
}

TEST_F(TasksMgmtTest, TheStartDelayIsASetting) {
  struct Case {
    const char* value;
    int64_t delay_ms;
  };
  // Empty, negative and non-numeric values fall back to the built-in delay, while 0 is a valid
  // value that lets the first pass run at once.
  for (const Case c : {Case{"", CVpTasksMgmt::kStartDelayMs}, Case{"0", 0}, Case{"250", 250},
                       Case{"-1", CVpTasksMgmt::kStartDelayMs}, Case{"junk", CVpTasksMgmt::kStartDelayMs}}) {
    SCOPED_TRACE(c.value);
    VM::settings_set("task_dispatch_start_delay", c.value);
    // A new dispatcher for each case gives each its own delay. The delay is already running before
    // the first dispatch(): with 250, a first pass at 249 ms does nothing and the next at 250 ms
    // runs.
    CVpTasksMgmt mgmt;
    FakeGrid grid(7);
    CVmPeersPool pool(grid, &mgmt);
    grid.immediate = true;
    // With a delay of 0 there is no earlier moment to test, and delay_ms - 1 would move the clock
    // backwards.
    if (c.delay_ms > 0) {
      m_clock.advance(c.delay_ms - 1);
      mgmt.dispatch();
      EXPECT_EQ(0, grid.dispatches);
      m_clock.advance(1);
    }
    mgmt.dispatch();
    EXPECT_EQ(1, grid.dispatches);
  }
  VM::settings_reset();
}

// The period test is strictly greater: 20000 ms since the timer started is not enough, 20001 is.
// Until a re-rank the run priority keeps its initial 0.
TEST_F(TasksMgmtTest, RerankNeedsMoreThanThePeriodOrARequest) {
  Task& a = add(1);
  a.pool->set_pool_state(kPause, false);
  pass_start_delay();
  m_mgmt.dispatch();
  EXPECT_EQ(0, a.pool->get_run_priority()); // 3 s elapsed, no request: no re-rank

  m_clock.advance(17000); // rerank timer exactly at 20.000 s
  m_mgmt.dispatch();
  EXPECT_EQ(0, a.pool->get_run_priority());
  m_clock.advance(1);
  m_mgmt.dispatch();
  EXPECT_EQ(150000, a.pool->get_run_priority()); // downloading, no tracker counts: key 5

  // A grid's privilege is subtracted from its run priority, so 7 turns 150000 into 149993. The
  // period has just restarted, so it is the request that causes this re-rank, and the pass then
  // clears the request.
  a.grid->privilege = 7;
  m_mgmt.request_rerank();
  m_mgmt.dispatch();
  EXPECT_EQ(150000 - 7, a.pool->get_run_priority());
  EXPECT_FALSE(m_mgmt.rerank_requested());
}

// The rate per peer is computed at a re-rank only: a changed cap is
// followed by the next re-rank (the period, or a requested one), not by the
// next pass.
TEST_F(TasksMgmtTest, APeersUploadRateFollowsAChangedCapAtTheNextRerank) {
  add(1);
  global_info().set_global_max_uprate(35000, CVpGlobalInfo::Keep::kOn);
  pass_start_delay();
  m_mgmt.dispatch();
  m_clock.advance(20001);
  m_mgmt.dispatch(); // the first re-rank computes the rate
  // A cap of 35000 lies between 30720 and 40960, the tier that gives 40960 per peer.
  EXPECT_EQ(m_mgmt.rate_per_peer(), 40960);
  // Switching the cap off must give the open rate of 10240000. It is not the same as a table value
  // of 0, for which rate_per_peer_for() answers 30720.
  global_info().set_global_max_uprate(0, CVpGlobalInfo::Keep::kOff);
  m_clock.advance(20000); // exactly the period: no re-rank yet
  m_mgmt.dispatch();
  EXPECT_EQ(m_mgmt.rate_per_peer(), 40960);
  m_clock.advance(1);
  m_mgmt.dispatch();
  EXPECT_EQ(m_mgmt.rate_per_peer(), 10240000);
  global_info().set_global_max_uprate(45000, CVpGlobalInfo::Keep::kOn);
  m_mgmt.request_rerank();
  m_mgmt.dispatch();
  EXPECT_EQ(m_mgmt.rate_per_peer(), 51200);
}

// Pools a and b get equal run priorities, so they must keep their order of registration behind c.
// A second re-rank works on the already sorted list and would show a sort that swaps equal
// entries.
TEST_F(TasksMgmtTest, RankingIsStableForEqualRunPriority) {
  Task& a = add(1);
  Task& b = add(2);
  Task& c = add(3);
  for (Task* t : {&a, &b, &c}) t->pool->set_pool_state(kPause, false);
  c.grid->play_status = 1; // playing: ranked first
  pass_start_delay();
  for (int i = 0; i < 2; ++i) {
    m_mgmt.request_rerank();
    m_mgmt.dispatch();
    ASSERT_EQ(3u, m_mgmt.pools().size());
    EXPECT_EQ(c.pool.get(), m_mgmt.pools()[0]);
    EXPECT_EQ(a.pool.get(), m_mgmt.pools()[1]);
    EXPECT_EQ(b.pool.get(), m_mgmt.pools()[2]);
  }
}

TEST(TasksMgmtTables, UploadPeersAndRatePerPeer) {
  struct Case {
    uint32_t value;
    uint32_t peers;
    int32_t per_peer;
  };
  // A tier's bound belongs to the tier above it: 30719 gives 30720 per peer, but 30720 gives
  // 40960. The peer count steps the same way, with 102399 giving 10 and 102400 giving 15. The step
  // from 25 to 30 peers is only known to lie above 204800 and no higher than 307199.
  const Case cases[] = {{0, 10, 30720},          {30719, 10, 30720},    {30720, 10, 40960},
                        {40960, 10, 51200},      {51199, 10, 51200},    {51200, 10, 10240000},
                        {102399, 10, 10240000},  {102400, 15, 10240000}, {153600, 20, 10240000},
                        {204800, 25, 10240000},  {307199, 30, 10240000}, {307200, 40, 10240000}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.peers, CVpTasksMgmt::max_upload_peers_for(c.value)) << c.value;
    EXPECT_EQ(c.per_peer, CVpTasksMgmt::rate_per_peer_for(c.value)) << c.value;
  }
}

// The rate per peer under a high or no cap is a setting; the low tiers stay.
TEST(TasksMgmtTables, TheOpenRatePerPeerIsASetting) {
  const struct {
    const char* setting;
    int32_t open;
  } cases[] = {{"", 10240000}, {"1000000000", 1000000000}, {"51200", 51200}, {"51199", 10240000},
               {"2147483648", 10240000}, {"x", 10240000}};
  // Accepted values run from 51200, the highest low tier, up to what fits an int32_t; 51199,
  // 2147483648 and text fall back to 10240000. The setting takes effect on the next call, without
  // a new dispatcher.
  for (const auto& c : cases) {
    VM::settings_set("upload_rate_per_peer", c.setting);
    EXPECT_EQ(c.open, CVpTasksMgmt::rate_per_peer_for(51200)) << c.setting;
    EXPECT_EQ(c.open, CVpTasksMgmt::rate_per_peer_for(0xFFFFFFFFu)) << c.setting;
    EXPECT_EQ(51200, CVpTasksMgmt::rate_per_peer_for(51199)) << c.setting;
    EXPECT_EQ(30720, CVpTasksMgmt::rate_per_peer_for(0)) << c.setting;
  }
  VM::settings_set("upload_rate_per_peer", "");
}

TEST_F(TasksMgmtTest, OddPriorityTextEndsThePassAndIsNeverRetried) {
  Task& t = add(1);
  t.grid->immediate = true;
  pass_start_delay();
  config_set_string(130, L"abc");
  m_mgmt.dispatch();
  EXPECT_EQ(0, t.grid->dispatches); // the pass ended after the priority check
  // Neither the text nor the clock was changed, yet this pass reaches the grid: the text that
  // ended the previous pass is not examined again.
  m_mgmt.dispatch();
  EXPECT_EQ(1, t.grid->dispatches);
  // Even after more than 300 seconds and with a different text, the pass runs through and the keys
  // stay at their defaults.
  m_clock.advance(300001);
  config_set_string(130, L"abcd");
  m_mgmt.dispatch();
  EXPECT_EQ(2, t.grid->dispatches);
  EXPECT_EQ(11u, m_mgmt.task_pri().keys().size()); // defaults kept
}

// The first call fixes the answer for this dispatcher: item 125 was 0 then, so setting it to 1
// later brings no recovery.
TEST_F(TasksMgmtTest, RefreshGridTokensFollowsItem125AtFirstUse) {
  Task& t = add(1);
  config_set_int(125, 0);
  m_mgmt.refresh_grid_tokens();
  config_set_int(125, 1);
  m_mgmt.refresh_grid_tokens();
  EXPECT_EQ(0, t.grid->smallfile_recoveries);
  EXPECT_EQ(0, t.grid->recoveries);
}

// The boot task reaches the dispatcher only through the kernel's arbiter.
TEST_F(TasksMgmtTest, RefreshTaskRateLimitsReachesEveryPoolThroughTheArbiter) {
  Task& a = add(1);
  Task& b = add(2);
  config_set_int(125, 1);
  refresh_task_rate_limits(); // no arbiter registered yet: nothing
  EXPECT_EQ(0, a.grid->smallfile_recoveries);
  set_global_rate_limit(&m_mgmt);
  refresh_task_rate_limits();
  // Unregistered straight after use, because the arbiter pointer would otherwise outlive the
  // fixture's dispatcher.
  set_global_rate_limit(nullptr);
  // A finished small-file fetch recomputes every grid's rate, code limit or
  // not; the code-limit-only recovery would leave a grid without one as it is.
  EXPECT_EQ(1, a.grid->smallfile_recoveries);
  EXPECT_EQ(1, b.grid->smallfile_recoveries);
  EXPECT_EQ(0, a.grid->recoveries);
}

TEST_F(TasksMgmtTest, TokensAreAllOrNothingAcrossKernelTaskAndPeer) {
  global_info().apply_download_limit(100000, CVpGlobalInfo::Keep::kOn);
  m_clock.advance(2000); // fills the kernel bucket
  CVPTokenBucket task;
  task.set_rate(100000);
  CVPTokenBucket peer;
  peer.set_rate(50000);
  m_clock.advance(2000);
  // Taking one token and giving it back leaves the balance alone but brings the kernel bucket up
  // to the current time, as refill() does for the task. Otherwise the refill for the elapsed 2000
  // ms could show up as a change between the before and after counts.
  global_info().refund_download_tokens(global_info().consume_download_tokens(1));
  task.refill();
  const uint64_t kernel_before = global_info().download_bucket_state().tokens;
  const uint64_t task_before = task.tokens();
  // The peer bucket cannot pay 60000: nothing is taken anywhere.
  EXPECT_EQ(0u, m_mgmt.consume_download(peer, task, 60000));
  EXPECT_EQ(task_before, task.tokens());
  EXPECT_EQ(kernel_before, global_info().download_bucket_state().tokens);
  // An amount that all three buckets can pay is granted in full, so the refusal above left nothing
  // blocked.
  EXPECT_EQ(1000u, m_mgmt.consume_download(peer, task, 1000));
}

// An upload refused by the kernel bucket after a granted one is logged once
// (log 750) while the kernel upload rate is 33792, and never at another rate.
TEST_F(TasksMgmtTest, UploadRefusalAfterAGrantIsLoggedOnceAtTheWatchedRate) {
  // Task and peer get very high rates so that the 16384-byte grants below depend on the kernel
  // bucket. kTooMuch, 2^40, is far beyond what these rates provide, so asking for it is a sure
  // refusal.
  CVPTokenBucket task;
  task.set_rate(100000000);
  CVPTokenBucket peer;
  peer.set_rate(100000000);
  const uint64_t kTooMuch = uint64_t{1} << 40;
  global_info().set_global_max_uprate(33792, CVpGlobalInfo::Keep::kOn);
  ASSERT_EQ(33000u, global_info().upload_bucket_state().rate); // whole thousands
  EXPECT_EQ(0u, m_mgmt.consume_upload(peer, task, kTooMuch)); // forgets an earlier grant

  config_set_int(240, 7);
  ASSERT_EQ(0, CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual));
  // Two seconds at 33000 bytes/s leave more than enough for the 16384 bytes that must be granted;
  // without a grant the next refusal would not be logged.
  m_clock.advance(2000);
  EXPECT_EQ(16384u, m_mgmt.consume_upload(peer, task, 16384));
  EXPECT_EQ(0u, m_mgmt.consume_upload(peer, task, kTooMuch));
  EXPECT_EQ(0u, m_mgmt.consume_upload(peer, task, kTooMuch)); // no grant in between: no line

  global_info().set_global_max_uprate(50000, CVpGlobalInfo::Keep::kOn);
  m_clock.advance(2000);
  EXPECT_EQ(16384u, m_mgmt.consume_upload(peer, task, 16384));
  EXPECT_EQ(0u, m_mgmt.consume_upload(peer, task, kTooMuch));

  m_clock.advance(1000);
  // In manual mode the test runs the log pass itself, and it has to do so before reading the file.
  // Finding a prefix with rfind at position 0 means that the line starts with it.
  CVmLogManager::instance().runnable()->run_pass();
  int lines = 0;
  for (const std::string& line : vmtest::read_lines(kernel_home_dir_narrow() + "/VelmorinService.log")) {
    if (line.rfind("750|", 0) == 0) {
      ++lines;
      EXPECT_EQ(0u, line.rfind("750|1|33000|33000|", 0)) << line;
    }
  }
  EXPECT_EQ(1, lines);
  CVmLogManager::destroy_instance();
  config_set_int(240, 3);
}

// --- the start and pause pass ---

struct PoolSetup {
  int16_t app;
  int32_t pool_state;
  int32_t task_state;
  int32_t peers; // -1: no tracker answer
  int32_t seeds;
  bool pause_dld = false;
  bool pause_seed = false;
  bool hold_upload = false;
};

struct PoolExpect {
  int32_t pool_state;
  bool upload_allowed = true;
};

// Pools are listed in rank order, highest first, and expect is matched to pools by index.
struct DldCase {
  const char* name;
  uint32_t max_dld;
  uint32_t net_type;
  std::vector<PoolSetup> pools;
  std::vector<PoolExpect> expect;
};

TEST_F(TasksMgmtTest, StartAndPauseDecisions) {
  // The demand bound is 5120 times max_dld, 10240 at 2 and 15360 at 3, and is compared with the
  // peers of the downloads already let run. With 12000 peers on the first download, a second one
  // is paused at max_dld 2, even if it was running, but fits at 3. The first download is exempt:
  // one with 20000 peers starts anyway and then keeps out a second with only 5. A playing task is
  // not held back by a used-up slot or by a missing tracker answer.
  const std::vector<DldCase> cases = {
      {"two slots, demand below the bound", 2, 1,
       {{1, kPause, kPause, 100, 0}, {1, kPause, kPause, 100, 0}, {1, kPause, kPause, 100, 0}},
       {{kRun}, {kRun}, {kPause}}},
      {"first download ignores the demand bound", 2, 1,
       {{1, kPause, kPause, 20000, 0}, {1, kPause, kPause, 5, 0}},
       {{kRun}, {kPause}}},
      {"bound grows with max_dld: 15360 at 3", 3, 1,
       {{1, kPause, kPause, 12000, 0}, {1, kPause, kPause, 1, 0}, {1, kRun, kRun, 1, 0}},
       {{kRun}, {kRun}, {kRun}}},
      {"bound 10240 at 2", 2, 1,
       {{1, kPause, kPause, 12000, 0}, {1, kRun, kRun, 1, 0}},
       {{kRun}, {kPause}}},
      {"playing task with pause_dld holds lower downloads and seeds", 3, 1,
       {{2, kRun, kRun, 10, 0, true, true, true}, {1, kRun, kRun, 10, 0}, {3, kRun, kRun, 10, 0}},
       {{kRun}, {kPause, false}, {kPause, false}}},
      {"a playing task in the pause branch keeps running", 1, 1,
       {{1, kRun, kRun, 10, 0}, {2, kRun, kRun, 10, 0}},
       {{kRun}, {kRun}}},
      {"no tracker answer: skipped unless playing", 2, 1,
       {{1, kPause, kPause, -1, 0}, {2, kPause, kPause, -1, 0}},
       {{kPause}, {kRun}}},
      {"seeds start while demand and the seed limit allow", 2, 1,
       {{3, kPause, kPause, 10, 2}, {3, kRun, kRun, 0, 0}},
       {{kRun}, {kRun}}},
      {"no seeding on a mobile network", 2, 2,
       {{3, kPause, kPause, 10, 2}, {3, kRun, kRun, 0, 0}},
       {{kPause}, {kPause}}},
  };
  for (const DldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The dispatcher is shared by the cases. Destroying the old pools unregisters them, so that
    // ids starting again at 1 are not refused as duplicates.
    m_tasks.clear();
    global_info().set_max_download_tasks(c.max_dld);
    global_info().set_net_type(c.net_type);
    for (size_t i = 0; i < c.pools.size(); ++i) {
      const PoolSetup& s = c.pools[i];
      Task& t = add(static_cast<uint8_t>(i + 1));
      t.pool->set_pool_state(s.pool_state, false);
      t.grid->task_state = s.task_state;
      // Leaving the hint unset is how "no tracker answer" is expressed; a hint of 0 and 0 is an
      // answer and is treated differently.
      if (s.peers >= 0) t.pool->set_rate_hint(s.peers, s.seeds);
      CVpPriKey key;
      key.app = s.app;
      key.pause_dld = s.pause_dld;
      key.pause_seed = s.pause_seed;
      key.hold_upload = s.hold_upload;
      t.pool->set_task_pri(key);
    }
    m_mgmt.dld_limit();
    for (size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_EQ(c.expect[i].pool_state, m_tasks[i].pool->get_pool_state()) << "pool " << i;
      EXPECT_EQ(c.expect[i].upload_allowed, m_tasks[i].pool->get_task_pri()->upload_allowed) << "pool " << i;
    }
  }
}

TEST_F(TasksMgmtTest, FinishedTasksWithPeersBeyondTheLimitAreStopped) {
  // The limit is a setting whose default keeps 16 started: the 17th is stopped.
  const struct {
    const char* setting;
    int pools;
    int kept;
  } cases[] = {{"", 17, 16}, {"0", 17, 16}, {"20", 21, 20}, {"1", 3, 1}};
  config_set_int(87, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    VM::settings_set("seeds_with_peers_limit", c.setting);
    CVpTasksMgmt mgmt; // the setting is read at a dispatcher's first pass
    // Declared after mgmt so that the pools are destroyed, and unregister, before their dispatcher
    // goes at the end of the round.
    std::deque<Task> tasks;
    for (int i = 0; i < c.pools; ++i) {
      auto grid = std::make_unique<FakeGrid>(static_cast<uint8_t>(i + 1), 2);
      auto pool = std::make_unique<CVmPeersPool>(*grid, &mgmt);
      pool->set_pool_state(kPause, false);
      // One peer and one seed make each of these a finished task with peers, the kind the limit
      // counts. A setting of 0 does not mean "none": it falls back to 16.
      pool->set_rate_hint(1, 1);
      CVpPriKey key;
      key.app = 3;
      pool->set_task_pri(key);
      tasks.push_back({std::move(grid), std::move(pool)});
    }
    mgmt.dld_limit();
    for (int i = 0; i < c.pools; ++i) {
      // Pools are served in order of registration, and those past the limit go to stopped, not
      // back to the paused state they started in.
      EXPECT_EQ(i < c.kept ? kRun : kStop, tasks[static_cast<size_t>(i)].pool->get_pool_state()) << i;
    }
  }
  VM::settings_set("seeds_with_peers_limit", "");
}

// Progress is in thousandths and the threshold is inclusive: 299 stays stopped, 300 starts.
// Passing false stops the upload-only pool again.
TEST_F(TasksMgmtTest, UnfinishedSeedsStartFrom300PerMille) {
  Task& low = add(1);
  Task& enough = add(2);
  for (Task* t : {&low, &enough}) {
    t->pool->set_pool_state(kStop, false);
    t->grid->task_state = kStop;
    t->pool->set_rate_hint(0, 0);
  }
  low.grid->progress = 299;
  enough.grid->progress = 300;
  m_mgmt.schedule_unfinished_seeds(true);
  EXPECT_EQ(kStop, low.pool->get_pool_state());
  EXPECT_EQ(kRun, enough.pool->get_pool_state());
  EXPECT_TRUE(enough.grid->upload_only);
  EXPECT_EQ(kStop, enough.grid->task_state); // an upload-only start leaves the task uninformed

  m_mgmt.schedule_unfinished_seeds(false);
  EXPECT_EQ(kStop, enough.pool->get_pool_state());
}

// Adding the type 4 task last switches the dispatcher to live mode. Types 2 and 5 both count as on
// demand here, so a single pass pauses them and leaves the live pool running.
TEST_F(TasksMgmtTest, LiveModePausesRunningOnDemandTasks) {
  Task& vod = add(1, 2);
  Task& virt = add(2, 5);
  Task& live = add(3, 4);
  for (Task* t : {&vod, &virt, &live}) t->pool->set_pool_state(kRun, false);
  m_mgmt.dld_limit();
  EXPECT_EQ(kPause, vod.pool->get_pool_state());
  EXPECT_EQ(kPause, virt.pool->get_pool_state());
  EXPECT_EQ(kRun, live.pool->get_pool_state());
}

TEST_F(TasksMgmtTest, SingleTaskReportEvery300Seconds) {
  std::vector<std::string> sent;
  set_task_report_sink([&](TaskReportChannel, const std::string& r) { sent.push_back(r); });
  Task& t = add(1);
  t.pool->set_pool_state(kRun, false);
  t.pool->set_rate_hint(12, 3);
  CVpPriKey key;
  key.app = 1;
  key.pri = 150000;
  key.run_pri = 149000;
  t.pool->set_task_pri(key);
  // The first pass sends nothing and the report comes at exactly 300000 ms, so this interval
  // includes its end, unlike the re-rank period.
  m_mgmt.dld_limit();
  EXPECT_TRUE(sent.empty());
  m_clock.advance(300000);
  m_mgmt.dld_limit();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("dt=task_info&pn=12&sn=3&app=1&age=0&ene=0&pri=150000&run=149000", sent[0]);
  // The sink holds a reference to the local vector, so it is removed before the vector goes out of
  // scope.
  set_task_report_sink(nullptr);
}

} // namespace tasks_mgmt_test
