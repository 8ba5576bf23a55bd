// The peers pool keeps the tracker-side services informed of its task: what
// start, pause, stop, remove, scrape and the progress reports tell the task
// trackers, the locator and the peer tracker, and how peer lists come back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeerNodeMgmt.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "foundation/VmClock.h"
#include "kernel/session/task_peerinfo_t.h"

namespace peers_pool_trackers_test {

// One line per call: "announce 07", "tuner+ 07 0", "report 07 350", ...
// (the first byte of the hash in hex; the fake grid's hash is that byte).
pool_tracker_calls journal_calls(std::vector<std::string>& journal) {
  // A hash that is not 20 bytes long gets " bad-size" added to its line, so a wrong length fails
  // the comparison with the expected lines. An empty hash throws from at(0).
  auto first = [](const std::string& raw) {
    char text[3];
    std::snprintf(text, sizeof(text), "%02x",
                  static_cast<unsigned>(static_cast<uint8_t>(raw.at(0))));
    return std::string(text) + (raw.size() == 20 ? "" : " bad-size");
  };
  // The lambdas hold the journal by reference, so it must outlive the pool that takes these calls.
  // `first` is captured by copy because it is a local that is gone once this function returns.
  pool_tracker_calls calls;
  calls.task_tracker_announce = [&journal, first](const std::string& h) {
    journal.push_back("announce " + first(h));
    return 0;
  };
  calls.task_tracker_scrape = [&journal, first](const std::string& h) {
    journal.push_back("scrape " + first(h));
    return 0;
  };
  calls.task_tracker_stop = [&journal, first](const std::string& h) {
    journal.push_back("tracker-stop " + first(h));
    return 0;
  };
  // The number is journaled too, because it is the only thing that separates a live task from the
  // others here: type 4 gives "tuner+ 07 1", type 5 gives "tuner+ 07 0".
  calls.tuner_add_task = [&journal, first](const std::string& h, int32_t v) {
    journal.push_back("tuner+ " + first(h) + " " + std::to_string(v));
    return 0;
  };
  calls.tuner_remove_task = [&journal, first](const std::string& h) {
    journal.push_back("tuner- " + first(h));
    return 0;
  };
  // This call gets a whole task_info instead of a raw string. The progress goes into the line so
  // that tests can tell which value was current when the report was sent.
  calls.peer_tracker_report_task = [&journal](const ptv::task_info& t) {
    char text[3];
    std::snprintf(text, sizeof(text), "%02x", t.hash.data()[0]);
    journal.push_back("report " + std::string(text) + " " + std::to_string(t.progress));
    return 0;
  };
  calls.peer_tracker_remove_task = [&journal](const VM::peer& h) {
    char text[3];
    std::snprintf(text, sizeof(text), "%02x", h.data()[0]);
    journal.push_back("ptv-remove " + std::string(text));
    return 0;
  };
  return calls;
}

using Lines = std::vector<std::string>;

// Runs the pool against a fake grid and journaled service calls, so a test compares one ordered
// list of lines instead of separate call counters.
class PoolTrackersTest : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    CVmPeerNodeMgmt::reload_settings();
  }
  // Tests change the process-wide network type and do not put it back; this reset keeps it from
  // reaching the next test.
  void TearDown() override { global_info_reset(); }

  // A pool of a task of `type` whose hash starts with 0x07, its connect
  // requests journaled as "post <add>".
  std::unique_ptr<CVmPeersPool> make_pool(FakeGrid& grid) {
    // The pool works on the caller's grid, so the grid must outlive it: tests change fields such
    // as progress after this call and expect the pool to notice. Fields that matter at
    // construction, such as the starting progress, must be set before it.
    auto pool =
        std::make_unique<CVmPeersPool>(grid, &m_mgmt, [this](const link_node_with_ih& request) {
          m_journal.push_back("post " + std::to_string(request.add));
          return 0;
        });
    pool->set_tracker_calls(journal_calls(m_journal));
    return pool;
  }

  // Differs from ordinary() only in the super node flag, which is therefore what makes the live
  // cases below treat the two kinds differently.
  static peer_info server(uint32_t ip, uint16_t port) {
    peer_info p;
    p.public_ip = ip;
    p.tcp_port = port;
    p.set_peer_super_node(true);
    return p;
  }
  static peer_info ordinary(uint32_t ip, uint16_t port) {
    peer_info p;
    p.public_ip = ip;
    p.tcp_port = port;
    return p;
  }

  // The order of these members matters: the scoped clock refers to m_clock, so it is built after
  // it and destroyed before it.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  CVpTasksMgmt m_mgmt;
  Lines m_journal;
};

// The announce and the tuner line appear together or not at all, while the report depends on the
// network type alone: it is sent even without an announce and is missing only for type 2. A
// complete task (progress 1000) is still announced when its metafile state is 0.
TEST_F(PoolTrackersTest, StartAnnouncesOnlyWhatTheTaskStillNeeds) {
  struct Case {
    const char* name;
    int32_t type;
    uint32_t progress;
    int32_t metafile_state;
    bool announce;
    bool upload_only;
    uint32_t net_type;
    Lines expected;
    std::vector<int32_t> told;
  };
  const Case cases[] = {
      {"virtual task",
       5,
       0,
       -1,
       true,
       false,
       1,
       {"announce 07", "tuner+ 07 0", "report 07 0"},
       {1281}},
      {"live task asks the live locator",
       4,
       0,
       -1,
       true,
       false,
       1,
       {"announce 07", "tuner+ 07 1", "report 07 0"},
       {1281}},
      {"no announce flag", 5, 0, -1, false, false, 1, {"report 07 0"}, {1281}},
      {"complete task", 5, 1000, 1, true, false, 1, {"report 07 1000"}, {1281}},
      {"complete data, metafile still wanted",
       5,
       1000,
       0,
       true,
       false,
       1,
       {"announce 07", "tuner+ 07 0", "report 07 1000"},
       {1281}},
      {"upload only: never announced, task not told",
       5,
       200,
       -1,
       true,
       true,
       1,
       {"report 07 200"},
       {}},
      {"mobile network: peer tracker not told",
       5,
       0,
       -1,
       true,
       false,
       2,
       {"announce 07", "tuner+ 07 0"},
       {1281}},
  };
  // Each case gets its own grid and pool, but the journal and the network type are shared, so both
  // are set again before start().
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_journal.clear();
    global_info().set_net_type(c.net_type);
    FakeGrid grid(7, c.type);
    grid.progress = c.progress;
    grid.small_file_0 = c.metafile_state;
    auto pool = make_pool(grid);
    pool->start(c.announce, c.upload_only);
    EXPECT_EQ(c.expected, m_journal);
    EXPECT_EQ(c.told, grid.states_told);
    // The pool reaches 1281 in every case, also for upload only, where the grid is not told of it.
    EXPECT_EQ(1281, pool->get_pool_state());
    EXPECT_EQ(c.upload_only, grid.upload_only);
  }
}

TEST_F(PoolTrackersTest, AnnounceCapsTheRateWhileTheFirstPiecesAreMissing) {
  struct Case {
    bool limit;
    uint32_t first_missing;
    size_t limits;
  };
  // These rows fix the boundary: with the limit on, a first missing piece of 15 still brings a cap
  // and 16 does not. With the limit off, even piece 0 brings none.
  const Case cases[] = {{true, 0, 1}, {true, 15, 1}, {true, 16, 0}, {false, 0, 0}};
  for (const Case& c : cases) {
    FakeGrid grid(7, 2);
    grid.limit_in_buffering = c.limit;
    grid.first_missing = c.first_missing;
    auto pool = make_pool(grid);
    pool->start(true, false);
    // An ASSERT, because the check below reads element 0 and must not run on an empty list.
    ASSERT_EQ(c.limits, grid.code_limits.size()) << c.limit << " " << c.first_missing;
    if (c.limits != 0) {
      EXPECT_EQ(global_info().download_speed_class(), grid.code_limits[0]);
    }
  }
}

// Pause and stop from 1281 make the same four calls in the same order; remove_task makes only two
// of them. The journal is cleared before each step so that the lines of start() do not mix in.
TEST_F(PoolTrackersTest, PauseStopAndRemoveUndoTheStart) {
  FakeGrid grid(7, 5);
  auto pool = make_pool(grid);
  pool->start(true, false);
  auto peer = std::make_shared<FakePeer>();
  pool->append_peer(peer);
  // This peer is only a candidate, not an active peer, so the test can see that pause empties both
  // sets.
  pool->add_temp_peer(ordinary(0x0A000001, 4000), CVmPeerNodeMgmt::kSourceFront, 0);
  ASSERT_EQ(1, pool->candidate_count());

  m_journal.clear();
  pool->pause();
  // Queued connects are dropped first, then every service forgets the task.
  EXPECT_EQ((Lines{"post 0", "tracker-stop 07", "tuner- 07", "ptv-remove 07"}), m_journal);
  EXPECT_EQ(1, peer->closed);
  EXPECT_EQ(0, pool->active_peer_count());
  EXPECT_EQ(0, pool->candidate_count());
  EXPECT_EQ(1283, pool->get_pool_state());

  m_journal.clear();
  pool->stop(); // a paused task has nothing left to close
  EXPECT_TRUE(m_journal.empty());
  EXPECT_EQ(1282, pool->get_pool_state());

  // Started again so that stop() now runs from 1281 and has to do the closing itself, unlike the
  // stop after a pause above.
  pool->start(true, false);
  m_journal.clear();
  pool->stop();
  EXPECT_EQ((Lines{"post 0", "tracker-stop 07", "tuner- 07", "ptv-remove 07"}), m_journal);

  pool->start(true, false);
  pool->add_temp_peer(ordinary(0x0A000002, 4000), CVmPeerNodeMgmt::kSourceFront, 0);
  m_journal.clear();
  pool->remove_task();
  // Removal leaves the peer tracker and the state alone.
  EXPECT_EQ((Lines{"tracker-stop 07", "tuner- 07"}), m_journal);
  EXPECT_EQ(0, pool->candidate_count());
  EXPECT_EQ(1281, pool->get_pool_state());

  // A task of type 3 ignores pause. The state is set directly instead of through start(), so no
  // service has been called before the check.
  FakeGrid boot(8, 3);
  auto boot_pool = make_pool(boot);
  boot_pool->set_pool_state(1281, false);
  m_journal.clear();
  boot_pool->pause();
  EXPECT_TRUE(m_journal.empty());
}

// The interval counts from the making of the pool, so the first unforced call is refused as well.
// Five calls are made and two get through: the one at 600,001 ms and the forced one right after
// it.
TEST_F(PoolTrackersTest, ScrapeEveryTenMinutesOrWhenForced) {
  FakeGrid grid(7, 5);
  auto pool = make_pool(grid);
  EXPECT_FALSE(pool->scrape(false));
  m_clock.advance(600 * 1000);
  EXPECT_FALSE(pool->scrape(false)); // exactly 600 s is not more
  m_clock.advance(1);
  EXPECT_TRUE(pool->scrape(false));
  EXPECT_FALSE(pool->scrape(false)); // the stopwatch restarted
  EXPECT_TRUE(pool->scrape(true));
  EXPECT_EQ((Lines{"scrape 07", "scrape 07"}), m_journal);
}

TEST_F(PoolTrackersTest, EachFurtherTenthIsReportedOncePerPass) {
  FakeGrid grid(7, 5);
  grid.progress = 120; // the pool starts at tenth 1
  auto pool = make_pool(grid);
  grid.progress = 350;
  // The tenth rises by at most one per call: 1 to 2, 2 to 3, then two calls find nothing new. Both
  // reports carry the current progress, 350, not the tenth they stand for.
  for (int i = 0; i < 4; ++i)
    pool->report_progress();
  EXPECT_EQ((Lines{"report 07 350", "report 07 350"}), m_journal);
  EXPECT_EQ(3, pool->reported_tenth());

  m_journal.clear();
  global_info().set_net_type(2);
  grid.progress = 1000;
  // Going from tenth 3 to 10 takes seven calls; the other five show that the count stops there.
  for (int i = 0; i < 12; ++i)
    pool->report_progress();
  EXPECT_TRUE(m_journal.empty());        // nothing sent on a mobile network...
  EXPECT_EQ(10, pool->reported_tenth()); // ...but the tenths still count
}

// A media server is taken or dropped by task type and list priority, ordinary peers are not
// filtered: a live task with priority 20 gets 3 + 2 = 5 candidates, with priority 14 it gets 0 + 2
// = 2. The state is set on the grid before the pool is made, and start() is never called.
TEST_F(PoolTrackersTest, PeerListsBecomeCandidatesWhileStarted) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t state;
    uint16_t priority;
    int32_t candidates;
    bool rates_taken;
  };
  // Each list: five media servers and two ordinary peers.
  const Case cases[] = {
      {"on-demand takes all", 5, 1281, 0, 7, true},
      {"live, priority 20: three media servers", 4, 1281, 20, 5, true},
      {"live, priority 14: no media server", 4, 1281, 14, 2, true},
      {"task state 1286 still takes lists", 5, 1286, 0, 7, true},
      {"paused task takes nothing", 5, 1283, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGrid grid(7, c.type);
    grid.task_state = c.state;
    auto pool = make_pool(grid);
    auto list = std::make_unique<task_peerinfo_t>();
    list->hash = grid.hash;
    list->group_flag = CVmPeerNodeMgmt::kSourceFront;
    list->group_rank = c.priority;
    list->rate_sum = 100;
    list->first_rate = 40;
    // The addresses all differ, so the expected counts do not depend on how the pool treats
    // duplicates.
    for (uint32_t i = 0; i < 5; ++i)
      list->peers.push_back(server(0x0A000100 + i, 80));
    list->peers.push_back(ordinary(0x0A000200, 4000));
    list->peers.push_back(ordinary(0x0A000201, 4000));
    // The list is handed over and must not be used afterwards. The answer is 0 even when a paused
    // task takes nothing, so only the candidate count and the rates show the difference.
    EXPECT_EQ(0, pool->on_tracker_peer_list(std::move(list)));
    EXPECT_EQ(c.candidates, pool->candidate_count());
    int32_t first = 0;
    int32_t second = 0;
    // The first list's rate_sum and first_rate come back unchanged; -1 means that no list has
    // supplied rates yet.
    EXPECT_EQ(c.rates_taken ? 0 : -1, pool->tracker_rates(first, second));
    if (c.rates_taken) {
      EXPECT_EQ(100, first);
      EXPECT_EQ(40, second);
      // Each taken peer marks the first event of kind 1 (the grid keeps the first).
      EXPECT_EQ(std::vector<int32_t>(static_cast<size_t>(c.candidates), 1), grid.first_events);
    }
  }
}

} // namespace peers_pool_trackers_test
