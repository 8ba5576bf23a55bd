#include "kernel/Peer/CVmPeerWithQueue.h"

#include <gtest/gtest.h>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/Peer/CVmPeerImp.h"
#include "kernel/Peer/VmPeerTestSupport_test.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "foundation/VmSettings.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"

namespace peer_with_queue_test {

constexpr uint64_t kSub = 16384;

// The process-wide arbiter reduced to two counters; the task's and the
// peer's buckets it is handed are recorded, not charged.
class FakeRateLimit : public CVmGlobalRateLimit {
public:
  uint64_t down = uint64_t{1} << 40;
  uint64_t up = uint64_t{1} << 40;
  const CVPTokenBucket* last_task = nullptr;

  int download_charges = 0; // consume_download calls, granted or not
  uint64_t consume_download(CVPTokenBucket&, CVPTokenBucket& task, uint64_t bytes) override {
    last_task = &task;
    ++download_charges;
    if (down < bytes) return 0;
    down -= bytes;
    return bytes;
  }
  void refund_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) override { down += bytes; }
  int refused_uploads = 0; // the next this many upload charges find no tokens
  uint64_t consume_upload(CVPTokenBucket&, CVPTokenBucket& task, uint64_t bytes) override {
    last_task = &task;
    if (refused_uploads > 0) {
      --refused_uploads;
      return 0;
    }
    if (up < bytes) return 0;
    up -= bytes;
    return bytes;
  }
  void refund_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) override { up += bytes; }
  void limit_rates_for_ad() override {}
};

// A peer whose transport reports how much of a request already arrived.
class ProbedPeer : public CVmPeerImp {
public:
  ProbedPeer() : CVmPeerImp(IVmPeer::kModePassive) {}
  using CVmPeer::set_flag;
  int32_t received = 0;
  int32_t query_rcv_quantity(int32_t, int32_t) override { return received; }
};

peer_id_t traits_id(bool super_node) {
  const uint8_t mac[6] = {9, 8, 7, 6, 5, 4};
  peer_id_t id;
  id.set_mac(mac, 6)
      .apply_random(1000, 2000, true, super_node)
      .set_flag4(true)
      .set_version(12)
      .update_checksum();
  return id;
}

CVmNode request(uint32_t index, uint32_t offset, int32_t type = peer_msg::kRequest) {
  CVmNode node(type);
  node.set_w(0, index);
  node.set_w(1, offset);
  node.set_w(2, 16384);
  return node;
}

CVmNode piece(uint32_t index, uint32_t offset) {
  CVmNode node(peer_msg::kPiece);
  node.set_w(0, index);
  node.set_w(1, offset);
  node.set_payload(std::vector<uint8_t>(16384, 1));
  return node;
}

class QueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    set_global_rate_limit(&m_limit);
    m_task.limited = true;
  }
  void TearDown() override { set_global_rate_limit(nullptr); }

  // A peer that the remote has unchoked, with a request window of `window`.
  template <class Peer = CVmPeerImp>
  std::shared_ptr<Peer> unchoked(bool super_node = false, int32_t window = 8,
                                 FakePeerTask* task = nullptr) {
    std::shared_ptr<Peer> peer;
    if constexpr (std::is_same_v<Peer, CVmPeerImp>) {
      peer = std::make_shared<Peer>(IVmPeer::kModePassive);
    } else {
      peer = std::make_shared<Peer>();
    }
    VP_PEER_LINK_NODE node;
    node.peer.id = traits_id(super_node);
    node.peer.public_ip = 0x7F000001;
    peer->check_prefile(node);
    peer->attach(task != nullptr ? task : &m_task);
    peer->set_per_handle_pkt(m_wire.first);
    peer->on_unchoke();
    peer->set_slide_win_time_out(static_cast<uint32_t>(window), 12000);
    return peer;
  }
  // Requests that reached the other end, as (index, offset, length).
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> wire_requests() {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    for (const auto& unit : m_wire.second->inbox) {
      if (unit->node.type == peer_msg::kRequest)
        out.emplace_back(unit->node.w(0), unit->node.w(1), unit->node.w(2));
    }
    return out;
  }
  static int count_type(const std::list<CVmNode>& q, int32_t type) {
    int n = 0;
    for (const CVmNode& node : q)
      n += node.type == type ? 1 : 0;
    return n;
  }
  static int sent_requests(const CVmPeer& peer) {
    int n = 0;
    for (const CVmNode& node : peer.send_queue())
      n += node.type == peer_msg::kRequest && node.sent != 0 ? 1 : 0;
    return n;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  FakeRateLimit m_limit;
  std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> m_wire =
      LoopTransport::make_pair();
  FakePeerTask m_task{64};
};

// --- allocation and download tokens ---

TEST_F(QueueTest, NoRequestsWithoutTokensUntilTheBucketsRefill) {
  auto peer = unchoked();
  peer->get_bitfield()->set_range(0, 64);
  m_limit.down = 0;
  EXPECT_EQ(peer->process_req_queue(), 0);
  EXPECT_TRUE(m_task.allocations.empty());
  EXPECT_TRUE(peer->send_queue().empty());

  // Tokens for two sub-pieces: the task is asked for two, the tokens come
  // back after the allocation, and each request pays its own when sent.
  m_limit.down = 2 * kSub;
  EXPECT_EQ(peer->allocate_vod_requests(), 0);
  EXPECT_EQ(m_task.allocations, std::vector<int32_t>{2});
  EXPECT_EQ(m_limit.down, 2 * kSub);
  EXPECT_EQ(m_limit.last_task, &m_task.down_bucket);
  EXPECT_EQ(sent_requests(*peer), 0);

  FakePeerTask task(64);
  task.limited = true;
  auto other = unchoked(false, 8, &task);
  other->get_bitfield()->set_range(0, 64);
  m_limit.down = 2 * kSub;
  other->process_req_queue();
  EXPECT_EQ(task.allocations, std::vector<int32_t>{2});
  EXPECT_EQ(sent_requests(*other), 2);
  EXPECT_EQ(m_limit.down, 0u);
  EXPECT_EQ(wire_requests().size(), 2u);
  other->process_req_queue(); // spent: nothing more until the buckets refill
  EXPECT_EQ(task.allocations.size(), 1u);
  m_limit.down = kSub;
  other->process_req_queue();
  EXPECT_EQ(task.allocations, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(sent_requests(*other), 3);
}

TEST_F(QueueTest, RequestsOfAPassPayTogetherOrEachOnItsOwn) {
  // Five requests are queued and not sent; the window leaves no free slot,
  // so the pass allocates nothing and only sends. Where the buckets hold
  // the tokens of every request the walk can send, one charge pays them
  // all and the rest comes back; where they do not, each request pays on
  // its own and as many go as tokens allow, exactly as before.
  struct Case {
    const char* name;
    int32_t window;
    uint64_t tokens; // in sub-pieces
    int sent;
    int charges; // -1: not checked
  };
  const Case cases[] = {
      {"plenty: one charge for five", 5, 1000, 5, 1},
      {"exactly enough", 5, 5, 5, 1},
      {"room for three of five", 3, 1000, 3, 1},
      {"tokens for two: two go", 5, 2, 2, -1},
      {"no tokens: none go", 5, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerTask task(64);
    task.limited = true;
    auto peer = unchoked(false, c.window, &task);
    for (uint32_t k = 0; k < 5; ++k)
      peer->send_node(request(40, k * kSub));
    ASSERT_EQ(peer->free_request_slots(), 0);
    m_limit.down = c.tokens * kSub;
    m_limit.download_charges = 0;
    peer->process_req_queue();
    EXPECT_TRUE(task.allocations.empty());
    EXPECT_EQ(sent_requests(*peer), c.sent);
    EXPECT_EQ(m_limit.down, (c.tokens - static_cast<uint64_t>(c.sent)) * kSub); // the rest is back
    if (c.charges >= 0) {
      EXPECT_EQ(m_limit.download_charges, c.charges);
    }
  }
}

TEST_F(QueueTest, AllocationMeasuresTheBucketsOnceAPassWhereTheyHoldEnough) {
  // The tokens measured for an allocation come back at once; the pass's
  // four sub-pieces cost one charge, not four, and the task is asked once
  // for four however wide the free window is.
  FakePeerTask task(64);
  task.limited = true;
  task.per_call = 20;
  auto peer = unchoked(false, 20, &task);
  peer->get_bitfield()->set_range(0, 64);
  m_limit.down = 1000 * kSub;
  m_limit.download_charges = 0;
  peer->allocate_vod_requests();
  EXPECT_EQ(task.allocations, std::vector<int32_t>{4});
  EXPECT_EQ(m_limit.download_charges, 1);
  EXPECT_EQ(m_limit.down, 1000 * kSub);

  // Tokens for 3 of 4: measured one at a time, as many as there are.
  FakePeerTask few(64);
  few.limited = true;
  auto other = unchoked(false, 20, &few);
  other->get_bitfield()->set_range(0, 64);
  m_limit.down = 3 * kSub;
  other->allocate_vod_requests();
  EXPECT_EQ(few.allocations, std::vector<int32_t>{3});
  EXPECT_EQ(m_limit.down, 3 * kSub);
}

TEST_F(QueueTest, OrdinaryPeerIsAskedOnceForFourRequestsAPass) {
  // Tokens are plentiful: one pass asks the task once, for the per-step
  // count, whatever room the window has (a full window asks for nothing).
  struct Case {
    const char* name;
    int32_t window;
    int32_t outstanding;
    std::vector<int32_t> asks;
    int queued_after;
  };
  const Case cases[] = {
      {"wide window", 32, 0, {4}, 3},
      {"two free slots", 8, 6, {4}, 9},
      {"full window: no ask", 8, 8, {}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerTask task(64);
    task.limited = true;
    task.per_call = 3;
    auto peer = unchoked(false, c.window, &task);
    peer->get_bitfield()->set_range(0, 64);
    for (int k = 0; k < c.outstanding; ++k)
      peer->send_node(request(40, static_cast<uint32_t>(k) * kSub));
    m_limit.down = 1000 * kSub;
    peer->allocate_vod_requests();
    EXPECT_EQ(task.allocations, c.asks);
    EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kRequest), c.queued_after);
    EXPECT_EQ(m_limit.down, 1000 * kSub); // the measuring tokens are back
  }
}

TEST_F(QueueTest, PacedMediaServerGetsAWholeBatchOrNothing) {
  struct Case {
    const char* name;
    bool queued;            // a request is already queued
    uint64_t tokens;        // sub-pieces of tokens in the three buckets
    uint64_t second_tokens; // sub-pieces in the task's second bucket
    int32_t answer;
  };
  const Case cases[] = {
      {"request outstanding", true, 100, 100, -1},
      {"fifteen tokens only", false, 15, 100, -1},
      {"second bucket short", false, 100, 15, -1},
      {"all granted", false, 100, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerTask task(64);
    task.limited = true;
    task.paced = true;
    task.second_bucket.refund(c.second_tokens * kSub + 1);
    auto peer = unchoked(true, 8, &task);
    if (c.queued) peer->send_node(request(3, 0));
    m_limit.down = c.tokens * kSub;
    const uint64_t second_before = task.second_bucket.tokens();
    EXPECT_EQ(peer->acquire_download_tokens(), c.answer);
    if (c.answer < 0) {
      EXPECT_EQ(m_limit.down, c.tokens * kSub); // every partial take given back
      EXPECT_EQ(task.second_bucket.tokens(), second_before);
    } else {
      EXPECT_EQ(m_limit.down, (c.tokens - 16) * kSub);
      EXPECT_EQ(task.second_bucket.tokens(), 1u);
    }
  }
}

TEST_F(QueueTest, SlowPeerWaitsFiveSecondsBeforeItIsLifted) {
  m_task.rate = 100000;
  auto peer = unchoked(false, 1);
  peer->req_mgmt().set_receive_interval(7000);
  peer->update_peer_level();
  ASSERT_EQ(peer->get_upload_level(), CVmPeerWithQueue::kLevelSlow);
  ASSERT_EQ(peer->level_time(), now_ms());

  peer->set_slide_win_time_out(4, 12000);
  m_clock.advance(4999);
  peer->allocate_vod_requests();
  EXPECT_TRUE(m_task.allocations.empty());
  EXPECT_EQ(peer->get_upload_level(), CVmPeerWithQueue::kLevelSlow);
  m_clock.advance(1);
  peer->allocate_vod_requests();
  EXPECT_EQ(m_task.allocations, std::vector<int32_t>{4});
  EXPECT_EQ(peer->get_upload_level(), CVmPeerWithQueue::kLevelMiddle);
  EXPECT_EQ(peer->level_time(), -1);
}

TEST_F(QueueTest, FastPeerGetsThreeUnpaidRequestsAtTheStart) {
  auto peer = unchoked();
  peer->get_bitfield()->set_range(0, 64);
  peer->set_fast_peer(true);
  peer->req_mgmt().set_receive_interval(800);
  m_limit.down = 0;

  m_task.window_start = 20; // past item 55 and no slow-rate reason
  peer->process_req_queue();
  EXPECT_TRUE(m_task.allocations.empty());

  m_task.window_start = 10;
  peer->process_req_queue();
  EXPECT_EQ(m_task.allocations, std::vector<int32_t>{3});
  EXPECT_EQ(sent_requests(*peer), 3); // sent in the same pass without tokens
  EXPECT_EQ(m_limit.down, 0u);
  EXPECT_FALSE(peer->paid_this_pass());
  EXPECT_TRUE(peer->is_tokened());

  // A fast peer that has sent no sub-piece yet (interval -1) counts as fast.
  {
    FakePeerTask task(64);
    task.limited = true;
    task.window_start = 10;
    auto fresh = unchoked(false, 8, &task);
    fresh->get_bitfield()->set_range(0, 64);
    fresh->set_fast_peer(true);
    ASSERT_EQ(fresh->get_last_sub_piece_time(), CVmPeerReqMgmt::kUnset);
    fresh->allocate_vod_requests();
    EXPECT_EQ(task.allocations, std::vector<int32_t>{3});
  }

  // Later on, only while the task is below its target and the target below
  // the global limit.
  FakePeerTask task(64);
  task.limited = true;
  task.window_start = 30;
  task.rate = 1000;
  task.target = 5000;
  auto other = unchoked(false, 8, &task);
  other->get_bitfield()->set_range(0, 64);
  other->set_fast_peer(true);
  other->req_mgmt().set_receive_interval(800);
  task.cache_full = true;
  other->allocate_vod_requests();
  EXPECT_TRUE(task.allocations.empty());
  task.cache_full = false;
  other->allocate_vod_requests();
  EXPECT_EQ(task.allocations, std::vector<int32_t>{3});
}

TEST_F(QueueTest, PacedMediaServerSleepsEightSeconds) {
  auto peer = unchoked(true);
  m_task.paced = true;
  peer->allocate_vod_requests();
  EXPECT_TRUE(peer->sleeping());
  EXPECT_EQ(peer->free_request_slots(), 0);
  m_clock.advance(8000);
  EXPECT_EQ(peer->free_request_slots(), 0);
  m_clock.advance(1);
  EXPECT_GT(peer->free_request_slots(), 0);

  m_task.paced = false;
  peer->sleep_some_time();
  EXPECT_FALSE(peer->sleeping());
  EXPECT_EQ(peer->interval(), 0);

  // Ordinary peers never sleep; nor does anyone on a mobile network.
  auto ordinary = unchoked();
  m_task.paced = true;
  ordinary->allocate_vod_requests();
  EXPECT_FALSE(ordinary->sleeping());
  global_info().set_net_type(2);
  auto mobile = unchoked(true);
  mobile->allocate_vod_requests();
  EXPECT_FALSE(mobile->sleeping());
}

TEST_F(QueueTest, LivePeerIsAskedOnlyAfterItsBitfield) {
  FakePeerTask live(64);
  live.limited = true;
  live.kind = IVmPeerTask::kKindLive;
  auto peer = unchoked<ProbedPeer>(false, 8, &live);
  ASSERT_TRUE(peer->is_live());
  peer->process_req_queue();
  EXPECT_TRUE(live.allocations.empty());
  peer->set_flag(CVmPeer::kBitfieldArrived, true);
  peer->process_req_queue();
  EXPECT_EQ(live.allocations, std::vector<int32_t>{4});
  EXPECT_EQ(m_limit.down, uint64_t{1} << 40); // measured, then given back
}

TEST_F(QueueTest, PeerLevelFollowsTheReceiveInterval) {
  struct Case {
    int64_t interval;
    uint32_t task_rate;
    uint32_t window_start;
    int32_t window;
    int32_t level;
  };
  const Case cases[] = {
      {800, 0, 0, 1, 80},       {2000, 0, 0, 1, 80},      {2001, 0, 0, 1, 60},
      {5000, 0, 0, 1, 60},      {7000, 81920, 15, 1, 40}, {7000, 81919, 15, 1, 50},
      {7000, 81920, 16, 1, 50}, {7000, 81920, 15, 2, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "interval " << c.interval << " rate " << c.task_rate
                                      << " start " << c.window_start << " window " << c.window);
    FakePeerTask task(64);
    task.rate = c.task_rate;
    task.window_start = c.window_start;
    auto peer = unchoked(false, c.window, &task);
    peer->req_mgmt().set_receive_interval(c.interval);
    peer->update_peer_level();
    EXPECT_EQ(peer->get_upload_level(), c.level);
    EXPECT_EQ(peer->level_time(), c.level == 40 ? now_ms() : -1);
  }
}

// --- sending ---

TEST_F(QueueTest, NonRequestsGoOutEvenWithTheWindowFull) {
  auto peer = unchoked(false, 1);
  peer->send_node(request(2, 0));
  peer->send_node(request(2, 16384));
  peer->do_command(4, 0); // queues interested
  const uint64_t before = m_limit.down;
  peer->process_req_queue();
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 0);
  EXPECT_EQ(sent_requests(*peer), 1);
  EXPECT_EQ(m_limit.down, before - kSub); // no token for the one that waits
  peer->process_req_queue();
  EXPECT_EQ(sent_requests(*peer), 1);
  EXPECT_EQ(m_limit.down, before - kSub);
}

TEST_F(QueueTest, MediaServerRequestsAreMerged) {
  using Req = std::tuple<uint32_t, uint32_t, uint32_t>;
  struct Case {
    const char* name;
    bool super_node;
    std::vector<std::pair<uint32_t, uint32_t>> queued;
    std::vector<Req> wire;
  };
  const Case cases[] = {
      {"one run per piece",
       true,
       {{7, 0}, {7, 16384}, {7, 32768}, {7, 49152}, {8, 0}},
       {Req{7, 0, 65536}, Req{8, 0, 16384}}},
      {"a gap starts a new run",
       true,
       {{7, 0}, {7, 32768}, {7, 49152}},
       {Req{7, 0, 16384}, Req{7, 32768, 32768}}},
      {"backwards is not adjacent",
       true,
       {{7, 16384}, {7, 0}},
       {Req{7, 16384, 16384}, Req{7, 0, 16384}}},
      {"ordinary peers are not merged",
       false,
       {{7, 0}, {7, 16384}},
       {Req{7, 0, 16384}, Req{7, 16384, 16384}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_wire = LoopTransport::make_pair();
    auto peer = unchoked(c.super_node, 8);
    for (const auto& [index, offset] : c.queued)
      peer->send_node(request(index, offset));
    m_limit.down = c.super_node ? 0 : uint64_t{1} << 40; // media servers need no tokens
    peer->process_req_queue();
    EXPECT_EQ(wire_requests(), c.wire);
    EXPECT_EQ(sent_requests(*peer), static_cast<int>(c.queued.size())); // matched one by one later
  }
}

// A media server's requests pay their tokens like anyone's while the
// buckets hold them, so a download limit holds its traffic too; with the
// buckets empty they still go out.
TEST_F(QueueTest, MediaServerRequestsTakeTokensWhileThereAreAny) {
  for (const uint64_t tokens : {uint64_t{10}, uint64_t{0}}) {
    SCOPED_TRACE(tokens);
    m_wire = LoopTransport::make_pair();
    auto peer = unchoked(true, 8);
    for (uint32_t offset : {0u, 16384u, 32768u}) peer->send_node(request(7, offset));
    m_limit.down = tokens * kSub;
    peer->process_req_queue();
    EXPECT_EQ(sent_requests(*peer), 3);
    EXPECT_EQ(m_limit.down, tokens == 0 ? 0 : (tokens - 3) * kSub);
  }
}

TEST_F(QueueTest, LongSentRequestIsGivenBackToTheTask) {
  for (const bool super_node : {false, true}) {
    SCOPED_TRACE(super_node ? "media server" : "ordinary peer");
    FakePeerTask task(64);
    task.limited = true;
    auto peer = unchoked(super_node, 2, &task);
    peer->send_node(request(2, 0));
    peer->send_node(request(2, 16384));
    peer->process_req_queue(); // both sent at the same moment
    // The second arrives after 11 s, which keeps the request time-out away,
    // and a third goes out in its place.
    m_clock.advance(11000);
    CVmNode data = piece(2, 16384);
    peer->rcv_subpiece(data);
    peer->send_node(request(2, 32768));
    peer->process_req_queue();
    ASSERT_TRUE(task.returned.empty());
    m_clock.advance(9000); // 20,000 ms since the first was sent
    peer->process_req_queue();
    EXPECT_TRUE(task.returned.empty());
    m_clock.advance(1);
    peer->process_req_queue();
    if (super_node) {
      EXPECT_TRUE(task.returned.empty());
    } else {
      ASSERT_EQ(task.returned.size(), 1u);
      EXPECT_EQ(task.returned[0], std::make_pair(2u, 0u));
      EXPECT_EQ(peer->req_counter(), 1u);
      EXPECT_EQ(peer->req_mgmt().in_flight(), 1);
    }
  }
}

// A remote that never answers gets its request back after 8 s even while
// no request time-out is set (the window was reset and not set again).
TEST_F(QueueTest, UnansweredRequestComesBackWithoutATimeOut) {
  auto peer = unchoked(false, 2);
  peer->req_mgmt().reset();
  peer->req_mgmt().set_window(2);
  ASSERT_EQ(peer->req_mgmt().get_time_out(), CVmPeerReqMgmt::kUnset);
  peer->send_node(request(5, 0));
  peer->process_req_queue();
  ASSERT_EQ(sent_requests(*peer), 1);
  m_clock.advance(7999);
  peer->process_req_queue();
  EXPECT_TRUE(m_task.returned.empty());
  m_clock.advance(1);
  peer->process_req_queue();
  ASSERT_EQ(m_task.returned.size(), 1u);
  EXPECT_EQ(m_task.returned[0], std::make_pair(5u, 0u));
  EXPECT_EQ(peer->req_counter(), 0u);
}

TEST_F(QueueTest, RequestTimeOutPassDoesNothingElse) {
  auto peer = unchoked(false, 2);
  peer->send_node(request(2, 0));
  peer->process_req_queue();
  peer->get_bitfield()->set_range(0, 64); // the task would hand out more now
  m_task.allocations.clear();
  peer->do_command(4, 0);
  m_clock.advance(12001);
  EXPECT_EQ(peer->process_req_queue(), 0);
  EXPECT_TRUE(m_task.allocations.empty());
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 1); // not walked
  EXPECT_EQ(m_task.returned.size(), 1u);
  EXPECT_EQ(peer->last_error(), CVmPeerWithConnect::kErrorRequestTimeOut);
}

// --- receiving ---

TEST_F(QueueTest, OvertakenRequestsAreReleased) {
  struct Case {
    const char* name;
    int64_t first_sent; // ms; the second goes out at 3000
    int32_t received;   // bytes of the first that arrived
    bool released;
  };
  const Case cases[] = {
      {"overtaken", 0, 500, true},
      {"sent close together", 1500, 500, false},
      {"nearly complete", 0, 7000, false},
      {"transport cannot tell", 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerTask task(64);
    task.limited = true;
    auto peer = unchoked<ProbedPeer>(false, 2, &task);
    const int64_t base = now_ms();
    m_clock.advance(c.first_sent);
    peer->send_node(request(4, 0));
    peer->process_req_queue();
    m_clock.advance(3000 - c.first_sent);
    peer->send_node(request(4, 16384));
    peer->process_req_queue();
    ASSERT_EQ(sent_requests(*peer), 2);
    ASSERT_EQ(now_ms() - base, 3000);
    peer->received = c.received;
    m_clock.advance(100);
    CVmNode data = piece(4, 16384);
    EXPECT_EQ(peer->rcv_subpiece(data), 0);
    EXPECT_EQ(task.written.count({4, 16384}), 1u);
    if (c.released) {
      ASSERT_EQ(task.returned.size(), 1u);
      EXPECT_EQ(task.returned[0], std::make_pair(4u, 0u));
      EXPECT_EQ(peer->get_last_sub_piece_time(), 7000);
      EXPECT_EQ(peer->get_upload_level(), CVmPeerWithQueue::kLevelOvertaken);
      EXPECT_EQ(peer->level_time(), now_ms());
      EXPECT_TRUE(peer->send_queue().empty());
      EXPECT_EQ(peer->get_req(), 0);
    } else {
      EXPECT_TRUE(task.returned.empty());
      EXPECT_EQ(sent_requests(*peer), 1);
      EXPECT_EQ(peer->get_req(), 1);
    }
    EXPECT_EQ(peer->req_counter(), c.released ? 0u : 1u);
  }
}

TEST_F(QueueTest, ArrivalRetiresItsRequestAndRatesThePeer) {
  auto peer = unchoked(true, 4);
  peer->send_node(request(5, 0));
  peer->send_node(request(5, 16384));
  peer->process_req_queue();
  m_clock.advance(300);
  CVmNode data = piece(5, 16384);
  peer->rcv_subpiece(data);
  EXPECT_EQ(peer->get_downloading_piece_idx(), 5);
  EXPECT_EQ(peer->req_counter(), 1u);
  EXPECT_EQ(peer->stat_record().rtt, 300); // media servers keep round trips
  EXPECT_EQ(peer->stat_record().rtt_count, 1);
  EXPECT_EQ(peer->interval_bucket(), 1u); // 300 ms / 300
  EXPECT_EQ(peer->get_upload_level(), CVmPeerWithQueue::kLevelFast);
  EXPECT_EQ(m_task.fast_offers, 1);
  EXPECT_TRUE(m_task.returned.empty()); // a media server's earlier request stays

  // Data nobody asked for is stored and counted, and retires nothing.
  CVmNode stray = piece(9, 0);
  peer->rcv_subpiece(stray);
  EXPECT_EQ(m_task.written.count({9, 0}), 1u);
  EXPECT_EQ(peer->req_counter(), 1u);
}

TEST_F(QueueTest, HeadDataMatchesItsRequestOrEmptiesThemAll) {
  auto peer = unchoked(true, 4);
  const uint32_t position = (2u << 18) | 16384u;
  peer->send_node(request(1, position, peer_msg::kMp4Request));
  peer->send_node(request(1, (3u << 18), peer_msg::kMp4Request));
  peer->process_req_queue();
  CVmNode data(peer_msg::kMp4Piece);
  data.set_w(0, 0);
  data.set_w(1, 1);
  data.set_w(2, position);
  data.set_payload(std::vector<uint8_t>(100, 2));
  EXPECT_EQ(peer->on_message(data), 7); // dispatched in state 4: the task's store result
  ASSERT_EQ(m_task.head_data.size(), 1u);
  EXPECT_EQ(m_task.head_data[0], std::make_pair(1, 2u));
  EXPECT_EQ(peer->req_counter(), 1u);

  CVmNode refusal(peer_msg::kMp4Piece);
  refusal.set_w(0, 1);
  refusal.set_w(1, 1);
  peer->rcv_subpiece_mp4(refusal);
  EXPECT_EQ(m_task.returned.size(), 1u);
  EXPECT_EQ(peer->req_counter(), 0u);
  EXPECT_EQ(peer->get_req(), 0);
  EXPECT_FALSE(peer->has_mp4_heads());
}

// A refusal that finds a head request still unsent takes it out of the
// unsent count: the request window keeps all its slots.
TEST_F(QueueTest, RefusedHeadDataFreesTheSlotsOfUnsentRequestsToo) {
  auto peer = unchoked(true, 1);
  peer->send_node(request(1, 0, peer_msg::kMp4Request));
  peer->send_node(request(1, (1u << 18), peer_msg::kMp4Request));
  peer->process_req_queue(); // the window of 1 sends the first only
  const int32_t slots = peer->free_request_slots();
  CVmNode refusal(peer_msg::kMp4Piece);
  refusal.set_w(0, 1);
  refusal.set_w(1, 1);
  peer->rcv_subpiece_mp4(refusal);
  EXPECT_EQ(peer->req_counter(), 0u);
  EXPECT_EQ(peer->get_req(), 0);
  EXPECT_EQ(peer->free_request_slots(), slots + 1);
}

// --- serving ---

class ServeTest : public QueueTest {
protected:
  std::shared_ptr<CVmPeerImp> serving(FakePeerTask& task) {
    auto peer = unchoked(false, 1, &task);
    peer->unchoke_remote();
    // Drop the unchoke itself, so the send queue shows what serving adds.
    peer->process_req_queue();
    return peer;
  }
  static std::vector<uint32_t> served(const CVmPeer& peer) {
    std::vector<uint32_t> out;
    for (const CVmNode& node : peer.send_queue()) {
      if (node.type == peer_msg::kPiece) out.push_back(node.w(0));
    }
    return out;
  }
};

TEST_F(ServeTest, IntakeNeedsUnchokeAndRoom) {
  FakePeerTask task(64, true);
  task.limited = true;
  auto choked = unchoked(false, 1, &task);
  choked->rcv_request(3, 0, 16384, peer_msg::kRequest);
  EXPECT_TRUE(choked->response_queue().empty());

  auto peer = serving(task);
  for (uint32_t i = 0; i < 17; ++i)
    peer->rcv_request(i, 0, 16384, peer_msg::kRequest);
  EXPECT_EQ(peer->response_queue().size(), 17u); // 16 held: a 17th still enters
  peer->rcv_request(20, 0, 16384, peer_msg::kRequest);
  EXPECT_EQ(peer->response_queue().size(), 17u);
  EXPECT_EQ(peer->resp_counter(), 17u);
  EXPECT_EQ(task.read_aheads.size(), 17u);
  peer->rcv_request(21, 0, 16385, peer_msg::kRequest); // more than one sub-piece
  EXPECT_EQ(peer->response_queue().size(), 17u);

  // A head piece the task has no record for is answered at once.
  FakePeerTask heads(64, true);
  heads.request_kind_answer = CVmPeerWithQueue::kKindHead;
  auto asker = serving(heads);
  asker->rcv_request(70, 0, 16384, peer_msg::kRequest);
  EXPECT_TRUE(asker->response_queue().empty());
  ASSERT_EQ(count_type(asker->send_queue(), peer_msg::kDoNotHavePiece), 1);
  EXPECT_EQ(asker->send_queue().back().w(0), 70u);
}

// A reliable-UDP connection hands a request up again when its remote still
// asks after a second; a copy of a request still queued is not taken (it
// would be read and sent twice), while one the queue no longer holds is.
// A TCP remote's repeats are each taken, as they come.
TEST_F(ServeTest, ARequestStillQueuedIsTakenOnceOverReliableUdp) {
  struct Case {
    int32_t link;
    size_t queued_after_repeat;
  };
  const Case cases[] = {{CVmPerHandlePkt::kLinkUdpt, 2}, {CVmPerHandlePkt::kLinkTcp, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "link " << c.link);
    m_wire.first->link = c.link;
    FakePeerTask task(64, true);
    task.limited = true;
    auto peer = serving(task);
    peer->rcv_request(5, 0, 16384, peer_msg::kRequest);
    peer->rcv_request(5, 16384, 16384, peer_msg::kRequest);
    peer->rcv_request(5, 0, 16384, peer_msg::kRequest);
    EXPECT_EQ(peer->response_queue().size(), c.queued_after_repeat);
    EXPECT_EQ(peer->resp_counter(), c.queued_after_repeat);
    // Taken or not, every request asks for its piece's load: a load the
    // cache dropped before the queued copy was served is asked again.
    EXPECT_EQ(task.read_aheads.size(), 3u);

    // Dropped by a choke: the repeat is taken again.
    peer->choke_remote();
    peer->unchoke_remote();
    ASSERT_TRUE(peer->response_queue().empty());
    peer->rcv_request(5, 0, 16384, peer_msg::kRequest);
    EXPECT_EQ(peer->response_queue().size(), 1u);
  }
}

TEST_F(ServeTest, WithoutUploadTokensOnlyTheFirstPiecesAreServed) {
  struct Case {
    uint32_t piece;
    uint32_t net_type;
    bool served;
  };
  const Case cases[] = {{5, 1, true}, {12, 1, true}, {13, 1, false}, {5, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "piece " << c.piece << " net " << c.net_type);
    global_info().set_net_type(c.net_type);
    FakePeerTask task(64, true);
    task.limited = true;
    auto peer = serving(task);
    peer->rcv_request(c.piece, 0, 16384, peer_msg::kRequest);
    m_limit.up = 0;
    peer->process_resp_queue();
    EXPECT_EQ(served(*peer).size(), c.served ? 1u : 0u);
    EXPECT_EQ(peer->response_queue().size(), c.served ? 0u : 1u);
    EXPECT_EQ(task.uploaded, c.served ? 16384u : 0u);
  }
}

TEST_F(ServeTest, TokensPayForOnePiecePerPassAndComeBackWhenNothingIsServed) {
  FakePeerTask task(64, true);
  task.limited = true;
  auto peer = serving(task);
  peer->rcv_request(20, 0, 16384, peer_msg::kRequest);
  peer->rcv_request(21, 0, 16384, peer_msg::kRequest);
  const uint64_t before = m_limit.up;
  peer->process_resp_queue();
  EXPECT_EQ(served(*peer), std::vector<uint32_t>{20});
  EXPECT_EQ(m_limit.up, before - CVmPeerWithQueue::kUploadTokens);
  EXPECT_EQ(m_limit.last_task, &task.up_bucket);

  task.bits.clear(); // piece 21 is gone: the request is dropped, tokens back
  peer->process_resp_queue();
  EXPECT_TRUE(peer->response_queue().empty());
  EXPECT_EQ(m_limit.up, before - CVmPeerWithQueue::kUploadTokens);
}

TEST_F(ServeTest, ASettingServesMorePiecesPerPassEachPaidOnItsOwn) {
  VM::settings_set("peer_serves_per_step", "3");
  FakePeerTask task(64, true);
  task.limited = true;
  auto peer = serving(task);
  for (uint32_t i = 20; i < 25; ++i)
    peer->rcv_request(i, 0, 16384, peer_msg::kRequest);
  const uint64_t before = m_limit.up;
  peer->process_resp_queue();
  EXPECT_EQ(served(*peer), (std::vector<uint32_t>{20, 21, 22}));
  EXPECT_EQ(m_limit.up, before - 3 * CVmPeerWithQueue::kUploadTokens);
  // Tokens for one more only: one is served, the rest wait with theirs back.
  m_limit.up = CVmPeerWithQueue::kUploadTokens;
  peer->process_resp_queue();
  EXPECT_EQ(served(*peer), (std::vector<uint32_t>{20, 21, 22, 23}));
  EXPECT_EQ(m_limit.up, 0u);
  EXPECT_EQ(peer->response_queue().size(), 1u);
  VM::settings_set("peer_serves_per_step", "1");
}

TEST_F(ServeTest, BadAndExpiredRequestsAreDropped) {
  FakePeerTask task(64, true);
  task.limited = true;
  task.bits.UnSet(10);
  auto peer = serving(task);
  peer->rcv_request(65, 0, 16384, peer_msg::kRequest); // beyond the piece count
  peer->rcv_request(10, 0, 16384, peer_msg::kRequest); // a piece the task lacks
  peer->process_resp_queue();
  EXPECT_TRUE(peer->response_queue().empty());
  EXPECT_TRUE(served(*peer).empty());
  EXPECT_EQ(peer->resp_counter(), 0u);

  // The default life is 25,281 ms: a request as old is still served.
  for (const int64_t age : {25281, 25282}) {
    SCOPED_TRACE(age);
    auto fresh = serving(task);
    fresh->rcv_request(3, 0, 16384, peer_msg::kRequest);
    m_clock.advance(age);
    fresh->process_resp_queue();
    EXPECT_EQ(served(*fresh).size(), age == 25281 ? 1u : 0u);
    EXPECT_TRUE(fresh->response_queue().empty());
  }
}

TEST_F(ServeTest, FailedReadKeepsTheRequestAndTriesTheNext) {
  // The task calls piece 3 its own but cannot read it.
  struct Unreadable : FakePeerTask {
    using FakePeerTask::FakePeerTask;
    int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length,
                          int32_t kind_, int32_t head) override {
      return index == 3 ? -5
                        : FakePeerTask::read_subpiece(buffer, index, offset, length, kind_, head);
    }
  } task(64, true);
  task.limited = true;
  auto peer = serving(task);
  peer->rcv_request(3, 0, 16384, peer_msg::kRequest);
  peer->rcv_request(4, 0, 16384, peer_msg::kRequest);
  peer->process_resp_queue();
  EXPECT_EQ(served(*peer), std::vector<uint32_t>{4});
  ASSERT_EQ(peer->response_queue().size(), 1u);
  EXPECT_EQ(peer->response_queue().front().w(0), 3u);
}

// A seed sub-file request that can never be read (it does not expire) does
// not hold up the other requests of the same piece behind it.
TEST_F(ServeTest, AnUnreadableRequestDoesNotBlockItsPiece) {
  struct OneBadOffset : FakePeerTask {
    using FakePeerTask::FakePeerTask;
    int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length,
                          int32_t kind_, int32_t head) override {
      return offset == 0 ? -1 : FakePeerTask::read_subpiece(buffer, index, offset, length, kind_, head);
    }
  } task(64, true);
  task.limited = true;
  task.request_kind_answer = CVmPeerWithQueue::kKindTorrent;
  auto peer = serving(task);
  peer->rcv_request(0, 0, 16384, peer_msg::kRequest);
  peer->rcv_request(0, 16384, 16384, peer_msg::kRequest);
  peer->process_resp_queue();
  ASSERT_EQ(served(*peer), std::vector<uint32_t>{0});
  EXPECT_EQ(peer->send_queue().back().w(1), 16384u);
  ASSERT_EQ(peer->response_queue().size(), 1u);
  EXPECT_EQ(peer->response_queue().front().w(1), 0u);
}

TEST_F(ServeTest, SubfileOffsetsAreReducedByTheTaskBase) {
  struct Recording : FakePeerTask {
    using FakePeerTask::FakePeerTask;
    std::vector<std::pair<uint32_t, int32_t>> reads; // (offset, kind)
    int32_t read_subpiece(uint8_t*, uint32_t, uint32_t offset, uint32_t, int32_t kind_,
                          int32_t) override {
      reads.emplace_back(offset, kind_);
      return 0;
    }
  } task(64, true);
  task.limited = true;
  task.request_kind_answer = CVmPeerWithQueue::kKindTorrent;
  task.offset_base = 800000;
  auto peer = serving(task);
  peer->rcv_request(0, 816384, 16384, peer_msg::kRequest);
  peer->process_resp_queue();
  ASSERT_EQ(task.reads.size(), 1u);
  EXPECT_EQ(task.reads[0], std::make_pair(16384u, CVmPeerWithQueue::kKindTorrent));
  ASSERT_EQ(served(*peer).size(), 1u);
  EXPECT_EQ(peer->send_queue().back().w(1), 816384u); // answered at the asked offset
}

// Serves per step raised for one test, back to one at its end.
struct ServesPerStep {
  explicit ServesPerStep(int n) { VM::settings_set("peer_serves_per_step", std::to_string(n)); }
  ~ServesPerStep() { VM::settings_set("peer_serves_per_step", "1"); }
};

// A task that cannot read some pieces yet (their data is still on its way
// to the piece cache) and counts every read.
struct LoadingTask : FakePeerTask {
  using FakePeerTask::FakePeerTask;
  std::set<uint32_t> absent;
  std::map<uint32_t, int> reads; // piece -> reads
  int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length,
                        int32_t kind_, int32_t head) override {
    ++reads[index];
    if (absent.count(index) != 0) {
      // A failed read may leave anything in the buffer.
      std::fill(buffer, buffer + length, uint8_t{0xEE});
      return -1;
    }
    return FakePeerTask::read_subpiece(buffer, index, offset, length, kind_, head);
  }
};

TEST_F(ServeTest, AStepTriesEveryRequestOnceAndKeepsTheirOrder) {
  const ServesPerStep serves(8);
  LoadingTask task(64, true);
  task.limited = true;
  task.absent = {3};
  auto peer = serving(task);
  for (const auto& [index, offset] :
       {std::pair{3u, 0u}, {4u, 0u}, {3u, 16384u}, {5u, 0u}, {3u, 32768u}})
    peer->rcv_request(index, offset, 16384, peer_msg::kRequest);
  peer->process_resp_queue();
  EXPECT_EQ(served(*peer), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(task.reads[3], 3);
  ASSERT_EQ(peer->response_queue().size(), 3u);

  // The next step tries the piece again; once it is there its requests go
  // in the order they came.
  peer->process_resp_queue();
  EXPECT_EQ(task.reads[3], 6);
  task.absent.clear();
  peer->process_resp_queue();
  std::vector<uint32_t> offsets;
  for (const CVmNode& node : peer->send_queue())
    if (node.type == peer_msg::kPiece && node.w(0) == 3) offsets.push_back(node.w(1));
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 16384, 32768}));
  EXPECT_TRUE(peer->response_queue().empty());
  EXPECT_EQ(peer->resp_counter(), 0u);
}

TEST_F(ServeTest, TokensBackWithinAStepServeTheRequestsPassedOverFirst) {
  // The step's first serve finds no tokens: only a free first piece goes,
  // and the request before it waits. Its next serve has tokens again and
  // must start at the front, as a serve always did.
  const ServesPerStep serves(3);
  FakePeerTask task(64, true);
  task.limited = true;
  auto peer = serving(task);
  for (const uint32_t index : {20u, 5u, 21u})
    peer->rcv_request(index, 0, 16384, peer_msg::kRequest);
  m_limit.refused_uploads = 1;
  peer->process_resp_queue();
  EXPECT_EQ(served(*peer), (std::vector<uint32_t>{5, 20, 21}));
  EXPECT_TRUE(peer->response_queue().empty());
}

TEST_F(ServeTest, EachServedPayloadHoldsExactlyItsOwnBytes) {
  // Sub-pieces are read into kept buffers, which hold what they held last
  // (here: bytes of other lengths), and a failed read leaves its buffer for
  // the next: none of that may show in a payload, which is exactly as long
  // as its request, and a later read must not change what was served
  // before.
  CVpSubpieceBuffers::trim(0);
  for (const size_t stale : {size_t{16384}, size_t{700}, size_t{20000}, size_t{1500}})
    CVpSubpieceBuffers::give_back(std::vector<uint8_t>(stale, 0xEE));
  const ServesPerStep serves(8);
  LoadingTask task(64, true);
  task.limited = true;
  task.absent = {6};
  auto peer = serving(task);
  struct Asked {
    uint32_t index, offset, length;
  };
  const Asked asked[] = {{6, 0, 16384},     {4, 16384, 1000}, {3, 0, 16384},
                         {6, 16384, 16384}, {3, 16384, 500},  {7, 0, 16384}};
  for (const Asked& a : asked)
    peer->rcv_request(a.index, a.offset, a.length, peer_msg::kRequest);
  peer->process_resp_queue();
  std::vector<const CVmNode*> pieces;
  for (const CVmNode& node : peer->send_queue())
    if (node.type == peer_msg::kPiece) pieces.push_back(&node);
  ASSERT_EQ(pieces.size(), 4u);
  size_t k = 0;
  for (const Asked& a : asked) {
    if (a.index == 6) continue;
    SCOPED_TRACE(::testing::Message() << "piece " << a.index << " at " << a.offset);
    const CVmNode& node = *pieces[k++];
    EXPECT_EQ(node.w(0), a.index);
    EXPECT_EQ(node.w(1), a.offset);
    std::vector<uint8_t> expected(a.length);
    for (uint32_t i = 0; i < a.length; ++i)
      expected[i] = fake_piece_byte(a.index, a.offset + i);
    EXPECT_EQ(node.payload(), expected);
  }
}

// A transport that keeps what is sent, as the reliable-UDP one keeps a sent
// sub-piece until it is delivered, and hands up what a test put in its inbox.
class HoldingTransport : public CVmPerHandlePkt {
public:
  Units sent;
  Units inbox;
  int32_t execute() override { return kUsable; }
  int32_t status() override { return kUsable; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override {
    sent.push_back(std::move(unit));
    return 0;
  }
  int32_t recv_pkt(Units& out) override {
    out.splice(out.end(), inbox);
    return 0;
  }
  void close() override {}
  int32_t link_type() override { return kLinkUdpt; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return kLinkUdpt; }

  // The payload of the sent piece of `index`, taken as the transport's
  // store gives it up once the sub-piece is delivered.
  std::vector<uint8_t> take_sent_piece(uint32_t index) {
    for (auto& unit : sent)
      if (unit->node.type == peer_msg::kPiece && unit->node.w(0) == index)
        return unit->node.take_payload();
    return {};
  }
  const CVmNode* sent_piece(uint32_t index) const {
    for (const auto& unit : sent)
      if (unit->node.type == peer_msg::kPiece && unit->node.w(0) == index) return &unit->node;
    return nullptr;
  }
};

std::vector<uint8_t> piece_bytes(uint32_t index, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i)
    bytes[i] = fake_piece_byte(index, offset + i);
  return bytes;
}

TEST_F(QueueTest, SubPiecesReceivedBackToBackKeepTheirOwnBytes) {
  // Each received sub-piece's buffer goes back to the store once the task
  // has written it, and collects a later one: two sub-pieces handed up in
  // one pass are each written with their own bytes, whole.
  FakePeerTask task(64);
  task.limited = true;
  auto peer = unchoked(false, 8, &task);
  auto wire = std::make_shared<HoldingTransport>();
  peer->set_per_handle_pkt(wire);
  const size_t kept = CVpSubpieceBuffers::kept();
  for (const uint32_t index : {6u, 7u}) {
    auto unit = std::make_unique<CVpPerIOPkt>();
    unit->node = CVmNode(peer_msg::kPiece);
    unit->node.set_w(0, index);
    unit->node.set_w(1, 0);
    unit->node.set_payload(piece_bytes(index, 0, 16384));
    wire->inbox.push_back(std::move(unit));
  }
  peer->do_run(nullptr, 0);
  ASSERT_EQ(task.written.count({6u, 0u}), 1u);
  ASSERT_EQ(task.written.count({7u, 0u}), 1u);
  EXPECT_EQ((task.written[{6u, 0u}]), piece_bytes(6, 0, 16384));
  EXPECT_EQ((task.written[{7u, 0u}]), piece_bytes(7, 0, 16384));
  EXPECT_EQ(CVpSubpieceBuffers::kept(), std::min(kept + 2, CVpSubpieceBuffers::kMaxBuffers));
}

} // namespace peer_with_queue_test
