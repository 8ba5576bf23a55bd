/*
 * Exercises the live request strategy against a fake task, fake peers and a manual clock, so that
 * decisions show up as action strings recorded on a peer. The fixture puts the abi and the read
 * index at chunk 100 and the newest known chunk at 105, and the tests then vary held chunks,
 * speeds and peer history. Some tests call a single step, such as the window or the media-server
 * gate, while others go through allocate_requests and check what the steps add up to. Settings are
 * cached for the process, so the fixture re-reads them, and the test that changes one has to
 * restore it.
 */
#include "kernel/SingleThd/CVmStrategyLiveStm.h"

#include <gtest/gtest.h>

#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/VmFakeLive_test.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"

namespace strategy_live_stm_test {

using Actions = std::vector<std::string>;

// Expected text of one request: the chunk index, then the byte offset within the chunk, so the
// first sub-piece of piece 2 is at 2 * 262144.
std::string req(uint32_t chunk, uint32_t offset) { return "req " + std::to_string(chunk) + "/" + std::to_string(offset); }

class LiveStmTest : public ::testing::Test {
protected:
  LiveStmTest() {
    CVmStrategyLiveStm::reload_settings();
    ctx.set_live_task(&task);
    // abi = read index = 100; newest known chunk 105.
    ctx.init_live_info(90, 100, 0, 240, 100, 0);
    // The newest known chunk bounds the walk: with 105 here, chunk 106 must not be requested even
    // from a peer that holds it.
    std::list<ChunkInfo> newest(1);
    newest.back().chunk_idx = 105;
    ctx.update_latest_chunk_info(newest);
  }

  // The peer has history (a piece in flight, 900 ms sub-pieces) and slots.
  static void seasoned(LivePeer& peer, int32_t slots) {
    // A peer without this history is treated as new and gets window 1 with a time-out of 12000,
    // whatever its interval, so tests of the normal path call this first.
    peer.status.downloading_piece = 0;
    peer.status.last_subpiece_time = 900;
    peer.free_slots = slots;
  }
  // Leaves out window changes and chunk-information messages but keeps the order of the requests,
  // so allocation tests do not depend on the other steps.
  static Actions requests(const LivePeer& peer) {
    Actions out;
    for (const auto& a : peer.actions)
      if (a.rfind("req ", 0) == 0) out.push_back(a);
    return out;
  }

  // The clock members come first so that the manual clock is in force while ctx and stm are built,
  // and the re-arm timer in stm is measured against advance().
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 5'000'000};
  VM::ScopedClock m_scoped{m_clock};
  // Declared before ctx, which is given its address, so the task is destroyed after the context
  // that points to it.
  FakeLiveTask task;
  CVmLiveContext ctx;
  CVmStrategyLiveStm stm;
};

// An ordinary peer passes even at level 4. A media server passes freely at level 1, needs an
// upload speed of 102400 at level 2 and 153600 at level 3, and is refused at level 4. Both speed
// limits are tested one below and exactly on the value.
TEST_F(LiveStmTest, MediaServersAreUsedByBufferLevelAndUploadClass) {
  struct Case {
    bool super;
    uint32_t ahead;
    uint32_t upload;
    bool expected;
  };
  // ahead 0: level 1; 6: level 2; 9: level 3; 12: level 4.
  const Case cases[] = {
      {false, 12, 0, true},     {true, 0, 0, true},       {true, 6, 102399, false}, {true, 6, 102400, true},
      {true, 9, 153599, false}, {true, 9, 153600, true},  {true, 12, 999999, false},
  };
  for (const Case& c : cases) {
    FakeLiveTask fresh;
    fresh.up_speed = c.upload;
    CVmLiveContext context;
    context.set_live_task(&fresh);
    context.init_live_info(90, 100, 0, 240, 100, 0);
    for (uint32_t k = 100; k < 100 + c.ahead; ++k) fresh.downloaded.insert(k);
    // The chunks were put straight into the fake task, so the context needs this one notice to
    // look at them again and work out its buffer level.
    context.on_chunk_downloaded(100);
    LivePeer peer;
    peer.super_node = c.super;
    EXPECT_EQ(c.expected, stm.may_request_from(&peer, &context))
        << c.super << " ahead " << c.ahead << " up " << c.upload << " level " << context.buffer_level();
  }
}

TEST_F(LiveStmTest, WindowFollowsSubPieceInterval) {
  struct Case {
    int32_t m;
    int64_t v;
    std::string action; // empty: no change
  };
  // Both limits are exclusive: 5000 still gives window 2 and 2000 still gives window 3. An
  // interval m of 4 or 9 adds one to the window that m = 0 gives for the same time, and a negative
  // m leaves the peer untouched.
  const Case cases[] = {
      {0, 5001, "window 1/20000"}, {0, 5000, "window 2/15000"}, {0, 2001, "window 2/15000"},
      {0, 2000, "window 3/15000"}, {2, 1500, "window 3/15000"}, {2, 2500, "window 2/15000"},
      {4, 2000, "window 4/15000"}, {9, 2001, "window 3/15000"}, {-1, 100, ""},
  };
  for (const Case& c : cases) {
    LivePeer peer;
    peer.status.last_subpiece_time = c.v;
    stm.adapt_window(&peer, c.m);
    EXPECT_EQ(c.action.empty() ? Actions{} : Actions{c.action}, peer.actions) << c.m << "/" << c.v;
  }
}

TEST_F(LiveStmTest, AllocationParametersByPeerKind) {
  int32_t bits = 0, subbits = 0, timeout = 20000;
  LivePeer media;
  media.super_node = true;
  media.free_slots = 2;
  stm.peer_alloc_param(&media, bits, subbits, timeout, &ctx, 0);
  EXPECT_EQ((Actions{"window 4/25000"}), media.actions);
  EXPECT_EQ(1, bits);
  EXPECT_EQ(2, subbits); // the free slots, not the window
  // The time-out set with the window, 25000, does not replace the caller's value for a media
  // server; for the new peer below it does change, to 12000.
  EXPECT_EQ(20000, timeout);

  LivePeer fresh;
  fresh.free_slots = 1;
  stm.peer_alloc_param(&fresh, bits, subbits, timeout, &ctx, 0);
  EXPECT_EQ((Actions{"window 1/12000"}), fresh.actions);
  EXPECT_EQ(12000, timeout);

  LivePeer full;
  seasoned(full, 0);
  // Set again because the call for the new peer lowered it to 12000.
  timeout = 20000;
  stm.peer_alloc_param(&full, bits, subbits, timeout, &ctx, 2);
  // Without free slots the budget is 0, yet the window is still adapted to the 900 ms interval.
  EXPECT_EQ(0, subbits);
  EXPECT_EQ(20000, timeout);
  EXPECT_EQ((Actions{"window 3/15000"}), full.actions);
}

TEST_F(LiveStmTest, ChunkInfoRequestStartsAtAbiForMediaServers) {
  task.describe(100, 1000); // the record starts past known chunks
  // Must follow describe(): the start is worked out from the chunks known at this moment, so it
  // becomes 101 instead of 100.
  ctx.reset_chunk_info_request();
  LivePeer media;
  media.super_node = true;
  LivePeer ordinary;
  EXPECT_EQ(1, stm.request_chunk_info(&media, &ctx));
  EXPECT_EQ(1, stm.request_chunk_info(&ordinary, &ctx));
  EXPECT_EQ((Actions{"node 199 start=100 len=12"}), media.actions);
  EXPECT_EQ((Actions{"node 199 start=101 len=12"}), ordinary.actions);
  EXPECT_EQ(0, stm.request_chunk_info(&media, &ctx)); // asked already
}

TEST_F(LiveStmTest, MediaServerAtFullBufferGetsChunkInfoButNoRequests) {
  // Twelve held chunks, 100 to 111, move the abi to 112 and fill the buffer to level 4.
  for (uint32_t k = 100; k < 112; ++k) task.downloaded.insert(k);
  ctx.on_chunk_downloaded(100);
  ASSERT_EQ(4, ctx.buffer_level());
  LivePeer media;
  media.super_node = true;
  media.free_slots = 4;
  media.whole_chunks = {112};
  // The 0 comes from the buffer-level gate, as the peer has free slots. The information request
  // comes before that gate and therefore still goes out.
  EXPECT_EQ(0, stm.allocate_requests(&media, &ctx, 4, 0));
  EXPECT_EQ((Actions{"node 199 start=112 len=12"}), media.actions);
}

TEST_F(LiveStmTest, WalkPastNewestKnownChunkAnswersOne) {
  for (uint32_t c = 100; c <= 105; ++c) task.describe(c, 262144);
  LivePeer peer;
  seasoned(peer, 200);
  for (uint32_t c = 100; c <= 110; ++c) peer.whole_chunks.insert(c);
  // The budget must be larger than what the known chunks can use, 6 * 262144 / 16384 = 96
  // sub-pieces, so that the newest known chunk ends the walk and not the budget.
  int32_t n = 200;
  EXPECT_EQ(1, stm.alloc_in_window(10, n, 20000, &peer, &ctx));
  // The one piece (16 sub-pieces) of each of chunks 100 to 105 was asked.
  EXPECT_EQ(200 - 6 * 16, n);
  const Actions got = requests(peer);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(req(100, 0), got.front());
  for (const auto& a : got) EXPECT_EQ(std::string::npos, a.find("req 106/"));
}

TEST_F(LiveStmTest, BudgetIsSpentOnTheFirstIncompleteChunk) {
  task.describe(100, 700000); // 3 pieces: 262144, 262144, 175712
  task.describe(101, 700000);
  // The chunk is created by hand so that piece 0 can be marked as held before the walk starts.
  task.insert_chunk(100, 700000);
  task.piece_bits[100].Set(0); // piece 0 held
  LivePeer peer;
  seasoned(peer, 4);
  peer.whole_chunks = {100, 101};
  // The four sub-pieces all fit into piece 1, so chunk 101 is not reached although the peer holds
  // it.
  EXPECT_EQ(4, stm.allocate_requests(&peer, &ctx, 4, 0));
  EXPECT_EQ((Actions{req(100, 262144), req(100, 262144 + 16384), req(100, 262144 + 32768),
                     req(100, 262144 + 49152)}),
            requests(peer));
  EXPECT_EQ(1u, task.chunk_piece_map(100)->pieces().size()); // the walk stopped after piece 1
  EXPECT_EQ(std::vector<uint32_t>{100}, task.inserted);
}

TEST_F(LiveStmTest, PartialBitfieldAndWholeChunkAnnouncements) {
  task.describe(100, 700000);
  LivePeer partial;
  seasoned(partial, 40);
  // The leftmost character is piece 0, so this peer offers piece 2 alone.
  partial.partial[100] = CVpBitField::from_string("001");
  int32_t n = 40;
  stm.alloc_in_window(1, n, 20000, &partial, &ctx);
  Actions got = requests(partial);
  // The budget of 40 is not used up: 175712 / 16384 is 10.7, so the last piece has ten full
  // sub-pieces and a short one.
  ASSERT_EQ(11u, got.size()); // 175712 bytes: 11 sub-pieces of piece 2
  EXPECT_EQ(req(100, 2 * 262144), got.front());

  LivePeer whole;
  seasoned(whole, 100);
  whole.whole_chunks = {100};
  // No time has passed since the first peer was asked, so piece 2 is not asked again and 2 * 16 =
  // 32 requests remain out of a budget of 100.
  n = 100;
  stm.alloc_in_window(3, n, 20000, &whole, &ctx);
  EXPECT_EQ(32u, requests(whole).size()); // pieces 0 and 1; piece 2 is taken
}

TEST_F(LiveStmTest, DuplicateRequestsOnlyNearThePlayerFromGoodPeers) {
  struct Case {
    const char* name;
    uint32_t chunk;      // 100 is urgent, 102 is not
    uint32_t speed;      // task download speed
    int64_t interval;    // the second peer's sub-piece interval
    int32_t faster;      // suppliers faster than it
    bool super;
    bool expect_duplicate;
  };
  // The cases change one condition at a time. A task speed of 81920 permits duplicates and 81919
  // does not; an interval of 1500 is tolerated with 3 faster suppliers but not with 10, unless the
  // peer is a media server.
  const Case cases[] = {
      {"urgent, fast task, good peer", 100, 81920, 900, 10, false, true},
      {"not urgent", 102, 81920, 900, 0, false, false},
      {"task too slow", 100, 81919, 900, 0, false, false},
      {"slow peer with many faster suppliers", 100, 81920, 1500, 10, false, false},
      {"slow peer with few faster suppliers", 100, 81920, 1500, 3, false, true},
      {"a media server is always good", 100, 81920, 1500, 10, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLiveTask fresh;
    fresh.down_speed = c.speed;
    fresh.faster = c.faster;
    CVmLiveContext context;
    context.set_live_task(&fresh);
    context.init_live_info(90, 100, 0, 240, 100, 0);
    std::list<ChunkInfo> newest(1);
    newest.back().chunk_idx = 105;
    context.update_latest_chunk_info(newest);
    // For chunk 102 this marks 100 and 101 as held, which moves the abi to 102 while the player
    // stays at 100.
    for (uint32_t k = 100; k < c.chunk; ++k) fresh.downloaded.insert(k);
    context.drag_to(100); // read index 100, abi at the chunk
    // One sub-piece long, so the first peer's single request takes the whole chunk and whatever
    // the second peer is asked for must be a duplicate.
    fresh.describe(c.chunk, 16384);
    LivePeer first("first");
    seasoned(first, 1);
    first.whole_chunks = {c.chunk};
    ASSERT_EQ(1, stm.allocate_requests(&first, &context, 1, 0));
    LivePeer second("second");
    seasoned(second, 1);
    second.status.last_subpiece_time = c.interval;
    second.super_node = c.super;
    second.whole_chunks = {c.chunk};
    // Sub-pieces already requested may be asked again once 5 s old.
    m_clock.advance(5001);
    stm.allocate_requests(&second, &context, 1, 0);
    EXPECT_EQ(c.expect_duplicate, !requests(second).empty());
  }
}

TEST_F(LiveStmTest, RearmEveryEightSecondsAndFirstConnect) {
  task.describe(100, 1);
  // A marker value: it stays 0 until the round is re-armed, which sets it to 101, the chunk after
  // the one described.
  ctx.chunk_info_request()->start = 0;
  stm.on_dispatch(&ctx);
  EXPECT_EQ(0u, ctx.chunk_info_request()->start);
  m_clock.advance(8000);
  stm.on_dispatch(&ctx);
  EXPECT_EQ(101u, ctx.chunk_info_request()->start);
  EXPECT_EQ(12u, ctx.chunk_info_request()->length);

  stm.on_first_peer_connect(false);
  EXPECT_FALSE(stm.first_connected());
  stm.on_first_peer_connect(true);
  EXPECT_TRUE(stm.first_connected());
  const uint32_t first = stm.first_connect_time();
  // Time moves on so that a second connect overwriting the stored time would be noticed.
  m_clock.advance(10);
  stm.on_first_peer_connect(true);
  EXPECT_EQ(first, stm.first_connect_time());
}

TEST_F(LiveStmTest, TheRearmIntervalIsASettingKeptInItsRange) {
  struct Case {
    const char* value;
    int64_t not_yet_ms;
    int64_t due_ms;
  };
  // The value 10 is raised to 500 ms and 900000 is lowered to 60000 ms; each case checks one
  // millisecond before the interval ends and then its end.
  for (const Case& c : {Case{"2000", 1999, 1}, Case{"10", 499, 1}, Case{"900000", 59999, 1}}) {
    VM::settings_set("live_chunk_info_interval", c.value);
    CVmStrategyLiveStm::reload_settings();
    // A new strategy starts its timer at the current time, whereas the fixture's own has been
    // running since set-up.
    CVmStrategyLiveStm fresh;
    task.describe(100, 1);
    ctx.chunk_info_request()->start = 0;
    m_clock.advance(c.not_yet_ms);
    fresh.on_dispatch(&ctx);
    EXPECT_EQ(0u, ctx.chunk_info_request()->start) << c.value;
    m_clock.advance(c.due_ms);
    fresh.on_dispatch(&ctx);
    EXPECT_EQ(101u, ctx.chunk_info_request()->start) << c.value;
  }
  // The setting and its cached copy both outlive this test, so the setting is reset first and then
  // read again for the tests that follow.
  VM::settings_reset();
  CVmStrategyLiveStm::reload_settings();
}

} // namespace strategy_live_stm_test
