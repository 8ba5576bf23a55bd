#include "kernel/SingleThd/CVmStrategyVmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/VmStrategyFakes_test.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace strategy_vmp_test {

constexpr int64_t kStart = 10'000'000;

class VmpTest : public ::testing::Test {
protected:
  void SetUp() override { CVmStrategyVmp::reload_settings(); }
  void TearDown() override {
    CVmStrategyVmp::suppliers().clear();
    CVmStrategyVmp::consumers().clear();
    CVmStrategyVmp::reload_settings();
  }

  // A peer that connected long ago, has unchoked this side and delivers.
  std::shared_ptr<StrategyPeer> add_peer(const std::string& name) {
    auto peer = pool.add(name);
    peer->status.flag_b = true;
    peer->status.handshake_time = kStart - 100000;
    return peer;
  }

  ScopedTempHome home;
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, kStart};
  VM::ScopedClock scoped{clock};
  StrategyPool pool;
  StrategyTask task;
  StrategyContext ctx{pool, task};
  CVmStrategyVmp vmp;
};

// --- admission and download decision ---

TEST_F(VmpTest, AdmissionKeepsTheLastUploadSlotForPeersWithLittleOfTheTask) {
  struct Case {
    int32_t spare;
    uint64_t completion;
    int32_t result;
  };
  const Case cases[] = {
      {-1, 0, -1},  // the task may not upload
      {0, 0, -1},   // no spare slot
      {1, 40, 0},   // the last slot, at the limit
      {1, 41, -1},  // the last slot, above the limit
      {2, 1000, 0}, // slots to spare
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spare * 10000 + static_cast<int>(c.completion));
    StrategyPeer peer;
    peer.status.remote_completion = c.completion;
    task.spare_upload = c.spare;
    EXPECT_EQ(c.result, vmp.evaluate_peer(&peer, &ctx));
    // Only an accepted peer has its upload rate set (the dispatcher's start
    // value while no dispatcher is registered).
    EXPECT_EQ(c.result == 0 ? 1u : 0u, peer.upload_rates.size());
  }
}

TEST_F(VmpTest, DownloadDecisionByTaskAndPeer) {
  struct Case {
    const char* name;
    bool upload_only;
    int32_t metafile_state;
    uint32_t progress;
    uint32_t interest;
    bool media_server;
    uint32_t speed;
    int32_t unchoked;
    int32_t result;
  };
  const Case cases[] = {
      {"upload only, media server too", true, 1, 0, 1, true, 0, 0, -4},
      {"complete task", false, 1, 1000, 1, false, 0, 0, -2},
      {"nothing wanted of the peer", false, 1, 500, IContext::kNoInterest, false, 0, 0, -3},
      {"metafile not settled: a complete task still uses a media server", false, 0, 1000, IContext::kNoInterest,
       true, 0, 0, 0},
      {"media server while the task is at the sufficient rate", false, -1, 0, 1, true, 102400, 99, 0},
      {"media server while the task is faster", false, -1, 0, 1, true, 102401, 0, -1},
      {"ordinary peer while more peers are wanted", false, -1, 0, 1, false, 200000, 17, 0},
      {"ordinary peer with enough download peers", false, -1, 0, 1, false, 200000, 18, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyPeer peer;
    peer.super_node = c.media_server;
    task.upload_only = c.upload_only;
    task.small_file_0 = c.metafile_state;
    task.progress = c.progress;
    task.speed = c.speed;
    task.unchoked = c.unchoked;
    ctx.interest[&peer] = c.interest;
    EXPECT_EQ(c.result, vmp.check_if_download(&peer, &ctx));
    ctx.interest.erase(&peer);
  }
}

// --- rate targets ---

TEST_F(VmpTest, PlayRateScalesBothTargetsAndPlayStatusNeverLowersThem) {
  struct Case {
    int32_t rate;
    int32_t need;
    int32_t sufficient;
  };
  const Case cases[] = {
      {0, 115200, 172800},    // as 720: r = 90
      {720, 115200, 172800},
      {552, 81920, 122880},   // r = 69: unscaled
      {560, 89600, 134400},   // r = 70: scaled by 70/64
      {4000, 640000, 960000}, // r = 500
      {2000000000, INT32_MAX, INT32_MAX}, // a huge rate caps, never wraps negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(0, vmp.set_play_rate(c.rate));
    EXPECT_EQ(c.need, CVmStrategyVmp::need_rate());
    EXPECT_EQ(c.sufficient, CVmStrategyVmp::sufficient_rate());
  }
  vmp.set_play_rate(720);
  vmp.set_play_status(1);
  EXPECT_EQ(115200, CVmStrategyVmp::need_rate());
  EXPECT_EQ(172800, CVmStrategyVmp::sufficient_rate());
  vmp.set_play_status(0);
  EXPECT_EQ(81920, CVmStrategyVmp::need_rate());
  EXPECT_EQ(102400, CVmStrategyVmp::sufficient_rate());
  CVmStrategyVmp::set_need_rate(1000);
  vmp.set_play_status(1);
  EXPECT_EQ(81920, CVmStrategyVmp::need_rate());
  EXPECT_EQ(122880, CVmStrategyVmp::sufficient_rate());
}

TEST_F(VmpTest, RatesAreSharedByEveryOnDemandStrategy) {
  CVmStrategyVmp other;
  other.set_play_rate(720);
  EXPECT_EQ(115200, vmp.need_rate());
}

TEST_F(VmpTest, DownloadPeerCountByUsableRate) {
  const std::pair<int64_t, int32_t> cases[] = {{0, 15},      {30720, 15},  {30721, 18},  {143360, 18},
                                               {143361, 20}, {225280, 20}, {307200, 25}, {409600, 32},
                                               {573440, 38}, {573441, 43}};
  for (const auto& [rate, count] : cases) EXPECT_EQ(count, CVmStrategyVmp::count_for_max_rate(rate)) << rate;
}

TEST_F(VmpTest, DynamicMaximumShortCutsCacheAndFloors) {
  ctx.start = 100;
  // Buffer not short and faster than the need rate: 18 without the cache.
  task.speed = 90000;
  EXPECT_EQ(18, vmp.dynamic_max_download_peer_count(&ctx));
  // Piece cache full: cap 0, max rate 0, count 15 (no +5 since cap is 0).
  task.speed = 1000;
  task.down_token = 0;
  EXPECT_EQ(15, vmp.dynamic_max_download_peer_count(&ctx));
  // Within 5 s the cached value stands even though the token is back.
  task.down_token = 1048576;
  clock.advance(4999);
  EXPECT_EQ(15, vmp.dynamic_max_download_peer_count(&ctx));
  clock.advance(1);
  const int32_t slow = vmp.dynamic_max_download_peer_count(&ctx);
  EXPECT_GE(slow, 18 + 5); // slow task with a usable cap gets five more
  // Near the start of the file the count is at least 26.
  ctx.start = 4;
  task.down_token = 0;
  clock.advance(5000);
  EXPECT_EQ(26, vmp.dynamic_max_download_peer_count(&ctx));
  task.unchoked = 25;
  EXPECT_TRUE(vmp.need_more_peers(&ctx));
  task.unchoked = 26;
  EXPECT_FALSE(vmp.need_more_peers(&ctx));
}

// --- review ---

TEST_F(VmpTest, NotInterestedPeersAreClosedUntilTheLastUnchokingPeer) {
  // From the end of the list: c is examined and closed, b has unchoked this
  // side and ends the walk, so a is never looked at.
  auto a = add_peer("a");
  auto b = add_peer("b");
  auto c = add_peer("c");
  auto young = add_peer("young");
  for (auto& p : {a, c, young}) {
    p->status.bitfield_received = true;
    ctx.interest[p.get()] = IContext::kNoInterest;
  }
  b->status.peer_unchoked_us = true;
  young->status.handshake_time = kStart - 30000; // exactly 30 s: kept
  EXPECT_EQ(1, vmp.close_not_interested_peers(&ctx, &pool, &task));
  EXPECT_EQ(std::vector<int32_t>{29}, c->close_reasons);
  EXPECT_TRUE(young->close_reasons.empty());
  EXPECT_TRUE(a->close_reasons.empty());
  EXPECT_EQ(0, a->status_calls);
}

TEST_F(VmpTest, SurplusCloseCount) {
  struct Case {
    int active;
    uint32_t limit;
    int32_t count;
  };
  const Case cases[] = {{100, 100, 10}, {101, 100, 0}, {95, 100, 5}, {80, 100, 0}};
  config_set_int(20, 0);
  for (const Case& c : cases) {
    pool.peers.clear();
    for (int i = 0; i < c.active; ++i) pool.add("p");
    pool.limit = c.limit;
    EXPECT_EQ(c.count, vmp.surplus_close_count(&pool, &task)) << c.active;
  }
}

TEST_F(VmpTest, SurplusPeersAreIdleOldPeersFromTheEnd) {
  config_set_int(20, 0);
  pool.limit = 71;
  // 71 active, limit 71: close count 71 - 63 = 8; only idle old peers count.
  for (int i = 0; i < 69; ++i) add_peer("busy")->status.flag_a = true;
  auto fresh = add_peer("fresh");
  fresh->status.handshake_time = kStart - 60000; // 60 s exactly: not idle
  auto idle = add_peer("idle");
  EXPECT_EQ(1, vmp.close_surplus_peers(&pool, &task));
  EXPECT_EQ(std::vector<int32_t>{23}, idle->close_reasons);
  EXPECT_TRUE(fresh->close_reasons.empty());
  // With 70 peers nothing is closed.
  pool.peers.pop_back();
  EXPECT_EQ(0, vmp.close_surplus_peers(&pool, &task));
}

TEST_F(VmpTest, GoodPeerListsKeepTheBestFigurePerPeerAndTheirLimit) {
  auto make = [&](const std::string& name, uint32_t ip, uint32_t max_up, uint32_t max_down) {
    auto p = add_peer(name);
    VP_PEER_LINK_NODE node;
    node.peer.public_ip = ip;
    node.peer.tcp_port = 80;
    node.peer.max_upload_rate = max_up;
    node.peer.max_download_rate = max_down;
    p->check_prefile(node);
    p->link = IVmPeer::kLinkReliableUdp;
    return p;
  };
  auto strong = make("strong", 1, 20, 4); // key 16
  auto weak = make("weak", 2, 10, 2);     // key 8
  auto passive = make("passive", 3, 900, 0);
  passive->mode = IVmPeer::kModePassive; // not recorded
  passive->marks = 9;
  strong->marks = 5;
  weak->marks = 1;
  vmp.record_good_peers(&ctx, &pool);
  ASSERT_EQ(2u, CVmStrategyVmp::suppliers().size());
  EXPECT_EQ(2u, CVmStrategyVmp::suppliers().begin()->public_ip); // weak first
  EXPECT_EQ(3u, CVmStrategyVmp::suppliers().begin()->link_type);
  EXPECT_EQ(3u, weak->get_address()->peer.link_type); // the peer's own record
  EXPECT_EQ(0u, passive->get_address()->peer.link_type);
  // The context gets both lists greatest first.
  ASSERT_EQ(2u, ctx.exchange_1.size());
  EXPECT_EQ(1u, ctx.exchange_1.front().public_ip);
  EXPECT_EQ(1u, ctx.exchange_2.size()); // equal consumer figures count as one record
  // The list is sorted by marks: best (lowest) first.
  EXPECT_EQ("weak", static_cast<StrategyPeer&>(*pool.peers.front()).name);
  EXPECT_EQ(1, strong->marks_computed);

  // A later, lower figure of the same peer leaves the stored record.
  strong->address.peer.max_upload_rate = 5;
  vmp.record_good_peers(&ctx, &pool);
  EXPECT_EQ(20u, CVmStrategyVmp::suppliers().rbegin()->max_upload_rate);

  // With item 18 = 4 a fifth peer with a better figure removes the weakest.
  pool.peers.clear();
  make("c", 4, 30, 0);
  make("d", 5, 40, 0);
  make("e", 6, 50, 0);
  vmp.record_good_peers(&ctx, &pool);
  ASSERT_EQ(4u, CVmStrategyVmp::suppliers().size());
  EXPECT_EQ(1u, CVmStrategyVmp::suppliers().begin()->public_ip); // weak (2) gone, strong (1) is now weakest
}

TEST_F(VmpTest, UploadReviewLooksAtTheFirstPeerOnlyByDefault) {
  auto first = add_peer("first");
  auto second = add_peer("second");
  for (auto& p : {first, second}) {
    p->status.flag_a = true;
    p->status.choke_sending_time = kStart - 30000;
    p->up_speed = 10; // slow
  }
  task.spare_upload = 3; // below 7
  task.uploading = 2;
  vmp.review_upload_peers(&pool, &task);
  EXPECT_TRUE(first->got_command(1, 0)); // choked
  EXPECT_TRUE(second->commands.empty());
  // A peer that uploads fast enough is re-rated instead.
  first->commands.clear();
  first->up_speed = 1000;
  vmp.review_upload_peers(&pool, &task);
  EXPECT_TRUE(first->commands.empty());
  EXPECT_EQ(1u, first->upload_rates.size());
}

TEST_F(VmpTest, ReviewRunsAtMostOnceInTenSeconds) {
  auto peer = add_peer("p");
  task.small_file_1 = 1;
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(0, peer->marks_computed);
  clock.advance(10000);
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(1, peer->marks_computed);
  clock.advance(9999);
  vmp.build_download_peers(&ctx);
  EXPECT_EQ(1, peer->marks_computed);
  task.state = 1283;
  EXPECT_EQ(-1, vmp.build_download_peers(&ctx));
}

// --- good download peers ---

TEST_F(VmpTest, ReserveOfGoodPeers) {
  ctx.start = 100;
  task.speed = 90000; // faster than the need rate: maximum 18
  EXPECT_EQ(13, vmp.get_reserve_good_peer_count(&ctx));
  CVmStrategyVmp::set_need_rate(100000);
  ctx.buffer_short = true;
  task.down_token = 0; // count 15 +0, cached afresh
  EXPECT_EQ(15 - 1 - 4 - 5, vmp.get_reserve_good_peer_count(&ctx));
}

TEST_F(VmpTest, SlowPeersAreCancelledByTypeFromTheWorstEnd) {
  ctx.start = 100;
  task.speed = 1000; // slow task
  task.down_token = 0; // maximum 15, reserve 15 - 1 - 4 - 5 = 5
  task.unchoked = 12;  // quota 7, keep false
  struct Case {
    const char* name;
    int32_t type;
    uint32_t rate;
    int64_t subpiece_ms;
    uint64_t uploaded;
    std::vector<std::pair<int32_t, int32_t>> commands;
    std::vector<int32_t> closes;
  };
  const std::vector<Case> cases = {
      {"type 1: no request for long", 1, 0, 6000, 0, {{3, 14}}, {}},
      {"type 2 with little upload: closed", 2, 0, 6000, 131071, {}, {24}},
      {"type 2 with upload: cancelled", 2, 0, 6000, 131072, {{3, 5}}, {}},
      {"type 3", 3, 0, 6000, 0, {{3, 15}}, {}},
      {"type 4", 4, 0, 6000, 0, {{3, 5}}, {}},
      {"type 7 at the limits", 7, 1400, 8000, 0, {{3, 5}}, {}},
      {"type 7 one byte faster", 7, 1401, 8000, 0, {}, {}},
      {"type 7 quick sub-piece", 7, 0, 7999, 0, {}, {}},
      {"type 5", 5, 0, 6000, 0, {}, {}},
      {"sub-piece exactly 5000 ms: not slow", 3, 0, 5000, 0, {}, {}},
      {"rate 4096: not slow", 3, 4096, 6000, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.peers.clear();
    auto p = add_peer("p");
    p->status.peer_unchoked_us = true;
    p->status.choke_time = kStart - 40000;
    p->status.last_subpiece_time = c.subpiece_ms;
    p->status.uploaded_bytes = c.uploaded;
    p->peer_type = c.type;
    p->rate = c.rate;
    vmp.build_good_download_peers(&ctx, &pool, &task);
    std::vector<std::pair<int32_t, int32_t>> cancels;
    for (const auto& cmd : p->commands) {
      if (cmd.first == 3) cancels.push_back(cmd);
    }
    EXPECT_EQ(c.commands, cancels);
    EXPECT_EQ(c.closes, p->close_reasons);
  }
}

TEST_F(VmpTest, SlowPeerWalkStopsAtAGoodUnchokingPeerAndSparesMediaServers) {
  ctx.start = 100;
  task.down_token = 0;
  task.unchoked = 12;
  auto behind = add_peer("behind"); // slow but behind the good one
  auto good = add_peer("good");
  auto media = add_peer("media");
  for (auto& p : {behind, good, media}) {
    p->status.peer_unchoked_us = true;
    p->status.last_subpiece_time = 9000;
    p->peer_type = 3;
  }
  good->rate = 100000;
  media->super_node = true;
  vmp.build_good_download_peers(&ctx, &pool, &task);
  EXPECT_FALSE(media->got_command(3, 15));
  EXPECT_FALSE(behind->got_command(3, 15));
}

// The line that stops the walk at a good peer is a discard line: it names
// the peer, its rate, the task rate and its last sub-piece time.
TEST_F(VmpTest, TheSlowPeerWalksStopLineNamesTheGoodPeer) {
  config_set_int(206 + 7, 1);
  ASSERT_EQ(0, CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual));
  ctx.start = 100;
  task.down_token = 0;
  task.unchoked = 12;
  auto good = add_peer("good");
  good->status.peer_unchoked_us = true;
  good->status.last_subpiece_time = 9000;
  good->peer_type = 3;
  good->rate = 100000;
  testing::internal::CaptureStdout();
  vmp.build_good_download_peers(&ctx, &pool, &task);
  const std::string out = testing::internal::GetCapturedStdout();
  CVmConditionDump::destroy_instance();
  config_set_int(206 + 7, 0);
  EXPECT_NE(out.find("[build good download peer][cancel slow peer][discard peer]no peer to discard "
                     "as find good "
                     "rate|peer=" +
                     good->to_log_string() + "|rate=100000|"),
            std::string::npos)
      << out;
}

TEST_F(VmpTest, MorePeersArePulledInUntilTheWantedCount) {
  ctx.start = 100;
  task.speed = 90000; // maximum 18
  task.unchoked = 16; // c = 2
  auto merely = add_peer("merely counted"); // nothing to do with it
  merely->status.sent_interested = true;
  merely->status.bitfield_received = true;
  auto waited = add_peer("waited");
  waited->status.unchoke_waited = true;
  auto not_interest = add_peer("not interest");
  not_interest->status.sent_not_interested = true;
  not_interest->error = 14;
  auto bitfield = add_peer("bitfield");
  bitfield->status.bitfield_received = true;
  vmp.build_good_download_peers(&ctx, &pool, &task);
  EXPECT_EQ(1, waited->unchokes);
  EXPECT_TRUE(not_interest->got_command(4, 0));
  EXPECT_TRUE(bitfield->commands.empty()); // c reached
  EXPECT_TRUE(merely->commands.empty());
}

// A peer told "not interested" that is not yet due for interest again, but
// whose unchoke we wait for, is treated as unchoked.
TEST_F(VmpTest, ANotInterestedPeerNotYetDueButUnchokeWaitedIsTreatedAsUnchoked) {
  ctx.start = 100;
  task.speed = 90000; // maximum 18
  task.unchoked = 16; // c = 2
  auto peer = add_peer("not interest, waited");
  peer->status.sent_not_interested = true;
  peer->status.unchoke_waited = true;
  peer->status.further_value = kStart; // told just now
  vmp.build_good_download_peers(&ctx, &pool, &task);
  EXPECT_EQ(1, peer->unchokes);
  EXPECT_FALSE(peer->got_command(4, 0));
}

// A peer we told we are not interested hears our interest again only after
// its own errors 13 or 14, or once 100 s have passed since we told it; what
// it announced meanwhile does not bring it back sooner.
TEST_F(VmpTest, NotInterestedPeersAreAskedAgainAfterAHundredSeconds) {
  struct Case {
    const char* name;
    int64_t age_ms;
    int32_t error;
    bool asked;
  };
  const Case cases[] = {
      {"told 100000 ms ago", 100000, 0, false},
      {"told 100001 ms ago", 100001, 0, true},
      {"error 13", 0, 13, true},
      {"error 14", 0, 14, true},
      {"another error", 0, 12, false},
  };
  ctx.start = 100;
  task.speed = 90000; // maximum 18
  task.unchoked = 16; // c = 2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.peers.clear();
    auto peer = add_peer("not interest");
    peer->status.sent_not_interested = true;
    peer->status.further_value = kStart - c.age_ms;
    peer->error = c.error;
    vmp.build_good_download_peers(&ctx, &pool, &task);
    EXPECT_EQ(c.asked, peer->got_command(4, 0));
  }
}

TEST_F(VmpTest, UnchokeWaitedPeersAreCancelledWhenEnoughDownload) {
  ctx.start = 100;
  task.speed = 90000;
  task.unchoked = 18; // c = 0
  auto waited = add_peer("waited");
  waited->status.unchoke_waited = true;
  waited->status.further_value = kStart - 20000; // exactly the limit
  auto older = add_peer("older");
  older->status.unchoke_waited = true;
  older->status.further_value = kStart - 20001;
  vmp.build_good_download_peers(&ctx, &pool, &task);
  EXPECT_TRUE(waited->commands.empty());
  EXPECT_TRUE(older->got_command(3, 14));
}

// --- media servers ---

TEST_F(VmpTest, NearThePlayPositionMediaServersAreAddedOrRaised) {
  ctx.status = 1;
  task.speed = 1000;
  task.peer_rate = 1000;
  clock.advance(11000);
  vmp.build_super_node(&ctx, &pool, &task);
  ASSERT_EQ(1u, pool.posts.size());
  EXPECT_EQ(std::make_pair(4u, 1u), pool.posts[0]);

  auto slow_ms = add_peer("slow ms");
  auto fast_ms = add_peer("fast ms");
  slow_ms->super_node = fast_ms->super_node = true;
  slow_ms->rate = 1000;
  fast_ms->rate = 2000;
  pool.posts.clear();
  clock.advance(10999); // gated
  vmp.build_super_node(&ctx, &pool, &task);
  EXPECT_EQ(0u, fast_ms->token_rate);
  clock.advance(1);
  vmp.build_super_node(&ctx, &pool, &task);
  EXPECT_EQ(512000u, fast_ms->token_rate);
  EXPECT_TRUE(pool.posts.empty());
  clock.advance(11000);
  vmp.build_super_node(&ctx, &pool, &task);
  ASSERT_EQ(1u, pool.posts.size());
  EXPECT_EQ(std::make_pair(2u, 1u), pool.posts[0]);

  for (int i = 0; i < 2; ++i) add_peer("ms")->super_node = true;
  pool.posts.clear();
  clock.advance(11000);
  vmp.build_super_node(&ctx, &pool, &task);
  EXPECT_TRUE(pool.posts.empty());
}

// The control's stopwatch starts with the strategy: nothing in the first
// 11 s, and a control that found nothing to connect holds the next one for
// the whole period as well.
TEST_F(VmpTest, MediaServerControlComesElevenSecondsAfterTheStrategyAndThenEveryElevenSeconds) {
  ctx.status = 1;
  task.speed = 0;
  task.peer_rate = 0;
  pool.connectable = 0; // no media server known yet
  clock.advance(CVmStrategyVmp::kMediaServerPeriodMs - 1);
  vmp.build_super_node(&ctx, &pool, &task);
  EXPECT_TRUE(pool.posts.empty()) << "no control in the first 11 s";
  clock.advance(1);
  vmp.build_super_node(&ctx, &pool, &task);
  ASSERT_EQ(1u, pool.posts.size());
  pool.connectable = -1; // media servers are known now
  for (int64_t step : {1000, 5000, 4999}) {
    clock.advance(step);
    vmp.build_super_node(&ctx, &pool, &task);
    EXPECT_EQ(1u, pool.posts.size()) << "a control that posted nothing waits the period too";
  }
  clock.advance(1);
  vmp.build_super_node(&ctx, &pool, &task);
  ASSERT_EQ(2u, pool.posts.size());
  EXPECT_EQ(std::make_pair(4u, 1u), pool.posts[1]);
}

TEST_F(VmpTest, FarAheadThresholdsAndClosing) {
  struct Case {
    int32_t status;
    uint32_t t;
    uint64_t p;
    bool closes_all;
    bool posts;
  };
  const Case cases[] = {
      {2, 54613, 0, false, true},  // at the threshold 2/3 x 81920: not above
      {2, 54614, 0, false, false}, // above: spare media servers (none to close)
      {5, 40960, 0, false, true},
      {6, 40961, 0, false, false},
      {7, 0, 81921, true, false}, // peers alone bring enough
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status * 1000000 + static_cast<int>(c.t));
    pool.peers.clear();
    pool.posts.clear();
    ctx.status = c.status;
    task.speed = c.t;
    task.peer_rate = c.p;
    std::shared_ptr<StrategyPeer> ms;
    if (c.closes_all) {
      ms = add_peer("ms");
      ms->super_node = true;
    }
    clock.advance(11000);
    vmp.build_super_node(&ctx, &pool, &task);
    EXPECT_EQ(c.posts, !pool.posts.empty());
    if (ms) {
      EXPECT_EQ(std::vector<int32_t>{25}, ms->close_reasons);
      EXPECT_EQ(1, ms->syncs);
    }
  }
}

TEST_F(VmpTest, SpareMediaServersAreClosedOrLimited) {
  // surplus 100000: the last media server (60000) is closed, the next
  // (50000) brings more than the 40000 left and is limited when the pool
  // holds more than 30 candidates.
  for (int32_t candidates : {31, 30}) {
    SCOPED_TRACE(candidates);
    pool.peers.clear();
    pool.candidates = candidates;
    auto second = add_peer("second");
    auto first = add_peer("first");
    second->super_node = first->super_node = true;
    first->rate = 60000;
    second->rate = 50000;
    task.speed = 81920 + 100000;
    EXPECT_EQ(1, vmp.close_spare_ms(&ctx, &pool, &task));
    EXPECT_EQ(std::vector<int32_t>{25}, first->close_reasons);
    EXPECT_TRUE(second->close_reasons.empty());
    EXPECT_EQ(candidates > 30 ? 92160u : 0u, second->token_rate);
  }
  // A surplus below 5120 closes nothing.
  task.speed = 81920 + 5119;
  EXPECT_EQ(0, vmp.close_spare_ms(&ctx, &pool, &task));
  task.speed = 81920 + 5120;
  pool.peers.clear();
  auto small = add_peer("small");
  small->super_node = true;
  small->rate = 5000;
  EXPECT_EQ(1, vmp.close_spare_ms(&ctx, &pool, &task));
}

// What the task can spare is its own rate less the need rate, whatever the
// peers bring: a media server is spare when it fits in that surplus.
TEST_F(VmpTest, SpareIsTheTaskRateLessTheNeedRate) {
  struct Case {
    const char* what;
    uint32_t t;
    uint64_t p;
    std::vector<uint32_t> ms; // rates, first to last
    std::vector<bool> closed;
  };
  const Case cases[] = {
      {"the only source fits in t - need", 5200000, 0, {5000000}, {true}},
      {"two alike: both fit", 6400000, 0, {3000000, 3000000}, {true, true}},
      {"the last does not fit: it stops the walk",
       5200000,
       5000000,
       {100000, 5200000},
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pool.peers.clear();
    task.speed = c.t;
    task.peer_rate = c.p;
    std::vector<std::shared_ptr<StrategyPeer>> ms;
    for (uint32_t rate : c.ms) {
      ms.push_back(add_peer("ms"));
      ms.back()->super_node = true;
      ms.back()->rate = rate;
    }
    EXPECT_EQ(static_cast<int32_t>(std::count(c.closed.begin(), c.closed.end(), true)),
              vmp.close_spare_ms(&ctx, &pool, &task));
    for (size_t i = 0; i < ms.size(); ++i)
      EXPECT_EQ(c.closed[i], !ms[i]->close_reasons.empty()) << i;
  }
}

// --- new links ---

TEST_F(VmpTest, LinkCount) {
  struct Case {
    uint32_t progress;
    uint32_t speed;
    int active;
    int32_t posted;
    int32_t count;
  };
  const Case cases[] = {
      {0, 0, 30, 5, 65},      // start-up phase of a slow task: every free link
      {500, 0, 30, 5, 45},    // 80 - 30 - 5
      {500, 0, 78, 1, 6},     // max(1, 6)
      {500, 0, 80, 0, 0},     // at the target
      {0, 200000, 80, 0, 0},  // fast: no start-up
      {0, 0, 95, 5, 0},       // no free link
  };
  pool.limit = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active * 100 + c.posted);
    pool.peers.clear();
    for (int i = 0; i < c.active; ++i) pool.add("p");
    pool.posted = c.posted;
    task.progress = c.progress;
    task.speed = c.speed;
    EXPECT_EQ(c.count, vmp.link_count(&pool, &task));
  }
  // A whole film: none once its metafile is in hand; an entity task holds
  // it from birth, whatever its small-file state says.
  struct Whole {
    int32_t type;
    int32_t metafile;
    int32_t count;
  };
  for (const Whole& w : {Whole{5, 1, 0}, Whole{5, 0, 45}, Whole{2, 0, 0}, Whole{2, -1, 0}}) {
    SCOPED_TRACE(w.type * 10 + w.metafile);
    pool.peers.clear();
    for (int i = 0; i < 30; ++i) pool.add("p");
    pool.posted = 5;
    task.progress = 1000;
    task.speed = 0;
    task.type = w.type;
    task.small_file_0 = w.metafile;
    EXPECT_EQ(w.count, vmp.link_count(&pool, &task));
  }
  pool.candidates = 0;
  EXPECT_EQ(0, vmp.link_count(&pool, &task));
}

TEST_F(VmpTest, NewLinksByTaskKind) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t metafile;
    int32_t json;
    uint32_t progress;
    int active;
    bool media_server;
    std::vector<std::pair<uint32_t, uint32_t>> posts;
  };
  const std::vector<Case> cases = {
      {"metafile and json wanted, start-up", 2, 0, 0, 39, 0, false, {{1, 5}, {1, 4}, {8, 1}, {100, 0}}},
      {"small video takes media servers from 7", 7, 1, 1, 39, 0, false, {{8, 7}, {100, 0}}},
      {"a media server is connected already", 2, 1, 1, 39, 1, true, {{99, 0}}},
      {"81 active, description settled", 2, 1, 1, 500, 81, false, {}},
      {"boot task, both files settled", 3, 1, 1, 0, 0, false, {}},
      {"boot task, metafile wanted", 3, 0, 1, 0, 0, false, {{1, 5}, {100, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool.peers.clear();
    pool.posts.clear();
    for (int i = 0; i < c.active; ++i) pool.add("p")->super_node = c.media_server;
    task.type = c.type;
    task.small_file_0 = c.metafile;
    task.small_file_1 = c.json;
    task.progress = c.progress;
    EXPECT_EQ(0, vmp.add_peers(&ctx, &pool, &task));
    EXPECT_EQ(c.posts, pool.posts);
  }
  task.state = 1282;
  EXPECT_EQ(-1, vmp.add_peers(&ctx, &pool, &task));
}

TEST_F(VmpTest, ForcedPeerConnectsSkipTheHttpSources) {
  config_set_int(202, 1);
  task.small_file_0 = 0;
  task.small_file_1 = 0;
  pool.candidates = 0;
  vmp.add_peers(&ctx, &pool, &task);
  EXPECT_TRUE(pool.posts.empty());
}

} // namespace strategy_vmp_test
