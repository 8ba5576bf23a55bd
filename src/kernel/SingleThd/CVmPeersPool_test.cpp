/*
 * Drives the peers pool with fake peers and a fake grid and checks what each pass does to them.
 * net_pass() runs the peers, releases the finished ones, rebuilds the rate histogram and lets the
 * grid dispatch when its period is over. Time comes from a manual clock, so the limits can be
 * tested to the millisecond. The fakes write to a shared journal where the order of calls matters,
 * and keep counters where only the number does.
 */
#include "kernel/SingleThd/CVmPeersPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace peers_pool_test {

class PeersPoolTest : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }
  void TearDown() override { global_info_reset(); }

  // The peer is already in m_pool on return. The test keeps its own shared reference, so it can
  // still read the counters after the pool has released the peer.
  std::shared_ptr<FakePeer> peer(const std::string& name, uint32_t rate = 0) {
    auto p = std::make_shared<FakePeer>();
    p->name = name;
    p->rate = rate;
    p->journal = &m_journal;
    m_pool.append_peer(p);
    return p;
  }

  // Members are built in this order: the clock must be installed before the pool is made, and the
  // grid and tasks manager must exist before the pool that takes them.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  CVpTasksMgmt m_mgmt;
  FakeGrid m_grid;
  CVmPeersPool m_pool{m_grid, &m_mgmt};
  std::vector<std::string> m_journal;
};

// Every pool state change is log record 143: hash, old state, new state,
// and whether the task was told.
TEST_F(PeersPoolTest, StateChangesAreLogRecord143) {
  ScopedTempHome home;
  config_set_int(240, 7);
  ASSERT_EQ(0, CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual));
  // The starting state is read, not assumed, and becomes the old state expected in the first
  // record.
  const int32_t before = m_pool.get_pool_state();
  m_pool.set_pool_state(1281, true);
  m_pool.set_pool_state(1283, false);
  // In manual mode the test itself has to run the pass that writes the records; the file is read
  // only after it.
  CVmLogManager::instance().runnable()->run_pass();
  std::vector<std::string> records;
  for (const std::string& line : vmtest::read_lines(kernel_home_dir_narrow() + "/VelmorinService.log")) {
    if (line.rfind("143|", 0) == 0) records.push_back(line.substr(4));
  }
  CVmLogManager::destroy_instance();
  config_set_int(240, 3);
  const std::string hash = m_grid.get_pairid().to_hex();
  ASSERT_EQ(2u, records.size());
  // rfind with position 0 is a prefix test, so further fields may follow the told flag.
  EXPECT_EQ(0u, records[0].rfind(hash + "|" + std::to_string(before) + "|1281|1", 0)) << records[0];
  EXPECT_EQ(0u, records[1].rfind(hash + "|1281|1283|0", 0)) << records[1];
  EXPECT_EQ(std::vector<int32_t>{1281}, m_grid.states_told);
}

TEST_F(PeersPoolTest, FinishedPeerIsRemovedAndReleasedOnceInThePass) {
  auto a = peer("a");
  auto b = peer("b");
  auto c = peer("c");
  // A negative run result ends the peer. The journal shows "closed b" before "run c": b is
  // released in the middle of the pass, and the peer after it must still get its turn.
  b->run_result = -1;
  m_pool.net_pass();
  EXPECT_EQ((std::vector<std::string>{"run a", "run b", "closed b", "run c"}), m_journal);
  EXPECT_EQ(2, m_pool.active_peer_count());
  EXPECT_EQ(1, b->status_calls);
  m_pool.net_pass();
  EXPECT_EQ(1, b->closed);
  EXPECT_EQ(1, b->runs);
  EXPECT_EQ(0, a->closed);
}

// Buckets are 2048 wide and the last one takes all higher rates: 2047 falls in 0, 2048 in 1, 63488
// / 2048 = 31, and 1000000 is capped to 31. Only peers in higher buckets count as faster, so
// "fast" sees none although "faster" shares its bucket.
TEST_F(PeersPoolTest, RateHistogramBucketsAndFasterSuppliers) {
  auto slow = peer("slow", 2047);
  auto one = peer("one", 2048);
  auto fast = peer("fast", 63488);
  auto faster = peer("faster", 1000000);
  auto failing = peer("failing", 8192);
  failing->run_result = -1;
  m_pool.net_pass();
  const auto& h = m_pool.rate_histogram();
  EXPECT_EQ(1u, h[0]);
  EXPECT_EQ(1u, h[1]);
  EXPECT_EQ(0u, h[4]); // the failed peer is not counted
  EXPECT_EQ(2u, h[31]);
  EXPECT_EQ(3, m_pool.faster_suppliers_than_this(slow.get()));
  EXPECT_EQ(2, m_pool.faster_suppliers_than_this(one.get()));
  EXPECT_EQ(0, m_pool.faster_suppliers_than_this(fast.get()));
  // A peer that arrived after the pass is not counted until the next one.
  auto late = peer("late", 40000);
  EXPECT_EQ(2, m_pool.faster_suppliers_than_this(one.get()));
  // The new pass puts 40000 into bucket 19, which is above bucket 1, so the count rises from 2 to
  // 3.
  m_pool.net_pass();
  EXPECT_EQ(3, m_pool.faster_suppliers_than_this(one.get()));
}

TEST_F(PeersPoolTest, DispatchOnImmediateTaskOrAfterOneSecond) {
  peer("a");
  m_pool.net_pass();
  EXPECT_EQ(0, m_grid.dispatches);
  m_clock.advance(1000);
  m_pool.net_pass();
  EXPECT_EQ(0, m_grid.dispatches); // exactly 1.0 s is not more than 1 s
  m_clock.advance(1);
  m_pool.net_pass();
  EXPECT_EQ(1, m_grid.dispatches);
  // With an immediate task the period is not waited for: both passes dispatch without any advance
  // of the clock, 1 + 2 = 3.
  m_grid.immediate = true;
  m_pool.net_pass();
  m_pool.net_pass();
  EXPECT_EQ(3, m_grid.dispatches);
}

// The period between dispatch passes is a setting read when a pool is made.
TEST_F(PeersPoolTest, ASetDispatchPeriodDispatchesSooner) {
  VM::settings_set("task_dispatch_period_ms", "20");
  FakeGrid grid;
  CVmPeersPool pool{grid, &m_mgmt};
  // Cleared as soon as the pool is made, which shows that the pool keeps the value it read, and so
  // that later pools do not pick it up.
  VM::settings_set("task_dispatch_period_ms", "");
  auto p = std::make_shared<FakePeer>();
  pool.append_peer(p);
  pool.net_pass();
  EXPECT_EQ(0, grid.dispatches);
  m_clock.advance(20);
  pool.net_pass();
  EXPECT_EQ(0, grid.dispatches); // exactly the period is not more than it
  m_clock.advance(1);
  pool.net_pass();
  EXPECT_EQ(1, grid.dispatches);
  m_clock.advance(21);
  pool.net_pass();
  EXPECT_EQ(2, grid.dispatches);
  // A pool made after the setting was cleared keeps one second.
  m_pool.net_pass();
  m_clock.advance(21);
  m_pool.net_pass();
  // The advances in this test add up to 63 ms (20 + 1 + 21 + 21), far below the 1000 ms period of
  // m_pool, which the fixture built before the setting was changed.
  EXPECT_EQ(0, m_grid.dispatches);
}

TEST_F(PeersPoolTest, PeerLimitHalvesOnceComplete) {
  global_info().set_max_task_peers(25);
  EXPECT_EQ(25u, m_pool.peer_limit());
  m_grid.progress = 1000;
  // 25 / 2 is rounded down to 12. The limit is worked out on each call, so it follows the progress
  // at once.
  EXPECT_EQ(12u, m_pool.peer_limit());
}

TEST_F(PeersPoolTest, CloseAllAndRemoveReleaseEachPeerOnce) {
  auto a = peer("a");
  auto b = peer("b");
  auto server = std::make_shared<FakePeer>();
  server->super_node = true;
  m_pool.append_peer(server);
  EXPECT_EQ(1, m_pool.super_node_count());
  EXPECT_TRUE(m_pool.remove_peer(a.get()));
  // The second removal finds nothing and returns false; a->closed staying at 1 below shows that it
  // did not close the peer again.
  EXPECT_FALSE(m_pool.remove_peer(a.get()));
  m_pool.close_all_peers();
  EXPECT_EQ(1, a->closed);
  EXPECT_EQ(1, b->closed);
  // close_all_peers() gives 19 as the reason, and the peer must have it both as its error and as
  // its one close reason.
  EXPECT_EQ(19, b->error);
  EXPECT_EQ(std::vector<int32_t>{19}, b->close_reasons);
  EXPECT_EQ(0, m_pool.active_peer_count());
}

TEST_F(PeersPoolTest, StateTransitions) {
  struct Case {
    int32_t type;
    int32_t from;
    const char* op;
    int32_t to;
  };
  // Types 3 and 6 ignore pause. Stop leads to 1282 from 1281, 1282 and 1283, but leaves 1285 as it
  // is.
  const Case cases[] = {
      {2, 1283, "start", 1281}, {2, 1281, "pause", 1283}, {3, 1281, "pause", 1281}, {6, 1281, "pause", 1281},
      {2, 1283, "stop", 1282},  {2, 1281, "stop", 1282},  {2, 1282, "stop", 1282},  {2, 1285, "stop", 1285},
  };
  for (const Case& c : cases) {
    FakeGrid grid(7, c.type);
    CVmPeersPool pool(grid, &m_mgmt);
    pool.set_pool_state(c.from, false);
    const std::string op = c.op;
    if (op == "start") pool.start(true, false);
    if (op == "pause") pool.pause();
    if (op == "stop") pool.stop();
    EXPECT_EQ(c.to, pool.get_pool_state()) << c.type << " " << c.from << " " << op;
  }
}

TEST_F(PeersPoolTest, TrackerRateHintsAverageAndRequestRerank) {
  int32_t p = 0;
  int32_t s = 0;
  EXPECT_EQ(-1, m_pool.tracker_rates(p, s));
  m_pool.mark_rate_missing();
  EXPECT_TRUE(m_pool.rates_missing());
  // A refused hint leaves the missing mark set and does not enter the average: 76 and 7 below come
  // from the two accepted hints alone.
  EXPECT_EQ(-1, m_pool.set_rate_hint(3, 5));
  EXPECT_EQ(0, m_pool.set_rate_hint(100, 10));
  EXPECT_FALSE(m_pool.rates_missing());
  EXPECT_TRUE(m_mgmt.rerank_requested());
  EXPECT_EQ(0, m_pool.set_rate_hint(51, 3));
  EXPECT_EQ(0, m_pool.tracker_rates(p, s));
  EXPECT_EQ(76, p); // 100 + (51 - 100) / 2, the half truncated toward zero
  EXPECT_EQ(7, s);  // 10 + (3 - 10) / 2
}

TEST_F(PeersPoolTest, WaitHistogramAndProgressTenths) {
  // The variable is both input and output: it tells the pool which bucket to leave and gets the
  // new one. Buckets are 300 wide, so 650 falls in 2, and 100000 is capped to 30 because 31 means
  // none.
  int32_t bucket = 31; // none yet
  m_pool.enter_wait_bucket(650, bucket);
  EXPECT_EQ(2, bucket);
  int32_t other = 31;
  m_pool.enter_wait_bucket(100000, other);
  EXPECT_EQ(30, other);
  EXPECT_EQ(1, m_pool.count_waits_below(900)); // buckets 0..2
  EXPECT_EQ(0, m_pool.count_waits_below(600));
  m_pool.enter_wait_bucket(0, bucket); // moves from 2 to 0
  EXPECT_EQ(1, m_pool.count_waits_below(300));

  m_grid.progress = 350;
  m_pool.report_progress();
  m_pool.report_progress();
  m_pool.report_progress();
  m_pool.report_progress();
  EXPECT_EQ(3, m_pool.reported_tenth()); // one tenth per call, up to the progress
}

} // namespace peers_pool_test
