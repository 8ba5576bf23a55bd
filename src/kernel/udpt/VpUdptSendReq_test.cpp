// One established reliable-UDP connection, driven pass by pass through its
// set on the manual clock: the test plays the peer (mini requests and
// minipieces go straight into the connection) and the upper layer (nodes
// posted and completions received through the socket layer). What the
// connection sends is captured from the set's packet sender.

#include "kernel/udpt/VpUdptSendReq.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/udpt/CVmUdptHandler.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/VmUpdtObserver.h"
#include "kernel/udpt/VpUdptRcv.h"
#include "kernel/udpt/minireq_info.h"

namespace {

// The answered numbers a connection remembers: the bound evicts the one
// answered longest ago (not the lowest number), an answer again refreshes a
// number's time, and the 5-second pruning keeps what was answered at or
// after the time of the middle number.
TEST(ServedNumbers, EvictsByTimeRefreshesAndPrunesAtTheMiddleNumber) {
  served_numbers served;
  served.record(5, 100, 3);
  served.record(1, 200, 3);
  served.record(9, 300, 3);
  served.record(5, 400, 3); // answered again: now the newest
  served.record(7, 500, 3); // full: evicts 1 (time 200), the oldest
  EXPECT_EQ(served.size(), 3u);
  EXPECT_EQ(served.find(1), nullptr);
  ASSERT_NE(served.find(5), nullptr);
  EXPECT_EQ(*served.find(5), 400);
  served.record(2, 500, 3); // evicts 9 (time 300)
  EXPECT_EQ(served.find(9), nullptr);
  // Numbers 2 (500), 5 (400), 7 (500): the middle number is 5, so times
  // below 400 go (none), then with 11 (450) added and 2 erased the middle
  // of 5, 7, 11 is 7 (500): 5 and 11 go.
  served.prune_half();
  EXPECT_EQ(served.size(), 3u);
  served.erase(2);
  served.record(11, 450, 10);
  served.prune_half();
  EXPECT_EQ(served.size(), 1u);
  EXPECT_NE(served.find(7), nullptr);
  served.erase(7);
  served.prune_half();
  EXPECT_EQ(served.size(), 0u);
}

// The same answered numbers kept the plain way (two ordered indexes), to
// hold the store to: over long runs of answers, repeats, erasures and
// prunings, both keep the same numbers with the same times.
class ReferenceServed {
public:
  const int64_t* find(int32_t n) const {
    auto it = by_number.find(n);
    return it == by_number.end() ? nullptr : &it->second;
  }
  void erase(int32_t n) {
    auto it = by_number.find(n);
    if (it == by_number.end()) return;
    by_time.erase({it->second, n});
    by_number.erase(it);
  }
  void record(int32_t n, int64_t now, size_t bound) {
    auto it = by_number.find(n);
    if (it != by_number.end()) {
      by_time.erase({it->second, n});
      it->second = now;
      by_time.emplace(now, n);
      return;
    }
    if (by_number.size() >= bound && !by_time.empty()) {
      by_number.erase(by_time.begin()->second);
      by_time.erase(by_time.begin());
    }
    by_number.emplace(n, now);
    by_time.emplace(now, n);
  }
  void prune_half() {
    if (by_number.size() < 2) return;
    auto mid = by_number.begin();
    std::advance(mid, by_number.size() / 2);
    const int64_t bound = mid->second;
    while (!by_time.empty() && by_time.begin()->first < bound) {
      by_number.erase(by_time.begin()->second);
      by_time.erase(by_time.begin());
    }
  }
  std::map<int32_t, int64_t> by_number;
  std::set<std::pair<int64_t, int32_t>> by_time;
};

TEST(ServedNumbers, KeepsWhatThePlainTwoIndexStoreKeeps) {
  for (const size_t bound : {size_t{4}, size_t{64}, size_t{1000}}) {
    SCOPED_TRACE(bound);
    std::mt19937 random(static_cast<uint32_t>(bound));
    served_numbers served;
    ReferenceServed reference;
    int64_t now = 1000;
    int32_t next = 0;
    for (int step = 0; step < 8000; ++step) {
      if (random() % 4 == 0) now += random() % 3; // several answers share a millisecond
      const uint32_t pick = random() % 100;
      // Mostly new numbers in order, some out of order, some repeats.
      const int32_t n = pick < 70   ? next++
                        : pick < 85 ? next - 1 - static_cast<int32_t>(random() % 50)
                                    : next + static_cast<int32_t>(random() % 20);
      if (pick < 92) {
        served.record(n, now, bound);
        reference.record(n, now, bound);
      } else if (pick < 99) {
        served.erase(n);
        reference.erase(n);
      } else {
        served.prune_half();
        reference.prune_half();
      }
      ASSERT_EQ(served.size(), reference.by_number.size()) << step;
      for (int32_t probe = next - 52; probe < next + 20; probe += 3) {
        const int64_t* got = served.find(probe);
        const int64_t* want = reference.find(probe);
        ASSERT_EQ(got == nullptr, want == nullptr) << step << " " << probe;
        if (got != nullptr) {
          ASSERT_EQ(*got, *want) << step << " " << probe;
        }
      }
    }
  }
}

constexpr uint32_t kPeer = 0x0200007F; // 127.0.0.2, network order
constexpr uint16_t kPort = 0x3930;
constexpr uint32_t kSub = 16384;

class Recording : public CVmUdptHandler {
public:
  void on_complete(std::unique_ptr<CVpPerIOPkt> unit) override {
    m_units.push_back(std::move(unit));
  }
  std::vector<std::unique_ptr<CVpPerIOPkt>> m_units;
};

class Established : public CVpUdptRcv {
public:
  Established(CVpUdpts& set, uint32_t address, uint16_t port)
      : CVpUdptRcv(set, address, port, udpt::kWaitSyn, 0) {
    m_state = udpt::kEstablished;
  }
  // Minipieces counted as sent, as the serving tick counts them.
  void count_sent(uint32_t n) { m_statics.add_sent(n); }
};

class OneLinkSet : public CVpUdpts {
public:
  explicit OneLinkSet(packet_sender sender) : CVpUdpts(std::move(sender), 0) {}

private:
  std::unique_ptr<CVpUdpt> new_udpt(uint32_t address, uint16_t port, int32_t, int32_t) override {
    return std::make_unique<Established>(*this, address, port);
  }
};

struct Out {
  int command;
  uint32_t sequence;
  std::vector<uint8_t> payload;
};

class Link : public ::testing::Test {
protected:
  Link() {
    m_link = static_cast<CVpUdptSendReq*>(m_set.create_udpt(kPeer, kPort, 2, 0));
    const uint32_t id = m_set.open_socket();
    m_set.set_handler(id, m_upper);
    m_set.socket_layer().attach_udpt(id, m_link);
    // Serving is paced by both buckets; room unless a test says otherwise.
    m_set.get_global_limit_rate_adp().set_rate(100000000);
    m_link->set_rate(100000000);
    m_set.run_pass();
  }

  void pass(int64_t ms = 20) {
    m_clock.advance(ms);
    m_set.run_pass();
  }

  std::vector<Out> sent(int command) const {
    std::vector<Out> out;
    for (const Out& o : m_out)
      if (o.command == command) out.push_back(o);
    return out;
  }

  // The peer asks for minipiece `midx` of a sub-piece with number `seq`.
  void mini_request(uint32_t seq, uint32_t piece, uint32_t offset, uint32_t midx,
                    uint32_t length = kSub) {
    minireq_info r;
    r.piece = piece;
    r.offset = offset;
    r.length = length;
    r.midx = midx;
    r.set_check();
    uint8_t data[minireq_info::kSize];
    r.write(data);
    auto p = std::make_unique<CVpPacket>(5, kPort, kPeer, seq);
    p->set_payload(data, sizeof data);
    m_link->on_rcv(std::move(p));
  }

  // The peer answers with minipiece `midx` carrying `n` bytes of `fill`.
  void minipiece(uint32_t seq, uint32_t piece, uint32_t offset, uint32_t midx, uint32_t n,
                 uint8_t fill = 0x5A) {
    std::vector<uint8_t> data(12 + n, fill);
    for (int k = 0; k < 4; ++k) {
      data[k] = static_cast<uint8_t>(piece >> (24 - 8 * k));
      data[4 + k] = static_cast<uint8_t>(offset >> (24 - 8 * k));
      data[8 + k] = static_cast<uint8_t>(midx >> (24 - 8 * k));
    }
    auto p = std::make_unique<CVpPacket>(6, kPort, kPeer, seq);
    p->set_payload(data.data(), static_cast<uint32_t>(data.size()));
    m_link->on_rcv(std::move(p));
  }

  void post_node(int32_t type, uint32_t piece, uint32_t offset, uint32_t length,
                 int32_t marker = 0) {
    auto unit = std::make_unique<CVpPerIOPkt>();
    unit->node.type = type;
    unit->node.set_w(0, piece);
    unit->node.set_w(1, offset);
    unit->node.set_w(2, length);
    unit->node.extra = marker;
    if (type == 7)
      unit->node.set_payload(std::vector<uint8_t>(length, static_cast<uint8_t>(piece)));
    m_link->post(std::move(unit), udpt::kPostSend);
  }
  void post_buffer() { m_link->post(std::make_unique<CVpPerIOPkt>(), udpt::kPostRecv); }

  // Receive completions that carry a node of `type`.
  std::vector<CVpPerIOPkt*> received(int32_t type) const {
    std::vector<CVpPerIOPkt*> out;
    for (const auto& u : m_upper->m_units)
      if (u->operation == CVpPerIOPkt::kReceive && u->node.type == type) out.push_back(u.get());
    return out;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  std::vector<Out> m_out;
  bool m_sends_fail = false;
  OneLinkSet m_set{[this](const CVpPacket& p) {
    if (m_sends_fail) return -1;
    // The command data as it goes on the wire: the payload, then any lent tail.
    std::vector<uint8_t> data(CVmUpdtObserver::kSendBuffer);
    const int header = CVmUpdtObserver::encode_header(p, data.data());
    data.resize(static_cast<size_t>(CVmUpdtObserver::encode(p, data.data())));
    data.erase(data.begin(), data.begin() + header);
    m_out.push_back({p.m_command, p.m_sequence, std::move(data)});
    return 0;
  }};
  std::shared_ptr<Recording> m_upper = std::make_shared<Recording>();
  CVpUdptSendReq* m_link = nullptr;
};

// --- serving ---

TEST_F(Link, WaitingRequestsAskOnceThenBecomeTheWholeSubPiece) {
  post_buffer();
  for (uint32_t midx : {2u, 5u, 7u})
    mini_request(100 + midx, 9, kSub, midx);
  EXPECT_EQ(m_link->waiting_size(), 1u);
  pass(); // the tick announces it; it goes up at the start of the next pass
  EXPECT_EQ(received(6).size(), 0u);
  pass();
  ASSERT_EQ(received(6).size(), 1u);
  EXPECT_EQ(received(6)[0]->node.w(0), 9u);
  EXPECT_EQ(received(6)[0]->node.w(2), kSub);
  pass(); // asked once only
  EXPECT_EQ(received(6).size(), 1u);

  post_node(7, 9, kSub, kSub);
  EXPECT_EQ(m_link->waiting_size(), 0u);
  EXPECT_EQ(m_link->serve_queue_size(), 13u);
  pass();
  const auto pieces = sent(6);
  ASSERT_EQ(pieces.size(), 13u);
  for (uint32_t k = 0; k < 13; ++k) {
    EXPECT_EQ(pieces[k].sequence, 100 + k);
    EXPECT_EQ(pieces[k].payload.size(), k < 12 ? 12u + 1350u : 12u + 184u);
    EXPECT_EQ(pieces[k].payload[11], k);
  }
  EXPECT_EQ(m_link->statics().sent(), 13u);
  EXPECT_EQ(m_set.get_global_meter().sent(), 13u);
}

TEST_F(Link, RepeatedRequestIsDroppedOrServedAgainByItsAge) {
  post_node(7, 1, 0, kSub);
  mini_request(40, 1, 0, 0);
  pass();
  ASSERT_EQ(sent(6).size(), 1u);
  mini_request(41, 1, 0, 1); // queued behind what comes next
  // 150 ms after it was answered the repeat is dropped; 250 ms after, it
  // goes out again ahead of request 41 and counts as a retransmission.
  m_clock.advance(150);
  mini_request(40, 1, 0, 0);
  EXPECT_EQ(m_link->serve_queue_size(), 1u);
  m_clock.advance(100);
  mini_request(40, 1, 0, 0);
  EXPECT_EQ(m_link->serve_queue_size(), 2u);
  pass(0);
  const auto pieces = sent(6);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].sequence, 40u);
  EXPECT_EQ(pieces[2].sequence, 41u);
  EXPECT_EQ(m_link->statics().retransmitted(), 1u);
  EXPECT_EQ(m_set.get_global_meter().retransmitted(), 1u);
}

TEST_F(Link, RequestBeyondTheEndIsDroppedWithNothingSent) {
  post_node(7, 2, 0, kSub);
  mini_request(7, 2, 0, 13);
  pass();
  EXPECT_TRUE(sent(6).empty());
  EXPECT_EQ(m_link->serve_queue_size(), 0u);
}

TEST_F(Link, EmptyGlobalBucketSendsNothingAndLeavesTheOwnTokens) {
  post_node(7, 2, 0, kSub);
  m_set.get_global_limit_rate_adp().set_rate(0);
  while (m_set.get_global_limit_rate_adp().consume(1) != 0) {
  }
  const uint64_t own = m_link->bucket().tokens();
  mini_request(7, 2, 0, 0);
  pass(0);
  EXPECT_TRUE(sent(6).empty());
  EXPECT_EQ(m_link->serve_queue_size(), 1u);
  EXPECT_EQ(m_link->bucket().tokens(), own);
}

TEST_F(Link, StoreEvictsTheOldestOnlyAboveTheServedBound) {
  // Served bound 64: room for 64 x 1350 = 86400 bytes before an insert.
  for (uint32_t piece = 0; piece < 6; ++piece) {
    post_node(7, piece, 0, kSub);
    m_clock.advance(10);
  }
  EXPECT_EQ(m_link->stored_count(), 6u);
  EXPECT_EQ(m_link->stored_bytes(), 98304u);
  post_node(7, 6, 0, kSub);
  EXPECT_EQ(m_link->stored_count(), 6u);
  // Piece 0 went: its request waits for the upper layer; piece 1 is served.
  mini_request(1, 0, 0, 0);
  EXPECT_EQ(m_link->waiting_size(), 1u);
  mini_request(2, 1, 0, 0);
  EXPECT_EQ(m_link->serve_queue_size(), 1u);
  // A repeated post of a stored sub-piece stores nothing and evicts nothing.
  post_node(7, 6, 0, kSub);
  EXPECT_EQ(m_link->stored_count(), 6u);
}

TEST_F(Link, StoreKeepsSubPiecesWhoseRequestsAreQueued) {
  for (uint32_t piece = 0; piece < 6; ++piece) {
    post_node(7, piece, 0, kSub);
    m_clock.advance(10);
  }
  mini_request(1, 0, 0, 0); // queued for the next tick
  post_node(7, 6, 0, kSub);
  // Piece 1 went instead of piece 0, the oldest, whose request is queued.
  EXPECT_EQ(m_link->stored_count(), 6u);
  pass();
  ASSERT_EQ(sent(6).size(), 1u);
  EXPECT_EQ(sent(6)[0].sequence, 1u);
  mini_request(2, 1, 0, 0);
  EXPECT_EQ(m_link->waiting_size(), 1u);
  // With every stored sub-piece queued the store passes its bound rather
  // than drop data about to be sent.
  for (uint32_t piece = 2; piece < 7; ++piece)
    mini_request(10 + piece, piece, 0, 0);
  mini_request(20, 0, 0, 1);
  post_node(7, 7, 0, kSub);
  EXPECT_EQ(m_link->stored_count(), 7u);
  pass();
  EXPECT_EQ(sent(6).size(), 7u);
}

// A request whose sub-piece is no longer stored when its turn comes is
// dropped and ends the tick: what is queued behind it waits for the next
// tick, and the peer's repeat of the dropped request waits for the upper
// layer to post the sub-piece again.
TEST_F(Link, ARequestWhoseSubPieceIsGoneIsDroppedAndEndsTheTick) {
  post_buffer();
  post_node(7, 0, 0, kSub);
  mini_request(40, 0, 0, 0);
  pass();
  ASSERT_EQ(sent(6).size(), 1u);
  for (uint32_t piece = 1; piece < 7; ++piece) {
    m_clock.advance(10);
    post_node(7, piece, 0, kSub); // piece 0, served, is evicted
  }
  // The peer repeats 40 (its minipiece was lost) ahead of a request for a
  // stored sub-piece.
  m_clock.advance(300);
  mini_request(40, 0, 0, 0);
  mini_request(70, 6, 0, 0);
  EXPECT_EQ(m_link->serve_queue_size(), 2u);
  pass();
  EXPECT_EQ(sent(6).size(), 1u); // 40 dropped, 70 left for the next tick
  EXPECT_EQ(m_link->serve_queue_size(), 1u);
  EXPECT_EQ(m_link->waiting_size(), 0u); // nothing asked of the upper layer
  pass();
  ASSERT_EQ(sent(6).size(), 2u);
  EXPECT_EQ(sent(6)[1].sequence, 70u);
  EXPECT_TRUE(received(6).empty());
  // The peer's time-out repeats 40: now it waits, and is announced.
  mini_request(40, 0, 0, 0);
  EXPECT_EQ(m_link->waiting_size(), 1u);
  pass();
  pass();
  ASSERT_EQ(received(6).size(), 1u);
  EXPECT_EQ(received(6)[0]->node.w(0), 0u);
}

TEST_F(Link, APeerAskingAgainUnderNewNumbersIsAnnouncedAgain) {
  post_buffer();
  mini_request(100, 9, 0, 2);
  pass();
  pass();
  ASSERT_EQ(received(6).size(), 1u);
  // The upper layer dropped it (its queue was full). Repeats of the same
  // request announce nothing; the peer's new request for it does.
  post_buffer();
  mini_request(100, 9, 0, 2);
  mini_request(98, 9, 0, 0);
  pass();
  pass();
  EXPECT_EQ(received(6).size(), 1u);
  mini_request(500, 9, 0, 0);
  pass();
  pass();
  ASSERT_EQ(received(6).size(), 2u);
  post_node(7, 9, 0, kSub);
  pass();
  const auto pieces = sent(6);
  ASSERT_EQ(pieces.size(), 13u);
  EXPECT_EQ(pieces.front().sequence, 500u); // answered under the new numbers
}

TEST_F(Link, AFailedSendEndsTheTickAndKeepsTheRequest) {
  post_node(7, 2, 0, kSub);
  mini_request(7, 2, 0, 0);
  mini_request(8, 2, 0, 1);
  m_sends_fail = true;
  pass();
  EXPECT_EQ(m_link->serve_queue_size(), 2u);
  EXPECT_EQ(m_link->statics().sent(), 0u);
  m_sends_fail = false;
  pass();
  EXPECT_EQ(m_link->serve_queue_size(), 0u);
  EXPECT_EQ(sent(6).size(), 2u);
}

TEST_F(Link, ScoreCountsMarkedSubPieces) {
  EXPECT_EQ(m_link->score(), 0);
  post_node(7, 3, 0, kSub, 1);
  EXPECT_EQ(m_link->score(), 300);
}

// The upper layer may drop a request it was handed (a full response queue
// drops silently). The peer repeats its request under the same numbers
// until served: a repeat within a second of the hand-over is not handed up
// again, a later one is, once, into a posted buffer.
TEST_F(Link, ARepeatedRequestTheUpperLayerDroppedIsHandedUpAgain) {
  post_buffer();
  mini_request(40, 3, 0, 0);
  pass();
  pass(0); // what the tick announced goes up at the start of the next pass
  ASSERT_EQ(received(6).size(), 1u);
  post_buffer();
  struct Case {
    int64_t advance;
    size_t handed_up;
  };
  // Repeats at 500 ms and 990 ms are dropped (answered or asked within the
  // second); the one at 1,100 ms goes up again; the next 500 ms later not.
  const Case cases[] = {{500, 1}, {490, 1}, {110, 2}, {500, 2}};
  for (const Case& c : cases) {
    m_clock.advance(c.advance);
    mini_request(40, 3, 0, 0);
    pass(1);
    pass(0);
    EXPECT_EQ(received(6).size(), c.handed_up) << c.advance;
  }
  EXPECT_EQ(m_link->waiting_size(), 1u);
  post_node(7, 3, 0, kSub);
  pass();
  EXPECT_EQ(sent(6).size(), 13u);
}

// On a fast link the served bound follows four seconds of sending, and the
// store of sub-pieces kept for repeats follows it: each insert above the
// bound's worth of minipieces evicts the oldest, whose buffer goes to the
// spare store, and a request for an evicted sub-piece waits for the upper
// layer to post it again.
TEST_F(Link, StoreOfAFastLinkFollowsTheServedBound) {
  static_cast<Established*>(m_link)->count_sent(2000); // 560,000 B/s over 5 s
  pass(5000);
  ASSERT_EQ(m_link->served_bound(), 1600u);
  CVpSubpieceBuffers::trim(0);
  for (uint32_t piece = 0; piece < 200; ++piece) {
    post_node(7, piece, 0, kSub);
    m_clock.advance(1);
    ASSERT_LE(m_link->stored_bytes(), 1600u * 1350u + kSub) << piece;
  }
  const size_t held = 1600u * 1350u / kSub + 1; // 132
  EXPECT_EQ(m_link->stored_count(), held);
  EXPECT_EQ(CVpSubpieceBuffers::kept(), 200u - held);
  mini_request(1, 199, 0, 0);
  EXPECT_EQ(m_link->serve_queue_size(), 1u);
  mini_request(2, 0, 0, 0);
  EXPECT_EQ(m_link->waiting_size(), 1u);
  CVpSubpieceBuffers::trim(0);
}

// The store's eviction order over many sub-pieces: the oldest creation time
// first and, among sub-pieces stored in the same millisecond, the lowest
// key (offset, then piece); queued ones are passed over; the byte total and
// the marked count follow every insert and eviction.
TEST_F(Link, StoreEvictsByAgeThenKeyAndKeepsItsTotals) {
  // Pieces 0-3 in one millisecond (posted in the order 3, 1, 0, 2, offset
  // 16384 before offset 0 for piece 1), then 4-9 one millisecond apart.
  const std::vector<std::pair<uint32_t, uint32_t>> same_time = {
      {3, 0}, {1, kSub}, {1, 0}, {0, 0}, {2, 0}};
  for (const auto& [piece, offset] : same_time)
    post_node(7, piece, offset, kSub, piece == 1 ? 1 : 0);
  for (uint32_t piece = 4; piece < 10; ++piece) {
    m_clock.advance(1);
    post_node(7, piece, 0, kSub);
  }
  // 11 x 16384 stored: each insert above 86400 bytes evicted one first.
  // Inserts 7 to 11 found 6 x 16384 (above the bound) and evicted, in key
  // order among the first millisecond: (0,0), (1,0), (2,0), (3,0), (1,16384).
  EXPECT_EQ(m_link->stored_count(), 6u);
  EXPECT_EQ(m_link->stored_bytes(), 6u * kSub);
  EXPECT_EQ(m_link->score(), 0); // both marked sub-pieces of piece 1 are gone
  for (uint32_t piece = 0; piece < 4; ++piece) {
    mini_request(100 + piece, piece, 0, 0);
  }
  EXPECT_EQ(m_link->waiting_size(), 4u);
  // Piece 4 is now the oldest; with its request queued, piece 5 goes.
  mini_request(200, 4, 0, 0);
  post_node(7, 10, 0, kSub);
  EXPECT_EQ(m_link->stored_count(), 6u);
  mini_request(201, 5, 0, 0);
  EXPECT_EQ(m_link->waiting_size(), 5u);
  mini_request(202, 6, 0, 0);
  EXPECT_EQ(m_link->waiting_size(), 5u);
}

// --- requesting ---

TEST_F(Link, RequestBecomesThirteenMiniRequestsFiveSentAtOnce) {
  post_node(6, 4, kSub, kSub);
  EXPECT_EQ(m_link->request_queue_size(), 13u);
  pass();
  const auto reqs = sent(5);
  ASSERT_EQ(reqs.size(), 5u);
  for (uint32_t k = 0; k < 5; ++k) {
    const minireq_info r = minireq_info::read(reqs[k].payload.data());
    EXPECT_EQ(reqs[k].sequence, k);
    EXPECT_EQ(r.midx, k);
    EXPECT_EQ(r.length, kSub);
    EXPECT_TRUE(r.check_mini_req());
  }
  EXPECT_EQ(m_link->window().size(), 13u);
  // A repeated request for a pending sub-piece adds nothing.
  post_node(6, 4, kSub, kSub);
  EXPECT_EQ(m_link->request_queue_size(), 0u);
  EXPECT_EQ(m_set.get_global_meter().req_sent(), 2u);
}

TEST_F(Link, ProgressCountsSavedAndWaitingMinipieces) {
  EXPECT_EQ(m_link->rcv_quantity(4, kSub), -1);
  post_node(6, 4, kSub, kSub);
  pass();
  for (uint32_t m = 0; m < 3; ++m)
    minipiece(m, 4, kSub, m, 1350);
  pass();
  EXPECT_EQ(m_link->rcv_quantity(4, kSub), 3 * 1350);
  minipiece(3, 4, kSub, 3, 1350);
  minipiece(4, 4, kSub, 4, 1350);
  EXPECT_EQ(m_link->rcv_quantity(4, kSub), 5 * 1350);
  // A second copy of minipiece 3 answers no outstanding request.
  pass();
  minipiece(3, 4, kSub, 3, 1350);
  pass();
  EXPECT_EQ(m_link->rcv_quantity(4, kSub), 5 * 1350);
  EXPECT_EQ(m_link->statics().received(), 5u);
  // Waiting copies are counted before they are checked, but progress never
  // passes the sub-piece's length.
  for (int k = 0; k < 9; ++k)
    minipiece(5, 4, kSub, 5, 1350);
  EXPECT_EQ(m_link->rcv_quantity(4, kSub), static_cast<int32_t>(kSub));
}

TEST_F(Link, LastMinipieceMustHaveItsExactLength) {
  post_buffer();
  post_node(6, 4, 0, kSub);
  pass();
  for (uint32_t m = 0; m < 12; ++m)
    minipiece(m, 4, 0, m, 1350);
  minipiece(12, 4, 0, 12, 185);
  pass();
  EXPECT_TRUE(received(7).empty());
  EXPECT_EQ(m_link->rcv_quantity(4, 0), 12 * 1350);
  // Cancel and ask again: the repeat completes with the right length.
  m_link->cancel(4, 0, kSub);
  post_node(6, 4, 0, kSub);
  pass();
  for (uint32_t m = 0; m < 13; ++m)
    minipiece(13 + m, 4, 0, m, m < 12 ? 1350 : 184, static_cast<uint8_t>(m));
  pass();
  pass();
  ASSERT_EQ(received(7).size(), 1u);
  const CVmNode& node = received(7)[0]->node;
  EXPECT_EQ(node.w(0), 4u);
  EXPECT_EQ(node.w(1), 0u);
  ASSERT_EQ(node.payload().size(), kSub);
  EXPECT_EQ(node.payload()[1350 * 12], 12);
  EXPECT_EQ(node.win_units, 1u);
}

// The sub-piece's buffer is filled as its minipieces arrive, without being
// zeroed first: whatever the order of arrival (gaps left and filled later,
// the short last one first), every byte lands at its own offset.
TEST_F(Link, MinipiecesInAnyOrderAssembleTheExactSubPiece) {
  const std::vector<std::vector<uint32_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
      {12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 2, 4, 6, 8, 10, 12, 1, 3, 5, 7, 9, 11},
      {5, 0, 1, 6, 2, 3, 12, 4, 7, 8, 11, 9, 10},
  };
  std::vector<uint8_t> expected(kSub);
  for (uint32_t k = 0; k < kSub; ++k)
    expected[k] = static_cast<uint8_t>(k / 1350 * 17 + 3);
  uint32_t piece = 20;
  for (const auto& order : orders) {
    SCOPED_TRACE(order[0] * 100 + order[1]);
    m_upper->m_units.clear();
    post_buffer();
    post_node(6, piece, 0, kSub);
    pass();
    const uint32_t first = (piece - 20) * 13; // the numbers of its mini requests
    for (const uint32_t m : order)
      minipiece(first + m, piece, 0, m, m < 12 ? 1350 : 184, expected[m * 1350]);
    pass();
    pass();
    ASSERT_EQ(received(7).size(), 1u);
    EXPECT_EQ(received(7)[0]->node.payload(), expected);
    ++piece;
  }
}

// A buffer given back by the upper layer (full of an old sub-piece's bytes)
// collects the next sub-piece from empty: a shorter one completes with its
// own length, a long one filled out of order holds only its own bytes.
TEST_F(Link, ASpentBufferCollectsTheNextSubPieceFromEmpty) {
  const uint32_t lengths[] = {2700, kSub, 1};
  uint32_t number = 0;
  uint32_t piece = 40;
  for (const uint32_t length : lengths) {
    SCOPED_TRACE(length);
    while (CVpSubpieceBuffers::kept() != 0)
      CVpSubpieceBuffers::take(1);
    CVpSubpieceBuffers::give_back(std::vector<uint8_t>(kSub, 0xEE));
    ASSERT_EQ(CVpSubpieceBuffers::kept(), 1u);
    m_upper->m_units.clear();
    post_buffer();
    post_node(6, piece, 0, length);
    pass();
    const uint32_t count = (length + 1349) / 1350;
    EXPECT_EQ(CVpSubpieceBuffers::kept(), 1u); // nothing taken before a minipiece
    std::vector<uint8_t> expected(length);
    for (uint32_t m = count; m-- > 0;) {
      const uint32_t n = std::min<uint32_t>(1350, length - m * 1350);
      std::fill_n(expected.begin() + m * 1350, n, static_cast<uint8_t>(m + 1));
      minipiece(number + m, piece, 0, m, n, static_cast<uint8_t>(m + 1));
    }
    pass();
    pass();
    EXPECT_EQ(CVpSubpieceBuffers::kept(), 0u);
    ASSERT_EQ(received(7).size(), 1u);
    EXPECT_EQ(received(7)[0]->node.payload(), expected);
    number += count;
    ++piece;
  }
}

TEST_F(Link, CancelRemovesOnlyItsWaitingMinipiecesAndRequests) {
  post_node(6, 1, 0, kSub); // numbers 0..12
  post_node(6, 2, 0, kSub); // numbers 13..25
  pass();
  // Arrived, not yet processed: 4 of sub-piece 1 between 2 of sub-piece 2.
  minipiece(0, 1, 0, 0, 1350);
  minipiece(13, 2, 0, 0, 1350);
  minipiece(1, 1, 0, 1, 1350);
  minipiece(2, 1, 0, 2, 1350);
  minipiece(14, 2, 0, 1, 1350);
  minipiece(3, 1, 0, 3, 1350);
  EXPECT_EQ(m_link->rcv_quantity(1, 0), 4 * 1350);
  const size_t in_window = m_link->window().size();
  EXPECT_EQ(m_link->cancel(1, 0, kSub), 0);
  EXPECT_EQ(m_link->rcv_quantity(1, 0), -1);
  EXPECT_EQ(m_link->rcv_quantity(2, 0), 2 * 1350);
  EXPECT_EQ(m_link->window().size(), in_window - 13);
  pass();
  EXPECT_EQ(m_link->rcv_quantity(2, 0), 2 * 1350);
  EXPECT_EQ(m_link->statics().received(), 2u);
  // Cancelling what is not pending changes nothing.
  EXPECT_EQ(m_link->cancel(7, 0, kSub), 0);
}

TEST_F(Link, CancelledFinishedSubPieceIsNeverReturned) {
  post_node(6, 1, 0, kSub);
  post_node(6, 2, 0, kSub);
  pass();
  for (uint32_t m = 0; m < 13; ++m)
    minipiece(m, 1, 0, m, m < 12 ? 1350 : 184);
  for (uint32_t m = 0; m < 13; ++m)
    minipiece(13 + m, 2, 0, m, m < 12 ? 1350 : 184);
  pass(); // both finished, no buffer posted yet
  EXPECT_TRUE(received(7).empty());
  m_link->cancel(1, 0, kSub);
  post_buffer();
  pass();
  pass();
  ASSERT_EQ(received(7).size(), 1u);
  EXPECT_EQ(received(7)[0]->node.w(0), 2u);
}

// A sub-piece finished while no buffer was posted, then cancelled and asked
// again: the finish belonged to the cancelled request. The new request
// completes only once its own minipieces arrive, with exactly its length,
// never early with an empty or short payload.
TEST_F(Link, SubPieceAskedAgainAfterACancelCompletesWithItsOwnBytes) {
  for (const uint32_t again : {1u, 23184u, kSub}) {
    SCOPED_TRACE(again);
    m_upper->m_units.clear();
    post_node(6, 0, 0, 1);
    pass();
    ASSERT_FALSE(sent(5).empty());
    const uint32_t first = sent(5).back().sequence; // the re-ask's numbers follow
    minipiece(first, 0, 0, 0, 1);
    pass(); // finished, no buffer posted
    EXPECT_TRUE(received(7).empty());
    post_buffer();
    m_link->cancel(0, 0, 1);
    post_node(6, 0, 0, again);
    pass();
    pass();
    EXPECT_TRUE(received(7).empty());
    EXPECT_EQ(m_link->rcv_quantity(0, 0), 0);
    const uint32_t count = (again + 1349) / 1350;
    for (uint32_t m = 0; m < count; ++m)
      minipiece(first + 1 + m, 0, 0, m, std::min<uint32_t>(1350, again - m * 1350), 0x61);
    pass();
    pass();
    ASSERT_EQ(received(7).size(), 1u);
    EXPECT_EQ(received(7)[0]->error, 0);
    EXPECT_EQ(received(7)[0]->node.payload(), std::vector<uint8_t>(again, 0x61));
    EXPECT_EQ(m_link->rcv_quantity(0, 0), -1);
  }
}

} // namespace
