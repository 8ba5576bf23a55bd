// A live task's grid: its piece map keeps pieces per chunk, the live context
// reads the grid through its live face, and chunk records from peers reach
// the context like those of HTTP sources.
#include <gtest/gtest.h>

#include <array>
#include <list>
#include <set>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/SingleThd/CVmDownloadChunkMgmt.h"
#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "foundation/VmClock.h"

namespace {

constexpr int32_t kLiveType = 4;

// A live task whose chunk index holds chunks 10 and 11.
class FakeLiveNetTask : public FakeNetTask {
public:
  FakeLiveNetTask() : FakeNetTask(kLiveType) {}
  int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) override {
    if (chunk != 10 && chunk != 11) return -1;
    out.chunk_idx = chunk;
    out.chunk_size = 600000;
    out.chunk_start_utc = 1400000000 + chunk;
    return 0;
  }
  CVpBitField get_chunk_bits(uint32_t first, uint16_t count) override {
    CVpBitField out(count);
    for (uint32_t i = 0; i < count; ++i)
      if (bits.test(first + i)) out.Set(i);
    return out;
  }
};

class LiveGrid : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }
  void TearDown() override { global_info_reset(); }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  CVpTasksMgmt m_mgmt;
};

TEST_F(LiveGrid, LiveTaskGetsTheChunkPieceMapAndTheContextReadsItsLiveFace) {
  FakeLiveNetTask task;
  task.bits.Set(3);
  CVmNetGrid grid(&task, &m_mgmt);
  ASSERT_TRUE(grid.is_live());
  EXPECT_NE(dynamic_cast<CVmDownloadChunkMgmt*>(grid.get_piece()), nullptr);
  auto* context = dynamic_cast<CVmLiveContext*>(&grid.context());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->live_task(), &grid.live_face());

  IForLiveTask& live = grid.live_face();
  EXPECT_EQ(live.hash_id(), task.id.hash);
  EXPECT_TRUE(live.is_chunk_downloaded(3));
  EXPECT_FALSE(live.is_chunk_downloaded(4));
  EXPECT_EQ(live.rate_per_peer(), static_cast<uint32_t>(m_mgmt.rate_per_peer()));

  // Chunk records come from the task's chunk index.
  ChunkInfo record;
  record.chunk_idx = 99;
  EXPECT_FALSE(live.get_chunk_info(record, 12));
  EXPECT_EQ(record.chunk_idx, 99u); // untouched
  EXPECT_FALSE(live.has_chunk_info(12));
  EXPECT_TRUE(live.has_chunk_info(10));
  ASSERT_TRUE(live.get_chunk_info(record, 11));
  EXPECT_EQ(record.chunk_idx, 11u);
  EXPECT_EQ(record.chunk_size, 600000u);

  // A chunk being downloaded has its pieces and bitfield; others have none.
  EXPECT_EQ(live.chunk_piece_map(10), nullptr);
  EXPECT_EQ(live.chunk_piece_bits(10), nullptr);
  live.insert_chunk(10, 600000);
  EXPECT_NE(live.chunk_piece_map(10), nullptr);
  EXPECT_NE(live.chunk_piece_bits(10), nullptr);
  EXPECT_EQ(dynamic_cast<CVmDownloadChunkMgmt*>(grid.get_piece())->chunk_count(), 1u);
}

TEST_F(LiveGrid, OnDemandTaskKeepsItsPieceMapAndHasNoChunks) {
  FakeNetTask task;
  CVmNetGrid grid(&task, &m_mgmt);
  EXPECT_FALSE(grid.is_live());
  EXPECT_NE(dynamic_cast<CVmBitArray*>(grid.get_piece()), nullptr);
  grid.live_face().insert_chunk(10, 600000);
  EXPECT_EQ(grid.live_face().chunk_piece_map(10), nullptr);
  // Chunk records are only answered for live tasks.
  std::list<ChunkInfo> out{ChunkInfo{}};
  uint32_t start = 10, length = 2, base = 0;
  grid.chunk_infos(out, start, length, base);
  EXPECT_TRUE(out.empty());
}

TEST_F(LiveGrid, ChunkRecordsFromPeersReachTheLiveContext) {
  FakeLiveNetTask task;
  CVmNetGrid grid(&task, &m_mgmt);
  ChunkInfo newest;
  newest.chunk_idx = 40;
  newest.chunk_size = 500000;
  newest.chunk_start_utc = 1400000040;
  grid.store_chunk_infos({newest}, 1);
  ChunkInfo seen;
  ASSERT_EQ(grid.context().latest_chunk_info(seen), 0);
  EXPECT_EQ(seen.chunk_idx, 40u);
}

} // namespace

namespace {

// The live joins of the grid in order: the task's first window reaches the
// context, a chunk whose pieces all passed reaches the task and moves abi,
// and a chunk list alone does not move the window: it walks forward with
// the reads.
class DownloadRecordingTask : public FakeLiveNetTask {
public:
  int32_t on_downloaded(uint32_t chunk, bool) override {
    downloaded.push_back(chunk);
    if (chunk < bits.bit_total()) bits.Set(chunk);
    return 0;
  }
  std::vector<uint32_t> downloaded;
};

// The chunk-window message: the task's bits of the window's chunks, then
// each chunk being fetched (offset from the window start, big end first;
// piece count; its pieces' bits): with the need-real-bitfield flag those
// inside the window only, without it every one from the window start on.
// Without a window, no message.
TEST_F(LiveGrid, ChunkWindowMessageIsTheTasksBitsThenTheChunksBeingFetched) {
  struct Case {
    const char* name;
    bool need_real;
    std::vector<uint8_t> bytes;
  };
  // Bit 1 of the window (chunk 6) held; chunk 10 at offset 5 with 3 pieces,
  // the second held; chunk 20 past the window's end (15), its first held.
  const Case cases[] = {
      {"need real: the window's chunks", true, {0x40, 0x00, 0x00, 0x05, 0x03, 0x40}},
      {"the chunks past the window too",
       false,
       {0x40, 0x00, 0x00, 0x05, 0x03, 0x40, 0x00, 0x0F, 0x03, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLiveNetTask task;
    task.bits.init(128, false);
    task.bits.Set(6);
    CVmNetGrid grid(&task, &m_mgmt);
    task_slide_info window;
    std::vector<uint8_t> bytes{1, 2};
    EXPECT_FALSE(grid.live_bitfield(window, bytes, c.need_real));
    EXPECT_TRUE(bytes.empty());

    ILivePeers& live = grid;
    live.set_live_window(5, 10, 2400, 0, 10, 0);
    grid.live_face().insert_chunk(10, 600000);
    grid.live_face().chunk_piece_bits(10)->Set(1);
    grid.live_face().insert_chunk(20, 600000);
    grid.live_face().chunk_piece_bits(20)->Set(0);
    ASSERT_TRUE(grid.live_bitfield(window, bytes, c.need_real));
    EXPECT_EQ(window.win_start, 5u);
    EXPECT_EQ(window.win_len, 10u);
    EXPECT_EQ(c.bytes, bytes);
  }
}

TEST_F(LiveGrid, WindowAndFinishedChunksMoveTheContext) {
  DownloadRecordingTask task;
  task.bits.init(128, false);
  CVmNetGrid grid(&task, &m_mgmt);
  ILivePeers& live = grid;
  live.set_live_window(5, 60, 2400, 0, 10, 0);
  IContext& context = grid.context();
  EXPECT_EQ(context.window_start(), 5u);
  EXPECT_EQ(context.window_length(), 60u);
  EXPECT_EQ(context.abi(), 10u);

  // Chunk 10 (3 pieces) is fetched whole: the pass hands it to the task
  // and abi moves past it.
  grid.live_face().insert_chunk(10, 600000);
  CVpBitField* pieces = grid.live_face().chunk_piece_bits(10);
  ASSERT_NE(pieces, nullptr);
  pieces->Set(0);
  pieces->Set(1);
  grid.collect_finished_pieces();
  EXPECT_TRUE(task.downloaded.empty()) << "a chunk with a missing piece is not whole";
  pieces->Set(2);
  grid.collect_finished_pieces();
  EXPECT_EQ(task.downloaded, std::vector<uint32_t>{10});
  EXPECT_EQ(context.abi(), 11u);
  EXPECT_EQ(grid.live_face().chunk_piece_bits(10), nullptr);

  // A list from a source whose newest chunk (90) is past the window's end
  // (65) leaves the window where it is.
  std::vector<ChunkInfo> list(3);
  for (uint32_t i = 0; i < 3; ++i) {
    list[i].chunk_idx = 88 + i;
    list[i].chunk_size = 1000;
  }
  grid.on_live_chunks(list, 1);
  EXPECT_EQ(context.window_start(), 5u);
}

// A live peer that records the window updates and gone chunks it is asked
// to send; `connected` is what the pool's connected test reads.
class WindowPeer : public ScriptedPeer {
public:
  bool connected = true;
  std::vector<std::array<uint32_t, 4>> windows; // start, abi, length, need bitfield
  std::vector<uint32_t> gone;
  bool is_downloading() override { return connected; }
  void send_window_update(uint32_t start, uint32_t abi, uint32_t length, uint32_t need) override {
    windows.push_back({start, abi, length, need});
  }
  void send_live_donothave(uint32_t chunk) override { gone.push_back(chunk); }
};

// A window update moves the context, then goes to every connected peer with
// the context's abi; a gone chunk goes to every active peer, connected or
// not. The live position is the window with its first chunk's start time.
TEST_F(LiveGrid, WindowUpdatesAndGoneChunksReachThePeers) {
  DownloadRecordingTask task;
  task.bits.init(128, false);
  CVmNetGrid grid(&task, &m_mgmt);
  ILivePeers& live = grid;
  live.set_live_window(10, 60, 2400, 0, 10, 0);
  auto linked = std::make_shared<WindowPeer>();
  auto linking = std::make_shared<WindowPeer>();
  linking->connected = false;
  grid.peers_pool().append_peer(linked);
  grid.peers_pool().append_peer(linking);

  task_slide_info position;
  position.need_real_bit = 1;
  grid.fill_live_position(position);
  EXPECT_EQ(position.win_start, 10u);
  EXPECT_EQ(position.start_utc, 1400000010u);
  EXPECT_EQ(position.abi, grid.context().abi());
  EXPECT_EQ(position.win_len, 60u);
  EXPECT_EQ(position.need_real_bit, 0u);

  grid.update_live_window(11, 60, true);
  EXPECT_EQ(grid.context().window_start(), 11u);
  ASSERT_EQ(linked->windows.size(), 1u);
  EXPECT_EQ(linked->windows[0], (std::array<uint32_t, 4>{11, grid.context().abi(), 60, 1}));
  EXPECT_TRUE(linking->windows.empty());

  grid.send_live_donothave(7);
  EXPECT_EQ(linked->gone, std::vector<uint32_t>{7});
  EXPECT_EQ(linking->gone, std::vector<uint32_t>{7});
}

// The task face's questions about the pool: the tracker's figures, and
// whether a media server (not an ordinary peer) has unchoked the task.
TEST_F(LiveGrid, TrackerFiguresAndAnUnchokingMediaServer) {
  FakeNetTask task(2, 8);
  CVmNetGrid grid(&task, &m_mgmt);
  grid.peers_pool().set_rate_hint(40, 9);
  int32_t peers = 0, seeds = 0;
  grid.get_tracker_rates(peers, seeds);
  EXPECT_EQ(peers, 40);
  EXPECT_EQ(seeds, 9);

  auto ordinary = std::make_shared<ScriptedPeer>();
  auto server = std::make_shared<ScriptedPeer>();
  server->super_node = true;
  server->eligible = false; // has not unchoked us
  grid.peers_pool().append_peer(ordinary);
  grid.peers_pool().append_peer(server);
  EXPECT_FALSE(grid.has_unchoked_super_node());
  server->eligible = true;
  EXPECT_TRUE(grid.has_unchoked_super_node());
}

// The grid's own questions: the context's playing piece, the pieces a peer
// can supply (-1 for none), whether a chunk or one of its pieces is here,
// and a jump of the live read position, which carries abi over the chunks
// the task already holds.
TEST_F(LiveGrid, PlayingPieceNeededPiecesAvailabilityAndADrag) {
  FakeNetTask task(2, 8);
  task.bits.Set(3);
  CVmNetGrid grid(&task, &m_mgmt);
  ScriptedPeer empty;
  ScriptedPeer holder;
  holder.pieces = {0, 1};
  EXPECT_EQ(grid.count_needed_for_peer(empty), -1);
  EXPECT_EQ(grid.count_needed_for_peer(holder), 1);
  grid.set_read_position(5);
  EXPECT_EQ(grid.get_playing_index(), 5u);
  EXPECT_TRUE(grid.is_piece_available(3, 0));
  EXPECT_FALSE(grid.is_piece_available(4, 0)); // on demand no chunk is fetched in pieces
  EXPECT_EQ(grid.drag_to_pos(4), 0);           // the on-demand context ignores it

  FakeLiveNetTask live_task;
  live_task.bits.init(128, false);
  CVmNetGrid live(&live_task, &m_mgmt);
  ILivePeers& window = live;
  window.set_live_window(5, 60, 2400, 0, 10, 0);
  live.live_face().insert_chunk(20, 600000);
  live.live_face().chunk_piece_bits(20)->Set(1);
  EXPECT_TRUE(live.is_piece_available(20, 1));
  EXPECT_FALSE(live.is_piece_available(20, 0));
  EXPECT_FALSE(live.is_piece_available(21, 1)); // not being fetched
  live_task.bits.Set(30);
  live_task.bits.Set(31);
  EXPECT_TRUE(live.is_piece_available(30, 7));
  EXPECT_EQ(live.drag_to_pos(30), 0);
  EXPECT_EQ(live.context().abi(), 32u);
}

} // namespace

namespace {

// A started live task that has neither a source nor a candidate asks the
// locator again (its first answer may never have come), at most every 10 s;
// a task with a candidate leaves that to the pool's reconnects.
TEST_F(LiveGrid, ALiveTaskWithoutAnySourceAsksTheLocatorAgain) {
  FakeLiveNetTask task;
  CVmNetGrid grid(&task, &m_mgmt);
  int asked = 0;
  pool_tracker_calls calls;
  calls.tuner_add_task = [&](const std::string&, int32_t value) {
    EXPECT_EQ(value, 1);
    ++asked;
    return 0;
  };
  grid.peers_pool().set_tracker_calls(calls);
  grid.peers_pool().set_pool_state(CVmPeersPool::kStateStarted, false);
  grid.collect_finished_pieces(); // now 0 s
  EXPECT_EQ(asked, 0);
  m_clock.advance(9000);
  grid.collect_finished_pieces();
  EXPECT_EQ(asked, 0);
  m_clock.advance(6000);
  grid.collect_finished_pieces();
  EXPECT_EQ(asked, 1);
  grid.collect_finished_pieces();
  EXPECT_EQ(asked, 1) << "not again before another 10 s";

  grid.peers_pool().set_pool_state(1283, false); // paused: no asking
  m_clock.advance(60000);
  grid.collect_finished_pieces();
  EXPECT_EQ(asked, 1);
}

} // namespace

namespace {

// The origin's chunk numbers jump by 100 while the channel plays: the list
// names the three chunks before the jump and the three after it. The window
// keeps the three older ones (the player needs them before anything after
// the jump), and once they are fetched abi passes the gap nobody describes
// at once, without waiting for the next list.
class DescribedLiveTask : public DownloadRecordingTask {
public:
  std::set<uint32_t> described;
  int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) override {
    if (described.count(chunk) == 0) return -1;
    out.chunk_idx = chunk;
    out.chunk_size = 1000;
    out.chunk_start_utc = 1400000000 + chunk;
    return 0;
  }
};

std::vector<ChunkInfo> listed(std::initializer_list<uint32_t> numbers) {
  std::vector<ChunkInfo> list;
  for (uint32_t n : numbers) {
    ChunkInfo info;
    info.chunk_idx = n;
    info.chunk_size = 1000;
    info.chunk_start_utc = 1400000000 + n;
    list.push_back(info);
  }
  return list;
}

TEST_F(LiveGrid, AJumpInTheChannelsNumbersKeepsEveryListedChunk) {
  DescribedLiveTask task;
  task.bits.init(2000, false);
  CVmNetGrid grid(&task, &m_mgmt);
  grid.set_live_window(970, 60, 2400, 0, 1000, 0);
  IContext& context = grid.context();
  auto fetch = [&](uint32_t chunk) {
    grid.live_face().insert_chunk(chunk, 1000);
    grid.live_face().chunk_piece_bits(chunk)->Set(0);
    grid.collect_finished_pieces();
  };
  auto hear = [&](std::initializer_list<uint32_t> numbers) {
    std::vector<ChunkInfo> list = listed(numbers);
    for (const ChunkInfo& info : list) task.described.insert(info.chunk_idx);
    grid.on_live_chunks(list, 1);
  };

  hear({1000, 1001, 1002, 1003, 1004, 1005});
  for (uint32_t chunk = 1000; chunk <= 1002; ++chunk) fetch(chunk);
  ASSERT_EQ(context.abi(), 1003u);

  hear({1003, 1004, 1005, 1106, 1107, 1108});
  EXPECT_EQ(context.abi(), 1003u) << "a listed chunk was dropped";
  EXPECT_LE(context.window_start(), 1003u);
  EXPECT_GT(uint64_t{context.window_start()} + context.window_length(), 1005u);

  for (uint32_t chunk = 1003; chunk <= 1005; ++chunk) fetch(chunk);
  EXPECT_EQ(task.downloaded, (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004, 1005}));
  // The next list comes seconds later (the origin is read every 8 s, and
  // keeps a chunk listed for 12): abi must not wait for it on the gap.
  EXPECT_EQ(context.abi(), 1106u) << "abi waits on the numbers the jump left out";
  hear({1005, 1106, 1107, 1108, 1109});
  EXPECT_EQ(context.abi(), 1106u) << "abi passes the numbers the jump left out";
}

} // namespace

namespace {

// An on-demand task that keeps the state its pool tells it.
class StatefulNetTask : public FakeNetTask {
public:
  explicit StatefulNetTask(uint8_t hash_byte) : FakeNetTask(2, 100, hash_byte) {}
  int32_t get_state() override { return state; }
  int32_t set_state(int32_t s) override {
    state = s;
    return 0;
  }
  int32_t state = CVmPeersPool::kStateStarted;
};

// A live grid whose task stops takes its pool out of the registry, so the
// kernel leaves live mode and the held on-demand task runs again; the pool
// put back holds it again. Registering twice or leaving twice changes
// nothing, and deleting a grid whose pool already left keeps on-demand mode.
TEST_F(LiveGrid, ALivePoolLeavingAndRejoiningSwitchesTheKernelsModeAndTheOnDemandTasks) {
  StatefulNetTask vod_task(3);
  CVmNetGrid vod(&vod_task, &m_mgmt);
  CVmPeersPool& vod_pool = vod.peers_pool();
  vod_pool.set_pool_state(CVmPeersPool::kStateStarted, false);
  vod_pool.set_rate_hint(10, 0);
  CVpPriKey key;
  key.app = 1; // downloading
  vod_pool.set_task_pri(key);
  global_info().set_max_download_tasks(2);

  auto live_task = std::make_unique<FakeLiveNetTask>();
  auto live = std::make_unique<CVmNetGrid>(live_task.get(), &m_mgmt);
  EXPECT_EQ(m_mgmt.mode(), CVpTasksMgmt::kModeLive);
  m_mgmt.dld_limit();
  EXPECT_EQ(vod_pool.get_pool_state(), CVmPeersPool::kStatePaused);
  EXPECT_EQ(vod_task.state, CVmPeersPool::kStatePaused);

  struct Step {
    const char* what;
    bool join;
    int32_t answer;
    int32_t mode;
    int32_t vod_state;
  };
  const Step steps[] = {
      {"the live task stops", false, 0, CVpTasksMgmt::kModeOnDemand, CVmPeersPool::kStateStarted},
      {"a second leave", false, -1, CVpTasksMgmt::kModeOnDemand, CVmPeersPool::kStateStarted},
      {"the live task starts again", true, 0, CVpTasksMgmt::kModeLive, CVmPeersPool::kStatePaused},
      {"a second join", true, -1, CVpTasksMgmt::kModeLive, CVmPeersPool::kStatePaused},
      {"it stops again", false, 0, CVpTasksMgmt::kModeOnDemand, CVmPeersPool::kStateStarted},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ILivePeers& face = *live;
    EXPECT_EQ(s.join ? face.register_rate_limit() : face.unregister_rate_limit(), s.answer);
    EXPECT_EQ(m_mgmt.mode(), s.mode);
    EXPECT_EQ(m_mgmt.find_peers_pool(live_task->id.hash) != nullptr, s.join);
    m_mgmt.dld_limit();
    EXPECT_EQ(vod_pool.get_pool_state(), s.vod_state);
  }

  // Removed while stopped: the pool is gone already and the mode stays.
  live.reset();
  EXPECT_EQ(m_mgmt.mode(), CVpTasksMgmt::kModeOnDemand);
  EXPECT_EQ(m_mgmt.pools().size(), 1u);
  m_mgmt.dld_limit();
  EXPECT_EQ(vod_pool.get_pool_state(), CVmPeersPool::kStateStarted);
}

} // namespace
