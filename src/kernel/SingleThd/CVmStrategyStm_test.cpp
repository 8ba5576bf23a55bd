#include "kernel/SingleThd/CVmStrategyStm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"
#include "kernel/SingleThd/VmStrategyFakes_test.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace {

constexpr int64_t kStrategyStmStart = 10'000'000;
constexpr int64_t kUnmeasured = -1;

class StmTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVmStrategyVmp::reload_settings();
    task.piece_map = &map;
    ctx.start = 10;
    ctx.play = 10;
    ctx.length = 20;
  }
  void TearDown() override { CVmStrategyVmp::reload_settings(); }

  // A peer that holds every piece, with a measured sub-piece time.
  std::shared_ptr<StrategyPeer> add_peer(const std::string& name, int32_t slots = 40) {
    auto peer = pool.add(name);
    for (uint32_t i = 0; i < task.pieces; ++i)
      peer->pieces.insert(i);
    peer->slots = slots;
    peer->status.window = 64;
    peer->status.last_subpiece_time = 500;
    peer->status.downloading_piece = 3;
    return peer;
  }

  ScopedTempHome home;
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, kStrategyStmStart};
  VM::ScopedClock scoped{clock};
  CVmBitArray map;
  StrategyPool pool;
  StrategyTask task;
  StrategyContext ctx{pool, task};
  CVmStrategyStm stm;
};

TEST_F(StmTest, BudgetByPeerKind) {
  struct Case {
    const char* name;
    bool media_server;
    int32_t slots;
    int64_t subpiece_ms;
    size_t requests;
    std::pair<uint32_t, uint32_t> window;
  };
  const Case cases[] = {
      {"media server with one free slot", true, 1, 500, 0, {4, 20000}},
      {"media server with two", true, 2, 500, 2, {4, 20000}},
      {"ordinary peer with one free slot", false, 1, 500, 1, {3, 7000}},
      {"ordinary peer without a measurement: first-time values",
       false,
       40,
       kUnmeasured,
       16,
       {1, 12000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.peers.clear();
    map.clear();
    auto peer = add_peer("p", c.slots);
    peer->super_node = c.media_server;
    peer->fast = true;
    peer->status.last_subpiece_time = c.subpiece_ms;
    ctx.start = 0;
    stm.allocate_requests(peer.get(), &ctx, 40, 0);
    EXPECT_EQ(c.requests, peer->requests.size());
    ASSERT_FALSE(peer->windows.empty());
    EXPECT_EQ(c.window, peer->windows.front());
  }
}

TEST_F(StmTest, AdaptiveTimeOut) {
  struct Case {
    int64_t t;
    int32_t interval;
    uint32_t window_start;
    int32_t timeout;
    uint32_t units; // 0: the window is left alone
  };
  const Case cases[] = {
      {5001, 0, 30, 20000, 1}, {5001, 0, 19, 10000, 1}, {5001, 0, 2, 7000, 1},
      {5000, 0, 30, 15000, 2}, {2000, 0, 30, 15000, 3}, {2000, 2, 30, 15000, 3},
      {2001, 2, 30, 15000, 2}, {100, 7, 30, 15000, 4},  {3000, 7, 30, 15000, 3},
      {100, -1, 30, 15000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t * 100 + c.interval);
    StrategyPeer peer;
    peer.status.last_subpiece_time = c.t;
    ctx.start = c.window_start;
    EXPECT_EQ(c.timeout, stm.adaptive_time_out(&peer, &ctx, c.interval));
    if (c.units == 0) {
      EXPECT_TRUE(peer.windows.empty());
    } else {
      ASSERT_EQ(1u, peer.windows.size());
      EXPECT_EQ(std::make_pair(c.units, static_cast<uint32_t>(c.timeout)), peer.windows[0]);
    }
  }
}

TEST_F(StmTest, SlidingWindowOrderForAPlayPosition) {
  struct Case {
    const char* name;
    bool fast;
    bool media_server;
    uint32_t speed;
    std::vector<uint32_t> pieces; // pieces requested by three calls
    size_t time_outs;
  };
  const std::vector<Case> cases = {
      {"fast peer from the window start", true, false, 0, {10, 11, 12}, 0},
      {"good, not fast: one piece ahead", false, false, 0, {11, 12, 13}, 0},
      {"slow peer: eight pieces ahead, shorter time-out", false, false, 100000, {18, 19, 20}, 3},
      // A slow media server gets the shorter time-out but starts at the
      // window start itself.
      {"media server: the window start itself", false, true, 100000, {10, 11, 12}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.peers.clear();
    map.clear();
    task.own.clear();
    task.speed = c.speed;
    auto peer = add_peer("p", 40);
    peer->fast = c.fast;
    peer->super_node = c.media_server;
    for (int i = 0; i < 3; ++i)
      stm.allocate_requests(peer.get(), &ctx, 40, 0);
    EXPECT_EQ(c.pieces, peer->requested_pieces());
    EXPECT_EQ(c.time_outs, peer->timeouts.size());
    // Every request carries the time-out in its tag.
    for (int32_t tag : peer->tags)
      EXPECT_GT(tag, 0);
  }
}

// One kernel of a swarm: its own task, piece map, peers and strategy.
struct SwarmKernel {
  SwarmKernel() {
    task.piece_map = &map;
    ctx.length = 128;
  }
  // A fast peer holding pieces first to end - 1.
  std::shared_ptr<StrategyPeer> add_peer(const std::string& name, uint32_t first = 0,
                                         uint32_t end = 100) {
    auto peer = pool.add(name);
    for (uint32_t i = first; i < end; ++i)
      peer->pieces.insert(i);
    peer->slots = 40;
    peer->fast = true;
    peer->status.window = 64;
    peer->status.last_subpiece_time = 500;
    peer->status.downloading_piece = 3;
    peer->status.peer_unchoked_us = true;
    return peer;
  }
  // The pieces asked of the peer after `calls` allocations (one piece each).
  std::vector<uint32_t> ask(StrategyPeer& peer, int calls) {
    for (int i = 0; i < calls; ++i)
      stm.allocate_requests(&peer, &ctx, 40, 0);
    return peer.requested_pieces();
  }

  CVmBitArray map;
  StrategyPool pool;
  StrategyTask task;
  StrategyContext ctx{pool, task};
  CVmStrategyStm stm;
};

std::vector<uint32_t> span(uint32_t first, uint32_t end) {
  std::vector<uint32_t> out;
  for (uint32_t i = first; i < end; ++i)
    out.push_back(i);
  return out;
}

// The window is walked forward from its start, by every kernel alike, and
// whatever the task's other peers hold: what a player needs next comes
// first, and a piece another peer holds is asked of this one in its turn.
TEST_F(StmTest, TheWindowIsWalkedForwardWhateverOtherPeersHold) {
  struct Case {
    const char* name;
    uint32_t play;
    uint32_t start;
    bool media_server;
  };
  const Case cases[] = {
      {"download task from the first piece", 0, 0, false},
      {"playing from piece 10", 10, 10, false},
      {"far ahead of the player", 0, 40, false},
      {"a media server", 0, 40, true},
  };
  constexpr int kCalls = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint32_t>> asked;
    for (int kernel = 0; kernel < 2; ++kernel) {
      SwarmKernel k;
      k.ctx.play = c.play;
      k.ctx.start = c.start;
      auto seed = k.add_peer("seed");
      seed->super_node = c.media_server;
      k.add_peer("other", 16, 60); // a kernel ahead in play order
      asked.push_back(k.ask(*seed, kCalls));
    }
    EXPECT_EQ(span(c.start, c.start + kCalls), asked[0]);
    EXPECT_EQ(asked[0], asked[1]);
  }
}

TEST_F(StmTest, MediaServerStopsWhereTheContextRefusesAPiece) {
  auto peer = add_peer("ms", 40);
  peer->super_node = true;
  ctx.media_server_stops = {12};
  task.own.Set(10);
  task.own.Set(11);
  EXPECT_EQ(0, stm.allocate_requests(peer.get(), &ctx, 40, 0));
  EXPECT_TRUE(peer->requests.empty());
  EXPECT_EQ(std::vector<uint32_t>{2000}, peer->intervals);
}

TEST_F(StmTest, PeerWithFullWindowGetsNothingAndIsCancelledPastBuffering) {
  auto peer = add_peer("full", 40);
  peer->status.request_count = 64; // as many as its window
  ctx.start = 17;
  ctx.interest[peer.get()] = IContext::kNoInterest;
  EXPECT_EQ(0, stm.allocate_requests(peer.get(), &ctx, 40, 0));
  EXPECT_TRUE(peer->requests.empty());
  EXPECT_TRUE(peer->got_command(3, 15));
  // At the buffering position (16) the peer is left alone.
  peer->commands.clear();
  ctx.start = 16;
  stm.allocate_requests(peer.get(), &ctx, 40, 0);
  EXPECT_TRUE(peer->commands.empty());
}

// The window [10, 30) holds nothing the peer has; the peer holds 40 to 99.
// Whether the task plays or not, requests keep to the window; a longer
// window is the task's own setting (the window length).
TEST_F(StmTest, RequestsKeepToTheWindowWhetherTheTaskPlaysOrNot) {
  struct Case {
    const char* name;
    int32_t status;
    uint32_t length;
    bool media_server;
    std::vector<uint32_t> asked;
  };
  const Case cases[] = {
      {"nobody plays, near the start", 1, 20, false, {}},
      {"nobody plays, far from the play position", 2, 20, false, {}},
      {"playing", 3, 20, false, {}},
      {"a media server", 1, 20, true, {}},
      {"a window reaching the peer's pieces", 1, 32, false, {40, 41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.peers.clear();
    map.clear();
    ctx.status = c.status;
    ctx.length = c.length;
    auto peer = add_peer("past", 40);
    peer->pieces.clear();
    for (uint32_t i = 40; i < 100; ++i)
      peer->pieces.insert(i);
    peer->fast = true;
    peer->super_node = c.media_server;
    for (int i = 0; i < 3; ++i)
      stm.allocate_requests(peer.get(), &ctx, 40, 0);
    EXPECT_EQ(c.asked, peer->requested_pieces());
  }
}

TEST_F(StmTest, BackFillRangeIsWalkedBackwardForAnUnmeasuredPeer) {
  auto peer = add_peer("new", 40);
  peer->status.last_subpiece_time = kUnmeasured;
  ctx.key = key_data_record{90, 100, 10, 10};
  stm.allocate_requests(peer.get(), &ctx, 40, 0);
  EXPECT_EQ(std::vector<uint32_t>{99}, peer->requested_pieces());
}

TEST_F(StmTest, SeedSubFilesComeFirstAndABootTaskGetsNothingElse) {
  auto peer = add_peer("p", 40);
  task.seed_due = true;
  task.seed_takes = 3;
  task.type = 3;
  EXPECT_EQ(3, stm.allocate_requests(peer.get(), &ctx, 40, 0));
  EXPECT_EQ(1, task.seed_calls);
  EXPECT_TRUE(peer->requests.empty());
  EXPECT_EQ(0, task.stream_calls);

  task.type = 2;
  EXPECT_EQ(3 + 16, stm.allocate_requests(peer.get(), &ctx, 40, 0));
  EXPECT_EQ(1, task.stream_calls);

  // With item 201 set no seed sub-file request is made here.
  CVmStrategyVmp::reload_settings();
  config_set_int(201, 1);
  CVmStrategyStm other;
  other.allocate_requests(peer.get(), &ctx, 40, 0);
  EXPECT_EQ(2, task.seed_calls);
}

TEST_F(StmTest, NoMediaDataIsAskedWhileTheMetafileIsAwaited) {
  auto peer = add_peer("p", 40);
  task.seed_due = true;
  task.seed_takes = 1;
  task.small_file_0 = 0; // awaited: nothing could check a piece yet
  for (int32_t type : {2, 5, 6}) {
    task.type = type;
    EXPECT_EQ(1, stm.allocate_requests(peer.get(), &ctx, 40, 0)) << type;
    EXPECT_TRUE(peer->requests.empty()) << type;
  }
  task.type = 7; // a small video has no metafile to wait for
  EXPECT_GT(stm.allocate_requests(peer.get(), &ctx, 40, 0), 1);
  peer->requests.clear();

  task.type = 5;
  task.small_file_0 = 1; // arrived
  EXPECT_EQ(1 + 16, stm.allocate_requests(peer.get(), &ctx, 40, 0));
}

TEST_F(StmTest, BucketsByHolders) {
  std::vector<Piece_Info> infos(20);
  infos[3].holders = 1;
  infos[4].holders = 2;
  infos[5].holders = 14;
  infos[6].holders = 15; // more than the last bucket: none
  infos[7].have = true;
  infos[7].holders = 1;
  Alloc_Critical_Piece table(15);
  EXPECT_EQ(0, table.current);
  table.rebuild(infos);
  EXPECT_EQ(1, table.current);
  EXPECT_EQ(std::vector<uint32_t>{3}, table.buckets[1].pieces);
  EXPECT_EQ(std::vector<uint32_t>{4}, table.buckets[2].pieces);
  EXPECT_EQ(std::vector<uint32_t>{5}, table.buckets[14].pieces);
  EXPECT_EQ(15u, table.buckets[0].pieces.size()); // 20 less pieces 3 to 7
  // Nothing in buckets 1 to 14: current is 15.
  for (auto& info : infos)
    info.holders = 0;
  table.rebuild(infos);
  EXPECT_EQ(15, table.current);
}

TEST_F(StmTest, StableDownloadAsksTheRarestPiecesAfterTheUrgentOnes) {
  auto a = add_peer("a");
  auto b = add_peer("b");
  auto choking = add_peer("choking");
  auto ms = add_peer("ms");
  for (auto& p : {a, b, ms})
    p->status.peer_unchoked_us = true;
  ms->super_node = true;
  for (auto& p : {a, b, choking, ms})
    p->pieces.clear();
  a->pieces = {40, 41};
  b->pieces = {41};
  choking->pieces = {40, 42};
  ms->pieces = {40, 41, 42};
  auto asker = add_peer("asker");
  asker->fast = true;
  ctx.stable = true;
  task.urgent = {60};

  stm.allocate_requests(asker.get(), &ctx, 16, 0);
  ASSERT_TRUE(stm.downloading_stable());
  EXPECT_EQ(1, stm.piece_infos()[40].holders);
  EXPECT_EQ(2, stm.piece_infos()[41].holders);
  EXPECT_EQ(0, stm.piece_infos()[42].holders); // a choking peer and a media server do not count
  EXPECT_EQ(1, stm.critical().current);
  // The urgent piece first, then one held by a single peer, then by two.
  stm.allocate_requests(asker.get(), &ctx, 16, 0);
  stm.allocate_requests(asker.get(), &ctx, 16, 0);
  EXPECT_EQ((std::vector<uint32_t>{60, 40, 41}), asker->requested_pieces());

  // The buckets are rebuilt every 10 s while stable, not before.
  a->pieces.insert(43);
  clock.advance(10000);
  stm.allocate_requests(asker.get(), &ctx, 16, 0);
  EXPECT_EQ(0, stm.piece_infos()[43].holders);
  clock.advance(1);
  stm.allocate_requests(asker.get(), &ctx, 16, 0);
  EXPECT_EQ(1, stm.piece_infos()[43].holders);
}

// Equally rare pieces are asked in ascending order, by every kernel alike
// (three pieces a call here).
TEST_F(StmTest, StableDownloadAsksEquallyRarePiecesInAscendingOrder) {
  config_set_int(43, 3);
  CVmStrategyVmp::reload_settings();
  std::vector<std::vector<uint32_t>> asked;
  for (int kernel = 0; kernel < 2; ++kernel) {
    SwarmKernel k;
    k.ctx.stable = true;
    k.ctx.play = 0;
    k.ctx.start = 70;
    k.task.urgent = {5};
    auto seed = k.add_peer("seed");
    asked.push_back(k.ask(*seed, 1));
    ASSERT_EQ(1, k.stm.critical().current);
  }
  EXPECT_EQ((std::vector<uint32_t>{5, 0, 1}), asked[0]);
  EXPECT_EQ(asked[0], asked[1]);
}

TEST_F(StmTest, GridModeOneKeepsTheSlidingWindowWhenStable) {
  ctx.stable = true;
  task.grid_mode = 1;
  auto peer = add_peer("p");
  peer->fast = true;
  stm.allocate_requests(peer.get(), &ctx, 16, 0);
  EXPECT_EQ(std::vector<uint32_t>{10}, peer->requested_pieces());
}

TEST_F(StmTest, DuplicateRequestsNearThePlayPosition) {
  struct Case {
    const char* name;
    uint32_t piece;
    bool grab;
    uint32_t speed;
    int64_t age_ms;
    bool allowed;
    int32_t holders;
    int32_t min_age;
  };
  const Case cases[] = {
      {"a peer that may not grab", 10, false, 0, 0, false, 0, 0},
      {"at the buffering position", 16, true, 0, 0, true, 3, 3000},
      {"near the read index, fast task", 42, true, 30721, 0, true, 3, 3000},
      {"near the read index, slow task", 42, true, 30720, 0, false, 0, 0},
      {"a little further, fast task", 48, true, 30721, 0, true, 2, 6000},
      {"beyond r + 8", 49, true, 30721, 0, false, 0, 0},
      {"a stale piece", 80, true, 0, 30001, true, 100, 5000},
  };
  ctx.play = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map.clear();
    StrategyPeer holder("holder");
    map.insert_piece(c.piece, 262144, false);
    int32_t bits = 1;
    int32_t subbits = 16;
    req_parameter fill(4, c.piece, -1, 1000, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(16, map.alloc_subpieces(&holder, bits, subbits, fill));
    clock.advance(c.age_ms);
    task.speed = c.speed;
    StrategyPeer asker("asker");
    req_parameter p;
    p.grab_allowed = c.grab;
    EXPECT_EQ(c.allowed, stm.duplicate_policy(&asker, &ctx, c.piece, p));
    EXPECT_EQ(c.holders, p.max_requesters);
    EXPECT_EQ(c.min_age, p.min_age_ms);
  }
}

// A piece whose sub-pieces are all asked is asked again only under the
// rules of the play position and stale pieces: not for being the window
// start, nor for being among the task's last pieces, for a media server
// neither.
TEST_F(StmTest, NoDuplicateForTheWindowStartOrTheLastPieces) {
  ctx.play = 0;
  ctx.start = 60;
  StrategyPeer holder("holder");
  for (uint32_t piece : {60u, 80u}) {
    map.insert_piece(piece, 262144, false);
    int32_t bits = 1;
    int32_t subbits = 16;
    req_parameter fill(4, piece, -1, 1000, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(16, map.alloc_subpieces(&holder, bits, subbits, fill));
  }
  for (uint32_t i = 0; i < 99; ++i)
    task.own.Set(i == 80 || i == 60 ? 99 : i); // the task misses only 60 and 80
  struct Case {
    const char* name;
    uint32_t piece;
    bool media_server;
  };
  const Case cases[] = {
      {"the window start", 60, false},
      {"one of the last pieces", 80, false},
      {"the window start, a media server", 60, true},
      {"one of the last pieces, a media server", 80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyPeer asker("asker");
    asker.super_node = c.media_server;
    req_parameter p;
    p.grab_allowed = true;
    EXPECT_FALSE(stm.duplicate_policy(&asker, &ctx, c.piece, p));
    EXPECT_FALSE(p.allow_duplicate);
  }
  // Near the read index a fast task may still ask the piece again.
  ctx.play = 58;
  task.speed = 30721;
  StrategyPeer asker("asker");
  req_parameter p;
  p.grab_allowed = true;
  EXPECT_TRUE(stm.duplicate_policy(&asker, &ctx, 60, p));
  EXPECT_EQ(3, p.max_requesters);
  EXPECT_EQ(3000, p.min_age_ms);
}

TEST_F(StmTest, MediaServersLeaveStartedPiecesToAGoodFirstPeer) {
  auto first = add_peer("first");
  first->status.peer_unchoked_us = true;
  StrategyPeer ms("ms");
  ms.super_node = true;
  ctx.large_unit = true;
  map.insert_piece(30, 262144, false);
  StrategyPeer holder("holder");
  int32_t bits = 1;
  int32_t subbits = 1;
  req_parameter one(4, 30, 0, 1000, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(1, map.alloc_subpieces(&holder, bits, subbits, one));
  req_parameter p;
  EXPECT_FALSE(stm.duplicate_policy(&ms, &ctx, 30, p));
  // An untouched piece is fine, and so is any piece when the first peer
  // cannot serve (it has not unchoked this side).
  map.insert_piece(31, 262144, false);
  EXPECT_TRUE(stm.duplicate_policy(&ms, &ctx, 31, p));
  first->status.peer_unchoked_us = false;
  EXPECT_TRUE(stm.duplicate_policy(&ms, &ctx, 30, p));
}

TEST_F(StmTest, SmallVideoWantsOnlyPiecesInsideTheBitfield) {
  task.type = 7;
  StrategyPeer peer; // holds nothing: a small-video task does not ask
  EXPECT_TRUE(stm.is_piece_wanted(&peer, &ctx, 99));
  EXPECT_FALSE(stm.is_piece_wanted(&peer, &ctx, 100));
  task.type = 2;
  EXPECT_FALSE(stm.is_piece_wanted(&peer, &ctx, 99));
}

// --- fast peer list ---

TEST_F(StmTest, FastPeerListReplacesItsSlowestOnTies) {
  StrategyPeer p10("10"), p40("40"), p20("20"), same("same"), slower("slower");
  p10.status.last_subpiece_time = 10;
  p40.status.last_subpiece_time = 40;
  p20.status.last_subpiece_time = 20;
  same.status.last_subpiece_time = 40;
  slower.status.last_subpiece_time = 41;
  CVmKeyReqStr list;
  for (StrategyPeer* p : {&p10, &p40, &p20})
    list.update_fast_peer(*p);
  EXPECT_TRUE(p40.fast_mark);
  list.update_fast_peer(slower);
  EXPECT_FALSE(slower.fast_mark);
  EXPECT_EQ(3u, list.size());
  list.update_fast_peer(same);
  EXPECT_FALSE(p40.fast_mark);
  EXPECT_TRUE(same.fast_mark);
  EXPECT_TRUE(list.is_fast_enough(p10));
  EXPECT_FALSE(list.is_fast_enough(p20));
  list.erase_fast_peer(p10);
  EXPECT_FALSE(p10.fast_mark);
  EXPECT_EQ(2u, list.size());
}

TEST_F(StmTest, KeyRequestFollowsTheWindowStart) {
  CVmKeyReqStr list;
  list.set_slide(7);
  list.set_key_request(7, 3, pool.peers);
  EXPECT_EQ(7u, list.key_index());
  list.set_slide(7);
  EXPECT_EQ(7u, list.key_index());
  list.set_slide(8);
  EXPECT_EQ(CVmKeyReqStr::kNoKey, list.key_index());
  // Beyond "fast_peer_max_slide" (24) nothing is recorded.
  list.set_slide(25);
  list.set_key_request(25, 1, pool.peers);
  EXPECT_EQ(CVmKeyReqStr::kNoKey, list.key_index());
}

} // namespace

namespace {

TEST_F(StmTest, AWindowPastTheLastPieceNeverAsksBeyondTheFile) {
  auto peer = add_peer("p", 400);
  for (uint32_t i = 100; i < 120; ++i)
    peer->pieces.insert(i); // claims more than the file has
  peer->fast = true;
  ctx.start = 98;
  for (int i = 0; i < 4; ++i)
    stm.allocate_requests(peer.get(), &ctx, 400, 0);
  EXPECT_EQ((std::vector<uint32_t>{98, 99}), peer->requested_pieces());
}

} // namespace
