/*
 * Checks what each active peer hears when a pool broadcasts new data, and how the peer rows are
 * ordered. A recording peer is appended to a real pool, the pool's broadcast is called, and the
 * test then reads the lists the peer filled. The announcement threshold is cached for the whole
 * process, so the fixture drops it before and after each test, and a test that changes the setting
 * must drop it again before broadcasting. All piece maps have 1000 bits, which makes the announced
 * percentage a tenth of the window start.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace peers_pool_broadcast_test {

using Announce = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>; // first, count, piece, pct

// Records the calls the pool's sends end in instead of putting anything on a connection. The
// connected flag stands for a finished connection, so clearing it makes the pool's connection test
// fail.
class BroadcastPeer : public FakePeer {
public:
  bool connected = true;
  std::set<std::pair<uint32_t, uint32_t>> chunk_pieces;
  std::vector<Announce> announces;
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> live_haves;
  std::vector<uint32_t> donothaves;
  int window_updates = 0;
  CVpPeerInfo row;

  // The pool decides by flag4 of the peer's id. The first test asserts that the flag really reads
  // back after these steps, since otherwise the peer would silently be treated as one that takes
  // single pieces.
  void take_runs() {
    address.peer.id.set_version(10);
    address.peer.id.set_flag4(true);
    has_address = true;
  }
  void announce_have(uint32_t first, uint32_t count, uint32_t piece, uint32_t pct) override {
    announces.emplace_back(first, count, piece, pct);
  }
  bool is_downloading() override { return connected; }
  bool has_chunk_piece(uint32_t chunk, uint32_t piece) override {
    return chunk_pieces.count({chunk, piece}) != 0;
  }
  void send_live_have(uint32_t chunk, uint32_t piece, uint32_t count) override {
    live_haves.emplace_back(chunk, piece, count);
  }
  void send_live_donothave(uint32_t chunk) override { donothaves.push_back(chunk); }
  void send_window_update(uint32_t, uint32_t, uint32_t, uint32_t) override { ++window_updates; }
  // Copies the prepared row over the pool's defaults but puts the mode back, imitating a peer that
  // does not fill that field. The other defaults are lost.
  int32_t get_detail(CVpPeerInfo& out) override {
    const CVpPeerInfo defaults = out;
    out = row;
    out.mode = defaults.mode;
    return 0;
  }
};

class BroadcastTest : public ::testing::Test {
protected:
  // Runs after the fixture's members are built, the pool included; the threshold is read at the
  // first broadcast, so dropping it here is early enough.
  void SetUp() override {
    global_info_reset();
    CVmPeersPool::reload_broadcast_settings();
  }
  void TearDown() override {
    CVmPeersPool::reload_broadcast_settings();
    global_info_reset();
  }

  // The returned pointer shares ownership with the pool, so the recorded calls stay readable after
  // the pool has released the peer.
  std::shared_ptr<BroadcastPeer> add(bool runs) {
    auto p = std::make_shared<BroadcastPeer>();
    if (runs) p->take_runs();
    pool.append_peer(p);
    return p;
  }

  ScopedTempHome home;
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock scoped{clock};
  // The pool holds a reference to the grid and a pointer to the manager. Members are destroyed in
  // reverse order, so declaring both before the pool keeps them alive until it is gone.
  CVpTasksMgmt mgmt;
  FakeGrid grid;
  CVmPeersPool pool{grid, &mgmt};
  CVpBitField have{1000};
};

TEST_F(BroadcastTest, RunsGoToPeersThatTakeThemOnceEnoughIsNew) {
  auto runner = add(true);
  auto single = add(false);
  ASSERT_TRUE(runner->address.peer.id.flag4());
  have.set_range(0, 30);
  // Nothing is announced yet, so the run of 30 meets the default threshold of 24. The percentage
  // is 500 * 100 / 1000 = 50.
  pool.broadcast_have(500, 29, have);
  EXPECT_EQ(std::vector<Announce>{Announce(0, 30, 29, 50)}, runner->announces);
  EXPECT_EQ(std::vector<Announce>{Announce(29, 0, 29, 50)}, single->announces);
  EXPECT_EQ(30u, pool.announced_pieces().set_count());

  // The run is now 31 pieces, 30 of them announced: no new run, and piece
  // 30 is away from both ends, so only the peer that does not take runs
  // hears of it; the run taker waits for a later run.
  have.Set(30);
  pool.broadcast_have(500, 30, have);
  EXPECT_EQ(std::vector<Announce>{Announce(0, 30, 29, 50)}, runner->announces);
  EXPECT_EQ((std::vector<Announce>{Announce(29, 0, 29, 50), Announce(30, 0, 30, 50)}),
            single->announces);

  // Once 24 pieces past the announced ones are held, the run goes out whole.
  have.set_range(31, 54);
  // This is the exact limit: 30 announced plus 24 equals the run of 54. A run of 53 would still be
  // held back.
  pool.broadcast_have(500, 53, have);
  EXPECT_EQ(Announce(0, 54, 53, 50), runner->announces.back());
  EXPECT_EQ(54u, pool.announced_pieces().set_count());
}

TEST_F(BroadcastTest, SinglePiecesByPositionAndSetting) {
  struct Case {
    const char* name;
    int setting;
    uint32_t piece;
    size_t to_runner;
    size_t to_single;
  };
  // Each case holds one lone piece, a run of length 1, so no case can send a run and only the
  // position and the setting decide. The edges for 24 are 23 < 24 at the front and 976 + 24 = 1000
  // at the back.
  const Case cases[] = {
      {"first pieces always singly", 24, 5, 1, 1},
      {"the last of the first N", 24, 23, 1, 1},
      {"just past the first N waits for its run", 24, 24, 0, 1},
      {"just before the last N waits for its run", 24, 975, 0, 1},
      {"the first of the last N", 24, 976, 1, 1},
      {"last pieces always singly", 24, 990, 1, 1},
      {"a middle piece waits for its run", 24, 500, 0, 1},
      {"switched off", 0, 5, 0, 0},
      {"singles only", 1, 500, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_set_int(0, c.setting);
    // Without this the broadcast would go on using the threshold cached by the previous case.
    CVmPeersPool::reload_broadcast_settings();
    // Removes the previous case's peers, so the two added next are the only ones on the list.
    pool.close_all_peers();
    auto runner = add(true);
    auto single = add(false);
    CVpBitField only(1000);
    only.Set(c.piece);
    pool.broadcast_have(0, c.piece, only);
    EXPECT_EQ(c.to_runner, runner->announces.size());
    EXPECT_EQ(c.to_single, single->announces.size());
    for (const auto& a : runner->announces)
      EXPECT_EQ(0u, std::get<1>(a));
  }
}

TEST_F(BroadcastTest, LiveMessagesSkipPeersByConnectionAndHoldings) {
  auto holder = add(false);
  auto connecting = add(false);
  auto wanting = add(false);
  holder->chunk_pieces.insert({7, 2});
  connecting->connected = false;
  // The arguments are chunk 7, 12 pieces, piece 2; the peer receives the piece before the count,
  // hence the expected 7, 2, 12.
  pool.broadcast_live_have(7, 12, 2);
  EXPECT_TRUE(holder->live_haves.empty());
  EXPECT_TRUE(connecting->live_haves.empty());
  ASSERT_EQ(1u, wanting->live_haves.size());
  EXPECT_EQ(std::make_tuple(7u, 2u, 12u), wanting->live_haves[0]);
  pool.broadcast_win_update(100, 12, 104, true);
  EXPECT_EQ(0, connecting->window_updates);
  EXPECT_EQ(1, wanting->window_updates);
  // A do-not-have reaches peers whose connection is not complete too.
  pool.send_live_donothave(9);
  EXPECT_EQ(std::vector<uint32_t>{9}, connecting->donothaves);
  EXPECT_EQ(std::vector<uint32_t>{9}, holder->donothaves);
}

TEST_F(BroadcastTest, PeerRowsSortByTrafficAndKeepEarlierRows) {
  std::list<CVpPeerInfo> rows;
  CVpPeerInfo earlier;
  earlier.port = 1;
  earlier.downloaded_kib = 15; // 15 / 16 = 0
  rows.push_back(earlier);
  pool.get_peer_infos(rows);
  ASSERT_EQ(1u, rows.size()); // no active peer: previous rows stay

  auto a = add(false);
  a->row.port = 2;
  a->row.downloaded_kib = 16; // 1
  auto b = add(false);
  b->row.port = 3;
  b->row.uploaded_kib = 31; // 1, but more traffic counts
  b->row.peer_download_rate = 5;
  auto c = add(false);
  c->row.port = 4;
  c->row.downloaded_kib = 8; // 0, equal to the earlier row: stays behind it
  // Traffic steps are 1 for ports 2 and 3, and 0 for ports 1 and 4. Port 3 leads port 2 by its
  // rate sum of 5 against 0; ports 1 and 4 tie in both keys and keep their list order.
  pool.get_peer_infos(rows);
  std::vector<uint16_t> ports;
  for (const auto& row : rows)
    ports.push_back(row.port);
  EXPECT_EQ((std::vector<uint16_t>{3, 2, 1, 4}), ports);
  EXPECT_EQ(1u, rows.front().mode); // the row's default survives a peer that leaves it
}

} // namespace peers_pool_broadcast_test
