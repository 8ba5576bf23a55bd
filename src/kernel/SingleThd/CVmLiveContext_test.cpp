/*
 * Drives the live context against a fake task and peer and checks the numbers it derives: window,
 * abi, buffer level, chunk info round, unknown set and peer interest. The usual start is a window
 * of 1000 to 1099 with the newest chunk 1050. Held chunks are looked up during the call, so a
 * change to the fake task must come before the call it should affect.
 */
#include "kernel/SingleThd/CVmLiveContext.h"

#include <gtest/gtest.h>

#include "kernel/SingleThd/VmFakeLive_test.h"
#include "foundation/VmClock.h"

namespace live_context_test {

class LiveContextTest : public ::testing::Test {
protected:
  LiveContextTest() { ctx.set_live_task(&task); }

  // A window of 100 chunks from 1000, the newest chunk 1050.
  void start_window() { ctx.init_live_info(1000, 100, 7, 240, 1050, 1400000000); }

  // Order matters here: members are destroyed in reverse, so the context goes before the task it
  // borrows, and the scoped clock before the clock it was given.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  FakeLiveTask task;
  CVmLiveContext ctx;
};

TEST_F(LiveContextTest, InitSetsWindowReadIndexAndChunkInfoRound) {
  task.describe(1050, 1);
  task.describe(1051, 1);
  start_window();
  EXPECT_EQ(1000u, ctx.window_start());
  EXPECT_EQ(100u, ctx.window_length());
  EXPECT_EQ(7u, ctx.third_value());
  EXPECT_EQ(240u, ctx.duration());
  EXPECT_EQ(1050u, ctx.play_index());
  EXPECT_EQ(1050u, ctx.abi());
  ChunkInfo newest;
  ctx.latest_chunk_info(newest);
  EXPECT_EQ(1050u, newest.chunk_idx);
  EXPECT_EQ(1400000000u, newest.chunk_start_utc);
  // The round starts at the first chunk from the abi without information.
  EXPECT_EQ(1052u, ctx.chunk_info_request()->start);
  EXPECT_EQ(12u, ctx.chunk_info_request()->length);
  // init_live_info does not recompute the level; 1 is its initial value.
  EXPECT_EQ(1, ctx.buffer_level());
}

TEST_F(LiveContextTest, PlayingIndexMovesWindowAndAbi) {
  struct Case {
    const char* name;
    uint32_t index;
    uint32_t win_start, read, abi, request_start;
  };
  // Chunks 1060..1062 held; the request start was 1052 after init.
  const Case cases[] = {
      {"same index changes nothing", 1050, 1000, 1050, 1050, 1050},
      {"forward onto held chunks", 1060, 1020, 1060, 1063, 1050},
      {"backward sets the request start", 1040, 1000, 1040, 1040, 1040},
      {"forward onto the last held chunk", 1062, 1022, 1062, 1063, 1050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This task describes no chunk, so init leaves the request start at the abi, 1050, and only
    // the move back to 1040 changes it. A new context per case keeps the moves from adding up.
    FakeLiveTask fresh;
    fresh.downloaded = {1060, 1061, 1062};
    CVmLiveContext context;
    context.set_live_task(&fresh);
    context.init_live_info(1000, 100, 0, 240, 1050, 0);
    context.set_playing_idx(c.index);
    EXPECT_EQ(c.win_start, context.window_start());
    EXPECT_EQ(c.read, context.play_index());
    EXPECT_EQ(c.abi, context.abi());
    EXPECT_EQ(c.request_start, context.chunk_info_request()->start);
  }
}

TEST_F(LiveContextTest, BufferLevelBandsHoldNearTheirEdges) {
  struct Case {
    uint32_t level, ahead, next;
  };
  // The values sit around the band edges, and the same distance is tried from several levels: 11
  // ahead gives 3 from level 3 but 4 from level 4.
  const Case cases[] = {
      {1, 5, 1},  {1, 6, 2},  {1, 8, 2},  {1, 9, 3},  {1, 11, 3}, {1, 12, 4}, {2, 4, 1},  {2, 5, 2},
      {2, 9, 3},  {3, 4, 1},  {3, 5, 2},  {3, 7, 2},  {3, 8, 3},  {3, 11, 3}, {3, 12, 4}, {4, 4, 1},
      {4, 7, 2},  {4, 8, 3},  {4, 10, 3}, {4, 11, 4}, {2, 0, 1},  {4, 400, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.next, CVmLiveContext::next_buffer_level(c.level, c.ahead)) << c.level << " ahead " << c.ahead;
}

TEST_F(LiveContextTest, ChunkDownloadedAdvancesOnlyFromTheAbi) {
  start_window();
  task.downloaded = {1051, 1052, 1054};
  EXPECT_EQ(0, ctx.on_chunk_downloaded(1052)); // not the abi
  EXPECT_EQ(1050u, ctx.abi());
  task.downloaded.insert(1050);
  EXPECT_EQ(0, ctx.on_chunk_downloaded(1050));
  EXPECT_EQ(1053u, ctx.abi()); // 1051 and 1052 were held already; 1053 is missing
  // The abi is 3 ahead of the read index, inside level 1's limit of 5.
  EXPECT_EQ(1, ctx.buffer_level());

  // Twelve chunks ahead of the player: level 4.
  for (uint32_t c = 1053; c < 1062; ++c) task.downloaded.insert(c);
  ctx.on_chunk_downloaded(1053);
  EXPECT_EQ(1062u, ctx.abi());
  // 1062 - 1050 is 12, above the bound of 11, so the level jumps from 1 to 4 in one call.
  EXPECT_EQ(4, ctx.buffer_level());
}

TEST_F(LiveContextTest, WindowStartDropsUnknownChunksAndDragsAStaleAbi) {
  start_window();
  ctx.update_win_start(1010);
  // The unknown set runs from the window start up to abi + win_len.
  EXPECT_EQ(1150u, ctx.info_end());
  EXPECT_EQ(1010u, *ctx.unknown_chunks().begin());
  EXPECT_EQ(140u, ctx.unknown_chunks().size());

  // New playlist entries leave the set; an older newest chunk answers -1.
  std::list<ChunkInfo> list(2);
  list.front().chunk_idx = 1020;
  list.back().chunk_idx = 1049;
  // Both entries leave the set, 140 to 138, but 1049 is below the newest chunk 1050, hence -1.
  EXPECT_EQ(-1, ctx.update_latest_chunk_info(list));
  EXPECT_EQ(0u, ctx.unknown_chunks().count(1020));
  EXPECT_EQ(138u, ctx.unknown_chunks().size());
  list.back().chunk_idx = 1070;
  list.back().chunk_size = 999;
  EXPECT_EQ(0, ctx.update_latest_chunk_info(list));
  ChunkInfo newest;
  ctx.latest_chunk_info(newest);
  EXPECT_EQ(1070u, newest.chunk_idx);
  EXPECT_EQ(999u, newest.chunk_size);

  // The window passes the abi: read index and abi are dragged to its start.
  task.downloaded = {1080};
  ctx.update_win_start(1079);
  EXPECT_EQ(1079u, ctx.play_index());
  EXPECT_EQ(1079u, ctx.abi());
  EXPECT_EQ(1079u, *ctx.unknown_chunks().begin());
  EXPECT_EQ(1179u, ctx.info_end());
}

TEST_F(LiveContextTest, WindowNearTheTopOfChunkNumbersDoesNotWrap) {
  // The abi 0xFFFFFFF8 plus 100 passes the 32-bit limit, so the end is clamped to 0xFFFFFFFF;
  // being exclusive, it is not in the set itself.
  ctx.init_live_info(0xFFFFFFF0u, 100, 0, 240, 0xFFFFFFF8u, 0);
  ctx.update_win_start(0xFFFFFFF0u);
  EXPECT_EQ(0xFFFFFFFFu, ctx.info_end());
  EXPECT_EQ(15u, ctx.unknown_chunks().size()); // 0xFFFFFFF0 .. 0xFFFFFFFE
}

TEST_F(LiveContextTest, PeerInterestTable) {
  struct Case {
    const char* name;
    std::set<uint32_t> held;
    std::set<uint32_t> peer_whole;
    std::map<uint32_t, std::string> peer_partial;
    std::map<uint32_t, std::string> ours;
    uint32_t expected;
  };
  // The scan covers 1050 to 1099. In the third case 1050 has no bitfield and 1051 is held, so it
  // stops at 1052 with three pieces and does not reach the whole chunk 1060. In the fourth only
  // 1050 offers a missing piece, as the bits of 1051 agree on both sides. In the last 1049 lies
  // before the abi, so the 4 comes from 1052.
  const Case cases[] = {
      {"whole first missing chunk", {1051}, {1050}, {}, {}, 4},
      {"nothing known", {1051}, {}, {}, {}, IContext::kNoInterest},
      {"only the peer's bitfield counts its pieces and stops", {1051}, {1060}, {{1052, "1101"}}, {}, 3},
      {"both bitfields: one per chunk with a piece we lack", {}, {}, {{1050, "1100"}, {1051, "0011"}},
       {{1050, "1000"}, {1051, "0011"}}, 1},
      {"held chunks are skipped", {1050, 1051}, {1049, 1052}, {}, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLiveTask fresh;
    fresh.downloaded = c.held;
    for (const auto& [chunk, bits] : c.ours) fresh.piece_bits[chunk] = CVpBitField::from_string(bits);
    CVmLiveContext context;
    context.set_live_task(&fresh);
    context.init_live_info(1000, 100, 0, 240, 1050, 0);
    LivePeer peer;
    peer.whole_chunks = c.peer_whole;
    for (const auto& [chunk, bits] : c.peer_partial) peer.partial[chunk] = CVpBitField::from_string(bits);
    EXPECT_EQ(c.expected, context.peer_interest(&peer));
  }
}

TEST_F(LiveContextTest, InterestSpanAndUrgentChunks) {
  start_window();
  LivePeer peer;
  // The window ends at 1100, so chunk 1150 is not scanned although it is within abi + 240.
  peer.whole_chunks = {1050 + 100}; // beyond the window's end
  EXPECT_EQ(IContext::kNoInterest, ctx.peer_interest(&peer));
  peer.whole_chunks = {1070};
  EXPECT_EQ(4u, ctx.peer_interest(&peer));
  EXPECT_EQ(12, ctx.narrow_interest_span());
  EXPECT_EQ(IContext::kNoInterest, ctx.peer_interest(&peer)); // 1070 is past abi + 12

  EXPECT_FALSE(ctx.is_urgent_piece(1049));
  EXPECT_TRUE(ctx.is_urgent_piece(1050));
  EXPECT_TRUE(ctx.is_urgent_piece(1051));
  EXPECT_FALSE(ctx.is_urgent_piece(1052));
}

TEST_F(LiveContextTest, DragKeepsWindowAndLevel) {
  start_window();
  task.downloaded = {1090, 1091};
  EXPECT_EQ(0, ctx.drag_to(1090));
  EXPECT_EQ(1090u, ctx.play_index());
  // The scan passes both held chunks and stops at the missing 1092, before the window end of 1100.
  EXPECT_EQ(1092u, ctx.abi());
  EXPECT_EQ(1000u, ctx.window_start());
  EXPECT_EQ(1, ctx.buffer_level());
}

} // namespace live_context_test
