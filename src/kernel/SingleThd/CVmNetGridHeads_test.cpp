// The grid's MP4 heads information: the check every list passes (with the
// report of the first failing head), when the grid counts its heads as
// settled, and where a good list from a peer goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "foundation/VmClock.h"

namespace net_grid_heads_test {

constexpr uint32_t kMaxHead = 15728640;

MP4HeadInfo head(uint64_t offset, uint32_t length, uint32_t compressed) {
  MP4HeadInfo h;
  h.offset = offset;
  h.length = length;
  h.compressed_length = compressed;
  return h;
}

class GridHeads : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }
  void TearDown() override { global_info_reset(); }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  CVpTasksMgmt m_mgmt;
};

TEST_F(GridHeads, ListCheck) {
  FakeNetTask task(2, 100);
  task.heads = {};
  CVmNetGrid grid(&task, &m_mgmt);
  struct Case {
    const char* what;
    std::vector<MP4HeadInfo> heads;
    bool ok;
    int32_t failing; // index in the report, -1 none
  };
  const std::vector<Case> cases = {
      {"empty list", {}, true, -1},
      {"first head not at 0", {head(1, 10, 10)}, false, 0},
      {"first head without length", {head(0, 0, 10)}, false, 0},
      {"first head without copy", {head(0, 10, 0)}, false, 0},
      {"second head overlaps", {head(0, 1000, 10), head(1000, 10, 10)}, false, 1},
      {"second head just after", {head(0, 999, 10), head(1000, 10, 10)}, true, -1},
      {"second head not after first", {head(0, 10, 10), head(0, 10, 10)}, false, 1},
      {"head of 15 MiB", {head(0, kMaxHead, kMaxHead)}, true, -1},
      {"head above 15 MiB", {head(0, kMaxHead + 1, 10)}, false, 0},
      {"copy above 15 MiB", {head(0, 10, kMaxHead + 1)}, false, 0},
      {"head past the task's pieces", {head(0, 10, 10), head(100 * 262144ull - 5, 10, 10)}, false, 1},
      {"head ending at the last piece", {head(0, 10, 10), head(100 * 262144ull - 10, 10, 10)}, true, -1},
  };
  for (const Case& c : cases) {
    m_reports.records.clear();
    EXPECT_EQ(c.ok, grid.check_heads_info(nullptr, c.heads)) << c.what;
    if (c.failing < 0) {
      EXPECT_TRUE(m_reports.records.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(1u, m_reports.records.size()) << c.what;
    const std::string& r = m_reports.records[0];
    EXPECT_EQ(0u, r.find("dt=heads_info_invalid&ih=" + task.id.hash.to_hex() + "&type=1&pip=0&hidx=" +
                         std::to_string(c.failing) + "&bt=100&"))
        << c.what << ": " << r;
  }
}

TEST_F(GridHeads, PeerSourceTypeAndAddressInTheReport) {
  FakeNetTask task(2, 100);
  CVmNetGrid grid(&task, &m_mgmt);
  struct Case {
    bool server;
    bool hm;
    int type;
  };
  for (const Case& c : {Case{false, false, 2}, Case{true, false, 3}, Case{false, true, 3}}) {
    ScriptedPeer peer;
    peer.super_node = c.server;
    peer.hm = c.hm;
    peer.has_address = true;
    peer.address.peer.public_ip = 0x0A0B0C0D;
    m_reports.records.clear();
    EXPECT_FALSE(grid.check_heads_info(&peer, {head(5, 1, 1)}));
    ASSERT_EQ(1u, m_reports.records.size());
    EXPECT_NE(std::string::npos,
              m_reports.records[0].find("&type=" + std::to_string(c.type) + "&pip=168496141&hidx=0&"));
    EXPECT_NE(std::string::npos, m_reports.records[0].find("&oofs=5&olen=1&clen=1&hihi=0"));
  }
}

TEST_F(GridHeads, SettledFromTheTaskAtConstruction) {
  struct Case {
    const char* what;
    int32_t type;
    bool has_info;
    std::vector<MP4HeadInfo> heads;
    bool settled;
    int fetches;
  };
  const std::vector<Case> cases = {
      {"live task", 4, true, {}, true, 0},
      {"no heads information", 2, false, {}, true, 1},
      {"good list", 2, true, {head(0, 100, 50)}, true, 1},
      {"bad list", 2, true, {head(3, 100, 50)}, false, 1},
      {"empty list: a peer brings it", 2, true, {}, false, 1},
  };
  for (const Case& c : cases) {
    FakeNetTask task(c.type, 100);
    task.has_heads_info = c.has_info;
    task.heads = c.heads;
    CVmNetGrid grid(&task, &m_mgmt);
    EXPECT_EQ(c.settled, grid.is_heads_info_settled()) << c.what;
    EXPECT_EQ(!c.settled, grid.heads_wanted()) << c.what;
    EXPECT_EQ(c.fetches, task.heads_fetches) << c.what;
  }
}

TEST_F(GridHeads, StartInitialisesTheManagerFromTheTask) {
  FakeNetTask task(2, 100);
  task.heads = {head(0, 100, 50), head(262144, 100, 50)};
  CVmNetGrid grid(&task, &m_mgmt);
  ASSERT_TRUE(grid.is_heads_info_settled());
  EXPECT_FALSE(grid.heads_manager().has_heads_info());
  grid.fetch_heads_at_start();
  EXPECT_TRUE(grid.heads_manager().has_heads_info());
  EXPECT_EQ(2, grid.heads_manager().heads_info().head_count);
  EXPECT_EQ(1, grid.heads_manager().current_state_id());
  // Stop lets the heads go.
  grid.clear_heads();
  EXPECT_FALSE(grid.heads_manager().has_heads_info());
}

TEST_F(GridHeads, PeerListsSettleStoreBroadcastAndInitialise) {
  const std::vector<MP4HeadInfo> list = {head(0, 100, 50)};
  struct Case {
    const char* what;
    int32_t type;
    std::vector<MP4HeadInfo> heads;
    bool valid;
    bool settled;
    size_t stored;
    size_t broadcast;
    bool initialised;
  };
  const std::vector<Case> cases = {
      {"good list", 2, list, true, true, 1, 1, true},
      {"remote has none", 2, {}, false, true, 0, 0, false},
      {"empty list", 2, {}, true, false, 0, 0, false},
      {"bad list", 2, {head(9, 100, 50)}, true, false, 0, 0, false},
      {"boot task keeps no list but uses it", 3, list, true, false, 0, 1, true},
  };
  for (const Case& c : cases) {
    FakeNetTask task(c.type, 100);
    CVmNetGrid grid(&task, &m_mgmt);
    auto other = std::make_shared<ScriptedPeer>();
    grid.peers_pool().append_peer(other);
    // A peer whose handshake has not come yet gets no heads list.
    struct ConnectingPeer : ScriptedPeer {
      bool is_downloading() override { return false; }
    };
    auto connecting = std::make_shared<ConnectingPeer>();
    grid.peers_pool().append_peer(connecting);
    ScriptedPeer sender;
    EXPECT_EQ(0, grid.on_heads_info(&sender, c.heads, c.valid)) << c.what;
    EXPECT_EQ(c.settled, grid.is_heads_info_settled()) << c.what;
    EXPECT_EQ(c.stored, task.stored_heads.size()) << c.what;
    EXPECT_EQ(c.broadcast, other->heads_sent.size()) << c.what;
    EXPECT_TRUE(connecting->heads_sent.empty()) << c.what;
    EXPECT_EQ(c.initialised, grid.heads_manager().heads_info().head_count == 1) << c.what;
    // A second good list reaches neither the peers nor the manager again.
    grid.on_heads_info(&sender, list, true);
    EXPECT_LE(other->heads_sent.size(), 1u) << c.what;
  }
}

TEST_F(GridHeads, ListForAPartnerOnlyOnceSettled) {
  FakeNetTask task(2, 100);
  CVmNetGrid grid(&task, &m_mgmt); // empty list: not settled
  std::vector<MP4HeadInfo> out = {head(1, 1, 1)};
  grid.fetch_heads_info(out);
  EXPECT_EQ(1u, out.size());
  EXPECT_EQ(1u, out[0].offset);
  grid.on_heads_info(nullptr, {}, false);
  task.heads = {head(0, 10, 10)};
  grid.fetch_heads_info(out);
  EXPECT_EQ(task.heads, out);
  task.heads = {head(4, 10, 10)}; // fails the check: emptied
  grid.fetch_heads_info(out);
  EXPECT_TRUE(out.empty());
}

TEST_F(GridHeads, HeadPiecesGoToTheHeadsManager) {
  FakeNetTask task(2, 100);
  CVmNetGrid grid(&task, &m_mgmt);
  grid.on_heads_info(nullptr, {head(0, 300000, 1000)}, true);
  ScriptedPeer peer;
  const std::vector<uint8_t> bytes(1000, 1);
  // Head 0 owns virtual piece 101; 102 lies in no head.
  EXPECT_EQ(CVmNetGrid::kKindHead, grid.classify_subpiece(peer, 101, 0));
  EXPECT_EQ(0, grid.write_subpiece(peer, bytes.data(), 101, 0, 1000));
  EXPECT_EQ(-2, grid.write_subpiece(peer, bytes.data(), 102, 0, 1000));
  EXPECT_EQ(-1, grid.store_head_data(peer, bytes.data(), 3, 0, 0, 1000)); // no such head
  uint32_t base = 0;
  int32_t index = -1;
  EXPECT_TRUE(grid.head_of_piece(101, index, base));
  EXPECT_EQ(0, index);
  EXPECT_EQ(101u, base);
  EXPECT_TRUE(task.written.empty());
}

// Heads settled is never cleared: a task started from its hash alone settles
// its heads as absent at start, and the metafile arriving later does not
// reopen the question, so a list a peer brings then leaves the manager alone.
TEST_F(GridHeads, SettledHeadsStaySettledWhenTheMetafileArrives) {
  FakeNetTask task(2, 100);
  task.has_heads_info = false; // no metafile yet
  CVmNetGrid grid(&task, &m_mgmt);
  grid.fetch_heads_at_start();
  ASSERT_TRUE(grid.is_heads_info_settled());
  grid.set_small_file_state(0, 0);
  grid.dispatch(task::task_status()); // the metafile is awaited
  task.has_heads_info = true;         // it came: an MP4 without a list
  grid.set_small_file_state(0, 1);
  grid.dispatch(task::task_status());
  EXPECT_TRUE(grid.is_heads_info_settled());
  EXPECT_FALSE(grid.heads_wanted());
  ScriptedPeer server;
  server.super_node = true;
  grid.on_heads_info(&server, {head(0, 100, 50)}, true);
  EXPECT_EQ(0, grid.heads_manager().heads_info().head_count);
}

// A peer with room for requests, as the request strategy looks at it.
class RoomyPeer : public ScriptedPeer {
public:
  int32_t free_request_slots() override { return 8; }
};

// The request strategy reaches the heads through the grid: while the first
// head is fetched compressed, a media server gets head requests (by head
// index) before any media data, and media allocation starts where the
// head's plain bytes end. Without heads, nothing of the kind.
TEST_F(GridHeads, StrategyAsksTheCurrentStreamStateFirst) {
  struct Case {
    const char* what;
    std::vector<MP4HeadInfo> heads;
    size_t head_requests;
    uint32_t start_piece;
    uint32_t start_subpiece;
  };
  const std::vector<Case> cases = {
      // A compressed copy of three sub-pieces; plain bytes end in piece 1,
      // sub-piece (300000 - 262144) / 16384.
      {"compressed first head", {head(0, 300000, 3 * 16384)}, 3, 1, 2},
      {"no heads", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeNetTask task(2, 100);
    task.heads = c.heads;
    task.has_heads_info = !c.heads.empty();
    CVmNetGrid grid(&task, &m_mgmt);
    grid.set_small_file_state(0, 1); // the metafile is there
    grid.fetch_heads_at_start();
    RoomyPeer server;
    server.super_node = true;
    uint32_t piece = 9, sub = 9;
    grid.get_specified_request_position(piece, sub);
    EXPECT_EQ(c.start_piece, piece) << c.what;
    EXPECT_EQ(c.start_subpiece, sub) << c.what;

    grid.allocate_requests(server, 8, 0);
    size_t heads = 0;
    for (const CVmNode& n : server.sent) heads += n.type == 236 ? 1 : 0;
    EXPECT_EQ(c.head_requests, heads) << c.what;
    if (c.head_requests > 0) {
      ASSERT_EQ(236, server.sent.front().type) << c.what; // heads before media data
      EXPECT_EQ(0u, server.sent.front().w(0)) << c.what;  // head index
    }
  }
}

} // namespace net_grid_heads_test

namespace net_grid_heads_test {

// Whether a piece is the last is the task's answer: a short piece of a task
// whose bitfield goes on is not its last.
TEST_F(GridHeads, TheLastPieceIsTheTasksAnswer) {
  FakeNetTask task(2, 4);
  CVmNetGrid grid(&task, &m_mgmt);
  IForTask& face = grid;
  EXPECT_FALSE(face.is_last_piece(1, 1000));
  EXPECT_FALSE(face.is_last_piece(2, 262144));
  EXPECT_TRUE(face.is_last_piece(3, 262144));
}

// A task whose uploads the start and pause pass holds (a playing task of a
// young swarm ranks above it) has no upload slot to offer, on either face the
// upload strategies read; once allowed again, the process's spare count.
TEST_F(GridHeads, HeldUploadsLeaveNoSpareUploadSlot) {
  FakeNetTask task(2, 4);
  CVmNetGrid grid(&task, &m_mgmt);
  IForTask& face = grid;
  const int32_t spare = face.IForTask::get_spare_upload_peer_count();
  ASSERT_GE(spare, 0);
  grid.peers_pool().get_task_pri()->upload_allowed = false;
  EXPECT_EQ(-1, face.get_spare_upload_peer_count());
  EXPECT_EQ(-1, grid.live_face().spare_upload_slots());
  grid.peers_pool().get_task_pri()->upload_allowed = true;
  EXPECT_EQ(spare, face.get_spare_upload_peer_count());
}

} // namespace net_grid_heads_test
