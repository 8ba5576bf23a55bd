/*
 * Checks the live strategy's decisions and timed steps against a fake task, a fake peer pool and a
 * manual clock. Each test arranges peers and figures, calls one step directly or advances the
 * clock and calls build_download_peers, then compares the action strings the peers recorded and
 * the connects the pool collected. The need-more rate, the top lists, the figures source and the
 * configuration items belong to the process, so the base fixture resets them around each test. Two
 * derived fixtures add builders for ranked suppliers and for peers we already download from.
 */
#include "kernel/SingleThd/CVmStrategyLiveVmp.h"

#include <gtest/gtest.h>

#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/VmFakeLive_test.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/VmConfig.h"

namespace strategy_live_vmp_test {

using Actions = std::vector<std::string>;

// Members are built in declaration order and destroyed in reverse. The clock therefore stands
// before the strategy's timers exist, and the task and pool outlive the context that was handed
// their addresses.
class LiveVmpTest : public ::testing::Test {
protected:
  LiveVmpTest() {
    // Configuration items are cached for the process, and any live task can move the shared
    // need-more rate. Without this reset PlayRateSetsTheSharedNeedMoreRate could not count on
    // starting from 65536.
    CVmStrategyLiveVmp::reload_settings();
    CVmStrategyLiveVmp::top_suppliers().clear();
    CVmStrategyLiveVmp::top_consumers().clear();
    // The source returns the fixture's figures by value at each call, so a test can change a field
    // between two calls and the strategy sees it at the next read.
    CVmStrategyLiveVmp::set_figures_source([this] { return figures; });
    ctx.set_live_task(&task);
    ctx.set_peer_face(&pool);
    // 1050 is the read index that the tests build on: a peer holding chunk 1050 has something
    // needed, and buffered chunks are counted upward from it.
    ctx.init_live_info(1000, 100, 0, 240, 1050, 0);
    task.down_speed = 100000; // above the need-more rate unless a test lowers it
  }
  ~LiveVmpTest() override {
    // The installed lambda captures this fixture. Leaving it in place would let the next reader of
    // the figures call into a destroyed object.
    CVmStrategyLiveVmp::set_figures_source({});
    CVmStrategyLiveVmp::reload_settings();
  }

  // The peer has the abi chunk: it has something needed.
  static void needed(LivePeer& peer) { peer.whole_chunks = {1050}; }
  // abi := read index + n.
  void buffer(uint32_t n) {
    for (uint32_t c = 1050; c < 1050 + n; ++c) task.downloaded.insert(c);
    ctx.on_chunk_downloaded(1050);
  }
  // The pool and the caller share the peer, so a test can still read its actions after pool.peers
  // has been cleared.
  std::shared_ptr<LivePeer> add(const std::string& name, bool wanted = false) {
    auto peer = pool.add(name);
    if (wanted) needed(*peer);
    return peer;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 10'000'000};
  VM::ScopedClock m_scoped{m_clock};
  CVmStrategyLiveVmp::process_figures figures;
  FakeLiveTask task;
  FakeLivePeers pool;
  CVmLiveContext ctx;
  CVmStrategyLiveVmp vmp;
};

// Below 20 upload peers in the process the spare slots do not matter: 19 with -1 spare is served.
// From 20 on, 1 spare slot is still refused and 2 are enough. That last case also refreshes the
// peer's upload rate, which is the recorded "rate 9000".
TEST_F(LiveVmpTest, EvaluatePeerByUploadSlots) {
  struct Case {
    int32_t process_upload_peers, spare;
    int32_t expected;
    Actions actions;
  };
  const Case cases[] = {
      {19, -1, 0, {}}, {20, 1, -1, {}}, {20, -1, -1, {}}, {20, 2, 0, {"rate 9000"}},
  };
  for (const Case& c : cases) {
    figures.upload_peer_count = c.process_upload_peers;
    task.spare_slots = c.spare;
    LivePeer peer;
    EXPECT_EQ(c.expected, vmp.evaluate_peer(&peer, &ctx)) << c.process_upload_peers << "/" << c.spare;
    EXPECT_EQ(c.actions, peer.actions);
  }
}

TEST_F(LiveVmpTest, CheckIfDownload) {
  LivePeer wanted, useless;
  needed(wanted);
  EXPECT_EQ(0, vmp.check_if_download(&wanted, &ctx));
  EXPECT_EQ(-3, vmp.check_if_download(&useless, &ctx));
  task.more_peers = false;
  // The same wanted peer that got 0 above is used again, so -4 comes from the task's refusal and
  // not from the peer having nothing needed.
  EXPECT_EQ(-4, vmp.check_if_download(&wanted, &ctx));
  task.download_peers = 19;
  // more_peers is still false here, yet the answer is true: the strategy's own limit of 20
  // download peers decides, with 19 below it and 20 at it.
  EXPECT_TRUE(vmp.need_more_peers(&ctx));
  task.download_peers = 20;
  EXPECT_FALSE(vmp.need_more_peers(&ctx));
}

TEST_F(LiveVmpTest, PlayRateSetsTheSharedNeedMoreRate) {
  EXPECT_EQ(65536, CVmStrategyLiveVmp::need_more_rate());
  struct Case {
    int32_t play_rate, expected;
  };
  // The results fit play_rate * 1024 / 7 with a floor of 81920. 1400 gives 204800 and 560 gives
  // exactly 81920, while 559 would give about 81773 and is lifted to the floor, as is a negative
  // rate. 2000000000 would exceed 32 bits and is clamped to INT32_MAX.
  const Case cases[] = {{559, 81920}, {560, 81920}, {1400, 204800}, {-800, 81920}, {2000000000, INT32_MAX}};
  for (const Case& c : cases) {
    vmp.set_play_rate(c.play_rate);
    EXPECT_EQ(c.expected, CVmStrategyLiveVmp::need_more_rate()) << c.play_rate;
  }
  CVmStrategyLiveVmp other; // shared by every live task
  // The previous row left INT32_MAX behind, so reading 204800 shows that a second object
  // overwrites the value and that the last setter wins even with a lower rate.
  other.set_play_rate(1400);
  EXPECT_EQ(204800, CVmStrategyLiveVmp::need_more_rate());
}

TEST_F(LiveVmpTest, PeersToAddTable) {
  struct Case {
    const char* name;
    int32_t active, posted, candidates;
    uint32_t speed;
    int32_t expected;
  };
  // A speed of 100000 lies above the default need-more rate of 65536, and 1000 below it. Active
  // and posted links count together: a fast task gets 50 - 30 - 5 = 15, a slow one 100 - 30 - 5 =
  // 65. A gap of 5 is raised to min_new_links, 6, but a gap of 0 stays 0. Candidates matter by
  // being zero or not; 5 of them do not cap the 65.
  const Case cases[] = {
      {"fast task with many peers: the minimum", 70, 10, 5, 100000, 6},
      {"fast task below 50: the gap to 50", 30, 5, 5, 100000, 15},
      {"gap below the minimum gives the minimum", 40, 5, 5, 100000, 6},
      {"gap used up", 45, 5, 5, 100000, 0},
      {"slow task: up to the limit", 30, 5, 5, 1000, 65},
      {"no candidates", 30, 5, 0, 1000, 0},
      {"limit reached", 90, 10, 5, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.extra_active = c.active;
    pool.posted = c.posted;
    pool.candidates = c.candidates;
    task.down_speed = c.speed;
    EXPECT_EQ(c.expected, vmp.peers_to_add(&ctx));
  }
}

TEST_F(LiveVmpTest, AddPeersStopsAtSeventyOneAndAsksMediaServersWhenSlow) {
  pool.extra_active = 71;
  vmp.add_peers(&ctx);
  EXPECT_TRUE(pool.connects.empty());

  pool.extra_active = 30;
  pool.posted = 5;
  task.down_speed = 1000; // slow, no media server yet, abi = read index
  vmp.add_peers(&ctx);
  // The order counts: the media-server request, 6 connects of kind 7, goes out before the ordinary
  // one, whose size is 100 - 30 active - 5 posted = 65.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{6, 7}, {65, 0}};
  EXPECT_EQ(expected, pool.connects);
}

TEST_F(LiveVmpTest, InterestingPeersAreCountedEveryTwoSeconds) {
  auto a = add("a", true);
  add("b");
  pool.candidates = 0;
  vmp.build_download_peers(&ctx); // stopwatch at 0 s: not yet
  EXPECT_EQ(0, vmp.interest_peer_count());
  m_clock.advance(2000);
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(1, vmp.interest_peer_count());
  add("c", true);
  // Peer c is already in the pool, but 1000 + 999 ms leave the step 1 ms short of its period, so
  // the stored count stays at 1. The period runs from the last count, not from the first call.
  m_clock.advance(1000);
  vmp.build_download_peers(&ctx);
  m_clock.advance(999);
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(1, vmp.interest_peer_count());
  m_clock.advance(1);
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(2, vmp.interest_peer_count());
}

TEST_F(LiveVmpTest, MediaServerStepTable) {
  struct Case {
    const char* name;
    uint32_t ahead;
    int media_servers;
    int32_t other_active;
    CVmStrategyLiveVmp::process_figures figures;
    int32_t ms_control;
    size_t connects;
    int closed;
  };
  // The last two rows differ in these figures alone: with 5 chunks ahead and 2 media servers, both
  // servers stay when the figures are set, and one is closed when they are zero.
  CVmStrategyLiveVmp::process_figures big;
  big.available_max_uprate = 100000;
  big.download_rate_limit = 1048576;
  big.download_max_rate = 300000;
  // In these rows ms_control follows the buffered chunks alone: 1 chunk gives 1, 5 chunks give 10,
  // and 12 give 11. The other active peers and the process figures change how many servers are
  // closed, not this value.
  const Case cases[] = {
      {"about to stall: six media-server connects", 1, 0, 0, {}, 1, 1, 0},
      {"thin buffer without media servers: none asked (5 > 2)", 5, 0, 0, {}, 10, 0, 0},
      {"healthy buffer with many peers closes them all", 12, 3, 42, {}, 11, 0, 3},
      {"healthy buffer with few peers keeps one", 12, 3, 10, {}, 11, 0, 2},
      {"thin buffer with capacity keeps two", 5, 2, 0, big, 10, 0, 0},
      {"thin buffer without capacity keeps one", 5, 2, 0, {}, 10, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLiveTask fresh;
    fresh.down_speed = 100000;
    FakeLivePeers peers;
    // Without candidates no ordinary connects are posted, so the size of connects counts
    // media-server requests alone.
    peers.candidates = 0;
    peers.extra_active = c.other_active;
    CVmLiveContext context;
    context.set_live_task(&fresh);
    context.set_peer_face(&peers);
    context.init_live_info(1000, 100, 0, 240, 1050, 0);
    for (uint32_t k = 1050; k < 1050 + c.ahead; ++k) fresh.downloaded.insert(k);
    context.on_chunk_downloaded(1050);
    std::vector<std::shared_ptr<LivePeer>> servers;
    peers.add("ordinary");
    for (int i = 0; i < c.media_servers; ++i) {
      servers.push_back(peers.add("ms" + std::to_string(i)));
      servers.back()->super_node = true;
    }
    // The pool reports its media-server count separately from the super_node flag on each peer, so
    // the two must be set to agree.
    peers.super_nodes = c.media_servers;
    figures = c.figures;
    // The strategy must exist before the clock moves, because its timers start with it. After 6000
    // ms the media-server step is due while the 10-second maintenance is not, so the closings seen
    // below come from this step.
    CVmStrategyLiveVmp strategy;
    m_clock.advance(6000);
    strategy.build_download_peers(&context);
    EXPECT_EQ(c.ms_control, strategy.last_ms_control());
    EXPECT_EQ(c.connects, peers.connects.size());
    if (c.connects > 0) {
      EXPECT_EQ((std::pair<uint32_t, uint32_t>{6, 7}), peers.connects.front());
    }
    int closed = 0;
    for (const auto& s : servers)
      if (s->actions == Actions{"close 25", "reset link"}) ++closed;
    EXPECT_EQ(c.closed, closed);
    // Closing walks from the back of the list.
    if (c.closed > 0) {
      EXPECT_EQ((Actions{"close 25", "reset link"}), servers.back()->actions);
    }
  }
}

class LiveRankTest : public LiveVmpTest {
protected:
  // The supplier key is maximum upload minus maximum download. Just the upload side is set here,
  // so max_upload_rate serves as the key in the checks, and the distinct ip tells which peer a
  // record came from.
  std::shared_ptr<LivePeer> supplier(const std::string& name, uint32_t key, uint32_t ip) {
    auto peer = add(name);
    peer->has_address = true;
    peer->address.peer.public_ip = ip;
    peer->address.peer.tcp_port = 80;
    peer->address.peer.max_upload_rate = key;
    return peer;
  }
  static std::vector<uint32_t> supplier_keys() {
    std::vector<uint32_t> out;
    for (const peer_info& r : CVmStrategyLiveVmp::top_suppliers()) out.push_back(r.max_upload_rate);
    return out;
  }
};

TEST_F(LiveRankTest, TopSuppliersKeepTheBestKeys) {
  supplier("10", 10, 1);
  supplier("20", 20, 2);
  auto p30 = supplier("30", 30, 3);
  supplier("40", 40, 4);
  vmp.rank_peers(&ctx);
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40}), supplier_keys());
  EXPECT_EQ(1u, CVmStrategyLiveVmp::top_suppliers().begin()->link_type);
  EXPECT_EQ(1u, p30->address.peer.link_type); // the peer's own record: the report's mode

  // The list holds records, not peers: 20, 30 and 40 survive the emptied pool. With four places
  // taken, 25 enters and pushes out the lowest key, 10, while 5 lies below all that are kept and
  // stays out.
  pool.peers.clear();
  supplier("25", 25, 5);
  auto low = supplier("5", 5, 6);
  vmp.rank_peers(&ctx);
  EXPECT_EQ((std::vector<uint32_t>{20, 25, 30, 40}), supplier_keys());

  // A peer whose figures drop keeps its best entry; a passive peer never
  // enters; an equal key from another peer is not added.
  pool.peers.clear();
  pool.peers.push_back(p30);
  p30->address.peer.max_upload_rate = 15;
  auto passive = supplier("passive", 99, 7);
  passive->mode = IVmPeer::kModePassive;
  supplier("twin", 40, 8);
  vmp.rank_peers(&ctx);
  EXPECT_EQ((std::vector<uint32_t>{20, 25, 30, 40}), supplier_keys());
  for (const peer_info& r : CVmStrategyLiveVmp::top_suppliers())
    if (r.max_upload_rate == 40) {
      // The set compares keys alone, so the twin with key 40 counts as a duplicate and the first
      // record, from ip 4, must still be there.
      EXPECT_EQ(4u, r.public_ip);
    }
}

// Ranking reorders the pool's own list, by ascending marks, and later steps walk that list. Marks
// 1 and 3 put b and d in front; a and c tie at 5 and must keep the order they were added in.
TEST_F(LiveRankTest, ActivePeersAreSortedByMarksStably) {
  auto a = add("a");
  a->marks = 5;
  auto b = add("b");
  b->marks = 1;
  auto c = add("c");
  c->marks = 5;
  auto d = add("d");
  d->marks = 3;
  vmp.rank_peers(&ctx);
  std::string order;
  for (const auto& p : pool.peers) order += p->to_text();
  EXPECT_EQ("bdac", order);
}

TEST_F(LiveVmpTest, CancelNotInterestPeers) {
  struct Case {
    int32_t download_peers, interest_peers;
    Actions first, second;
  };
  // The number of interesting peers sets how many download peers must remain. The kept peer counts
  // too, so 25 means 26 in total. Nine downloads with a least of 8 allow one cancel, and the walk
  // takes the first useless peer; with 12 downloads both useless peers go.
  const Case cases[] = {
      {9, 25, {"cancel 15"}, {}}, // least 8: one cancel brings u to 8
      {9, 19, {}, {}},            // 20 interesting (19 + kept): least 10, u below it
      {12, 0, {"cancel 15"}, {"cancel 15"}},
  };
  for (const Case& c : cases) {
    pool.peers.clear();
    auto first = add("first");
    first->status.peer_unchoked_us = true;
    auto kept = add("kept", true);
    kept->status.peer_unchoked_us = true;
    auto second = add("second");
    second->status.peer_unchoked_us = true;
    task.download_peers = c.download_peers;
    CVmStrategyLiveVmp strategy;
    // Count the interesting peers through the 2-second step.
    for (int i = 0; i < c.interest_peers; ++i) add("w" + std::to_string(i), true)->status.peer_unchoked_us = false;
    m_clock.advance(2000);
    // The cancel step uses the stored count, so counting has to come first. The count is itself
    // timed, hence a new strategy in each row and the 2000 ms advance before this call.
    strategy.count_interest_peers(&ctx);
    strategy.cancel_not_interest_peers(&ctx);
    EXPECT_EQ(c.first, first->actions) << c.download_peers << "/" << c.interest_peers;
    EXPECT_EQ(c.second, second->actions);
    EXPECT_TRUE(kept->actions.empty());
  }
}

TEST_F(LiveVmpTest, CloseBadPeers) {
  // 61 active peers: quota 3. Handshakes 60001 ms old are bad, 60000 not.
  const int64_t now = now_ms();
  std::vector<std::shared_ptr<LivePeer>> bad;
  // Each of the four peers built first differs from a bad one in a single respect: an age of
  // exactly 60000 ms, being a media server, flag_b unset, or flag_a set. The last three are 90000
  // ms old, so age cannot be what spares them.
  auto at_limit = add("limit");
  at_limit->status.flag_b = true;
  at_limit->status.handshake_time = now - 60000;
  auto media = add("ms");
  media->super_node = true;
  media->status.flag_b = true;
  media->status.handshake_time = now - 90000;
  auto no_handshake = add("nohs");
  no_handshake->status.handshake_time = now - 90000;
  auto uploading = add("up");
  uploading->status.flag_b = true;
  uploading->status.flag_a = true;
  uploading->status.handshake_time = now - 90000;
  for (int i = 0; i < 4; ++i) {
    bad.push_back(add("bad" + std::to_string(i)));
    bad.back()->status.flag_b = true;
    bad.back()->status.handshake_time = now - 60001;
  }
  // The active count is the real peers plus extra_active: 8 peers here and 53 extra make 61, the
  // lowest count at which bad peers are closed.
  pool.extra_active = 61 - static_cast<int32_t>(pool.peers.size());
  vmp.close_bad_peers(&ctx);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Actions{"close 23"}, bad[i]->actions) << i;
    EXPECT_EQ(3, bad[i]->error);
  }
  EXPECT_TRUE(bad[3]->actions.empty()); // quota used up
  EXPECT_TRUE(at_limit->actions.empty());
  EXPECT_TRUE(media->actions.empty());
  EXPECT_TRUE(no_handshake->actions.empty());
  EXPECT_TRUE(uploading->actions.empty());

  pool.extra_active -= 1; // 60 active: nothing closed
  for (auto& p : bad) p->actions.clear();
  vmp.close_bad_peers(&ctx);
  EXPECT_TRUE(bad[0]->actions.empty());
}

TEST_F(LiveVmpTest, BuildUploadPeer) {
  const int64_t now = now_ms();
  // Item 108 on: only the first active peer is looked at.
  auto idle = add("idle");
  auto uploader = add("uploader");
  uploader->status.flag_a = true;
  // The first active peer is not uploading, so nothing happens, and the uploader behind it is not
  // reached although it would qualify.
  task.spare_slots = 8;
  task.upload_peers = 6;
  vmp.build_upload_peer(&ctx);
  EXPECT_TRUE(idle->actions.empty());
  EXPECT_TRUE(uploader->actions.empty());

  config_set_int(108, 0);
  // Changing the item is not enough, since the strategy keeps the value it read earlier.
  CVmStrategyLiveVmp::reload_settings();
  pool.peers.clear();
  std::vector<std::shared_ptr<LivePeer>> up;
  for (int i = 0; i < 10; ++i) {
    up.push_back(add("u" + std::to_string(i)));
    up.back()->status.flag_a = true;
    up.back()->status.choke_sending_time = now - 30000;
  }
  vmp.build_upload_peer(&ctx); // 8 spare, 6 upload peers: 8 refreshed, then stop
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(i < 8 ? Actions{"rate 9000"} : Actions{}, up[i]->actions) << i;

  // Few spare slots, slow uploads: choked once idle for more than 20000 ms.
  for (auto& p : up) p->actions.clear();
  // With 8 spare slots an idle time of 30000 ms was tolerated; with 3 it is not. The limit is
  // exclusive: 20000 ms still gets a rate refresh, 20001 ms gets the choke.
  task.spare_slots = 3;
  up[0]->status.choke_sending_time = now - 20000;
  up[1]->status.choke_sending_time = now - 20001;
  vmp.build_upload_peer(&ctx);
  EXPECT_EQ(Actions{"rate 9000"}, up[0]->actions);
  EXPECT_EQ(Actions{"choke"}, up[1]->actions);
  // The item outlives the test, so it is set back here; the fixture's destructor then re-reads the
  // settings and picks it up.
  config_set_int(108, 1);
}

class LiveDownloadPeersTest : public LiveVmpTest {
protected:
  // These peers upload to us quickly and have something needed, so a test spoils just the ones it
  // wants dropped. The ids must be distinct because the 16th peer, where the cancel walk stops, is
  // recognised by its id.
  std::vector<std::shared_ptr<LivePeer>> downloads(int n) {
    std::vector<std::shared_ptr<LivePeer>> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(add("d" + std::to_string(i), true));
      out.back()->status.peer_unchoked_us = true;
      out.back()->set_id(static_cast<uint8_t>(i + 1));
      out.back()->rate = 100000;
    }
    return out;
  }
};

TEST_F(LiveDownloadPeersTest, FifteenReservedNothingAfterThem) {
  auto all = downloads(15);
  task.download_peers = 15;
  vmp.build_good_download_peer(&ctx);
  for (auto& p : all) EXPECT_TRUE(p->actions.empty());
}

// The walk goes from the back of the list to the 16th peer, which is excluded. Both all[16] and
// all[15] are made equally slow, so position alone explains why one is cancelled and the other
// kept.
TEST_F(LiveDownloadPeersTest, SlowPeerAfterTheReserveIsDropped) {
  const int64_t now = now_ms();
  auto all = downloads(17);
  task.download_peers = 17;
  auto make_slow = [&](LivePeer& p, uint32_t max_rate) {
    p.rate = 1000;
    p.max_rate = max_rate;
    p.sent_requests = 3;
    p.status.last_subpiece_time = 3000;
    p.status.choke_time = now - 20001;
  };
  make_slow(*all[16], 5000);
  make_slow(*all[15], 5000); // the 16th marks the stop
  vmp.build_good_download_peer(&ctx);
  EXPECT_EQ(Actions{"cancel 5"}, all[16]->actions);
  EXPECT_TRUE(all[15]->actions.empty());

  // Many active peers and a tiny maximum rate: closed instead.
  all[16]->actions.clear();
  make_slow(*all[16], 900);
  // 17 real peers plus 19 extra make 36 active, just above the limit of 35, so the link is closed.
  // With one fewer the same peer loses its download but keeps its link.
  pool.extra_active = 36 - 17;
  vmp.build_good_download_peer(&ctx);
  EXPECT_EQ(Actions{"close 5"}, all[16]->actions);
  all[16]->actions.clear();
  pool.extra_active = 35 - 17;
  vmp.build_good_download_peer(&ctx);
  EXPECT_EQ(Actions{"cancel 5"}, all[16]->actions);

  // Unchoked too recently: kept.
  all[16]->actions.clear();
  all[16]->status.choke_time = now - 19999;
  vmp.build_good_download_peer(&ctx);
  EXPECT_TRUE(all[16]->actions.empty());
}

TEST_F(LiveDownloadPeersTest, BackwardWalkStopsAtTheFirstFastPeer) {
  const int64_t now = now_ms();
  auto all = downloads(19);
  task.download_peers = 19;
  // Peers 16 and 18 are equally slow with a fast one between them. Going backward, 18 is cancelled
  // and 17 ends the walk, so 16 survives.
  for (int i : {16, 18}) {
    all[i]->rate = 1000;
    all[i]->sent_requests = 3;
    all[i]->status.last_subpiece_time = 3000;
    all[i]->status.choke_time = now - 30000;
  }
  vmp.build_good_download_peer(&ctx); // 18 slow, 17 fast: stop there
  EXPECT_EQ(Actions{"cancel 5"}, all[18]->actions);
  EXPECT_TRUE(all[16]->actions.empty());
}

// The third peer does not upload to us, so the first 15 are not an unbroken reserve. No stop mark
// is chosen then, and without one no slow peer is cancelled, however low the rates.
TEST_F(LiveDownloadPeersTest, ReserveBrokenEarlyMeansNoCancel) {
  auto all = downloads(20);
  all[2]->status.peer_unchoked_us = false;
  for (auto& p : all) p->rate = 10;
  task.download_peers = 19;
  vmp.build_good_download_peer(&ctx);
  for (int i = 3; i < 20; ++i) EXPECT_TRUE(all[i]->actions.empty()) << i;
}

TEST_F(LiveDownloadPeersTest, HopePullsPeersIn) {
  const int64_t now = now_ms();
  task.download_peers = 12; // hope 6
  auto waited = add("waited", true);
  waited->status.unchoke_waited = true;
  auto bitfielded = add("bitfielded", true);
  bitfielded->status.bitfield_received = true;
  auto refused_recent = add("recent", true);
  refused_recent->status.sent_not_interested = true;
  // A peer we turned down is asked again once 100000 ms have passed: 99999 is one short, and the
  // next peer sits exactly on the limit.
  refused_recent->status.further_value = now - 99999;
  auto refused_old = add("old", true);
  refused_old->status.sent_not_interested = true;
  refused_old->status.further_value = now - 100000;
  auto refused_err = add("err", true);
  refused_err->status.sent_not_interested = true;
  // Its refusal is brand new, so age would rule it out; error 14 by itself lets it be asked again
  // at once.
  refused_err->status.further_value = now;
  refused_err->error = 14;
  auto media = add("ms", true);
  media->super_node = true;
  media->status.unchoke_waited = true;
  auto useless = add("useless");
  useless->status.unchoke_waited = true;
  std::vector<std::shared_ptr<LivePeer>> more;
  for (int i = 0; i < 4; ++i) {
    more.push_back(add("more" + std::to_string(i), true));
    more.back()->status.unchoke_waited = true;
  }
  vmp.build_good_download_peer(&ctx);
  EXPECT_EQ(Actions{"unchoke"}, waited->actions);
  EXPECT_EQ(Actions{"interest"}, bitfielded->actions);
  EXPECT_TRUE(refused_recent->actions.empty());
  EXPECT_EQ(Actions{"interest"}, refused_old->actions);
  EXPECT_EQ(Actions{"interest"}, refused_err->actions);
  EXPECT_TRUE(media->actions.empty());
  EXPECT_TRUE(useless->actions.empty());
  // Four pulled so far; two more reach the hope of 6.
  EXPECT_EQ(Actions{"unchoke"}, more[0]->actions);
  EXPECT_EQ(Actions{"unchoke"}, more[1]->actions);
  EXPECT_TRUE(more[2]->actions.empty());

  for (auto& p : pool.peers) static_cast<LivePeer*>(p.get())->actions.clear();
  // The waited peer is as eligible as before, but with 15 download peers the hope is zero and
  // nobody is pulled in.
  task.download_peers = 15;
  vmp.build_good_download_peer(&ctx);
  EXPECT_TRUE(waited->actions.empty());
}

// The rate refresh stands for the whole maintenance pass. It is absent at 9999 ms and present at
// 10000, and the repeated call at the same moment adds nothing because the timer has restarted.
// The uploader is the sole real peer, so it is found even when just the first active peer is
// looked at.
TEST_F(LiveVmpTest, MaintenanceRunsEveryTenSeconds) {
  auto uploader = add("uploader");
  uploader->status.flag_a = true;
  pool.candidates = 0;
  m_clock.advance(9999);
  vmp.build_download_peers(&ctx);
  EXPECT_TRUE(uploader->actions.empty());
  m_clock.advance(1);
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(Actions{"rate 9000"}, uploader->actions); // build_upload_peer ran
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(1u, uploader->actions.size());
}

} // namespace strategy_live_vmp_test
