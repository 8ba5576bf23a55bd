/*
 * Exercises CVmBitArray, and through it CVmBit and CVmSubBit, with fake peers that record what
 * they are sent and a clock that the tests move by hand. Most checks compare three things: the
 * return value, the messages recorded by the peers, and the sub-piece states written out as a
 * string. Pieces are 262144 bytes and sub-pieces 16384, so a full piece has 16 and `i << 14` is
 * the offset of sub-piece i. One test uses a second thread, to report results while the map is
 * being collected.
 */
#include "kernel/Peer/CVmBitArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/IVmRequestPeer.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace {

// A peer that records what it is sent and asked to cancel; refuses sends
// while `refuse` is set.
class FakePeer : public IVmRequestPeer {
public:
  // The two flags choose how requests to this peer are addressed, which the addressing tests
  // compare.
  explicit FakePeer(bool super = false, bool live = false) : m_super(super), m_live(live) {}
  int32_t send_node(CVmNode&& node) override {
    // A refused send records nothing, so `sent` lists accepted messages only.
    if (refuse) return -3;
    sent.push_back({node.type, node.w(0), node.w(1), node.w(2)});
    tags.push_back(node.tag);
    return 0;
  }
  void cancel_request(int32_t type, uint32_t index, uint32_t offset, uint32_t length, int32_t event) override {
    cancels.push_back({type, index, offset, length});
    events.push_back(event);
  }
  bool is_super_node() const override { return m_super; }
  bool is_hm_peer() const override { return false; }
  bool is_live() const override { return m_live; }

  using Msg = std::tuple<int32_t, uint32_t, uint32_t, uint32_t>;
  std::vector<Msg> sent, cancels;
  std::vector<int32_t> tags, events;
  bool refuse = false;

private:
  bool m_super, m_live;
};

// A sub-piece of -1 leaves the choice to the walk through the piece; the tag must come out
// unchanged on each node sent.
req_parameter any_of(uint32_t piece) {
  req_parameter p;
  p.mode = 4;
  p.piece = piece;
  p.subpiece = -1;
  p.tag = 1500;
  return p;
}

// As any_of, but a sub-piece that is already requested may be asked for again, within a limit on
// its requesters and once the earlier request is older than `age` milliseconds.
req_parameter duplicates_of(uint32_t piece, int32_t max, int32_t age) {
  req_parameter p = any_of(piece);
  p.allow_duplicate = true;
  p.max_requesters = max;
  p.min_age_ms = age;
  return p;
}

class BitArrayTest : public ::testing::Test {
protected:
  // Declared before m_scoped, which refers to it, so it is still alive when m_scoped is destroyed.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 1000};
  VM::ScopedClock m_scoped{m_clock};
  CVmBitArray m_map;

  // "F" free, "R" requested, "D" downloaded per sub-piece.
  std::string states(uint32_t piece) {
    CVmBit* bit = m_map.find(piece);
    if (bit == nullptr) return "absent";
    std::string out;
    // The status value indexes the text, so this relies on 0 being free, 1 requested and 2
    // downloaded.
    for (int32_t i = 0; i < bit->subpiece_count; ++i) out += "FRD"[bit->sub(static_cast<uint32_t>(i) << 14)->status];
    return out;
  }
};

TEST_F(BitArrayTest, PieceGeometry) {
  struct Case {
    uint32_t piece;
    uint64_t total;
    int32_t subs;
    int32_t last_len;
  };
  // Piece 3 of 1000000 bytes has 213568 left: 13 full sub-pieces take 212992, and a fourteenth
  // holds 576. 40000 bytes make two full ones and 7232. 32768 divides exactly and adds no short
  // one. Piece 5 would begin at 1310720, past the end, and so has none.
  const Case cases[] = {
      {3, 1000000, 14, 576}, {2, 1000000, 16, 16384}, {0, 40000, 3, 7232}, {0, 32768, 2, 16384}, {5, 1000000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    CVmBitArray map;
    ASSERT_EQ(0, map.add_piece(c.piece, c.total));
    CVmBit* bit = map.find(c.piece);
    EXPECT_EQ(c.subs, bit->subpiece_count);
    EXPECT_EQ(c.subs, bit->free_count);
    // With no sub-pieces there is no last one to look at, and c.subs - 1 would turn into a huge
    // offset.
    if (c.subs > 0) {
      EXPECT_EQ(c.last_len, bit->sub(static_cast<uint32_t>(c.subs - 1) << 14)->subpiece_len);
    }
  }
  ASSERT_EQ(0, m_map.add_piece(1, 1000000));
  // Even a piece reported as failed keeps its place: both ways of adding refuse an index that is
  // still in the map.
  m_map.find(1)->set_result(CVmBit::kFailed);
  EXPECT_EQ(-1, m_map.add_piece(1, 1000000));
  EXPECT_EQ(-1, m_map.insert_piece(1, 100, true));
}

TEST_F(BitArrayTest, AllocationBuildsRequestsAndSpendsBudgets) {
  FakePeer peer;
  ASSERT_EQ(0, m_map.add_piece(4, 10 * 262144));
  // Marking sub-pieces downloaded needs no earlier request; these three make the walk start its
  // grants at the fourth.
  m_map.subpiece_downloaded(4, 0);
  m_map.subpiece_downloaded(4, 16384);
  m_map.subpiece_downloaded(4, 32768);
  int32_t pieces = 3, subs = 2;
  req_parameter p = any_of(4);
  // The shift is added to the piece index in the message only, 4 + 100 = 104, while the map is
  // still searched for piece 4.
  p.piece_shift = 100;
  p.extra = 5;
  EXPECT_EQ(2, m_map.alloc_subpieces(&peer, pieces, subs, p));
  // One piece is spent for the whole call, however many sub-pieces it granted.
  EXPECT_EQ(2, pieces);
  EXPECT_EQ(0, subs);
  EXPECT_EQ("DDDRRFFFFFFFFFFF", states(4));
  EXPECT_EQ((std::vector<FakePeer::Msg>{{6, 104, 3 * 16384, 16384}, {6, 104, 4 * 16384, 16384}}), peer.sent);
  EXPECT_EQ((std::vector<int32_t>{1500, 1500}), peer.tags);
  req_parameter absent = any_of(9);
  // An absent piece answers -1, which sets it apart from a piece that has nothing to give (0).
  EXPECT_EQ(-1, m_map.alloc_subpieces(&peer, pieces, subs, absent));
}

TEST_F(BitArrayTest, OneNamedSubpieceAndStartPositions) {
  FakePeer peer;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(0, m_map.add_piece(i, 3 * 262144));
  int32_t pieces = 9, subs = 99;
  req_parameter one = any_of(0);
  one.subpiece = 7;
  EXPECT_EQ(1, m_map.alloc_subpieces(&peer, pieces, subs, one));
  EXPECT_EQ(0, m_map.alloc_subpieces(&peer, pieces, subs, one)); // already held by this peer
  EXPECT_EQ("FFFFFFFRFFFFFFFF", states(0));

  req_parameter from = any_of(0);
  // The start position is piece 1, sub-piece 14. A piece below it gives nothing, piece 1 gives
  // only 14 and 15, and a later piece is walked from its beginning.
  from.start_piece = 1;
  from.start_subpiece = 14;
  EXPECT_EQ(0, m_map.alloc_subpieces(&peer, pieces, subs, from)); // below the start piece
  from.piece = 1;
  EXPECT_EQ(2, m_map.alloc_subpieces(&peer, pieces, subs, from));
  EXPECT_EQ("FFFFFFFFFFFFFFRR", states(1));
  from.piece = 2;
  // Piece 2 has 16 free sub-pieces, so this budget is what ends the walk after three.
  subs = 3;
  EXPECT_EQ(3, m_map.alloc_subpieces(&peer, pieces, subs, from)); // past the start piece: from 0
  EXPECT_EQ("RRRFFFFFFFFFFFFF", states(2));
}

TEST_F(BitArrayTest, LiveAndAbsoluteAddressing) {
  FakePeer live(false, true), server(true, false);
  ASSERT_EQ(0, m_map.insert_piece(2, 262144, false));
  req_parameter p = any_of(2);
  p.chunk = 900;
  p.subpiece = 1;
  int32_t pieces = 1, subs = 1;
  EXPECT_EQ(1, m_map.alloc_subpieces(&live, pieces, subs, p));
  // For a live peer the chunk takes the place of the piece index, and the piece moves into the
  // offset: 16384 + 2 * 262144 = 540672.
  EXPECT_EQ((FakePeer::Msg{6, 900, 16384 + 2 * 262144, 16384}), live.sent.at(0));
  req_parameter abs = any_of(2);
  abs.mode = 3;
  abs.abs_piece = 77;
  abs.base_offset = 0x100000;
  abs.subpiece = 2;
  EXPECT_EQ(1, m_map.alloc_subpieces(&server, pieces, subs, abs));
  // Mode 3 sends abs_piece as the index and counts the offset from base_offset: 1048576 + 32768 +
  // 524288 = 1605632. The super node is sent type 236 where the other peers get type 6.
  EXPECT_EQ((FakePeer::Msg{236, 77, 0x100000 + 2 * 16384 + 2 * 262144, 16384}), server.sent.at(0));
}

TEST_F(BitArrayTest, RefusedSendChangesNothing) {
  FakePeer peer;
  peer.refuse = true;
  ASSERT_EQ(0, m_map.add_piece(0, 262144));
  CVmBit* bit = m_map.find(0);
  req_parameter p = any_of(0);
  p.subpiece = 0;
  // Asked directly, the sub-piece hands back the peer's own error code; through the map the same
  // refusal counts as 0 granted, and the piece budget stays at 1.
  EXPECT_EQ(-3, bit->sub(0)->alloc(&peer, p));
  int32_t pieces = 1, subs = 4;
  p.subpiece = -1;
  EXPECT_EQ(0, m_map.alloc_subpieces(&peer, pieces, subs, p));
  EXPECT_EQ(1, pieces);
  EXPECT_EQ(std::string(16, 'F'), states(0));
}

TEST_F(BitArrayTest, DuplicateRequestsByAgeAndCount) {
  FakePeer a, b, c;
  ASSERT_EQ(0, m_map.add_piece(0, 262144));
  CVmSubBit* sub = m_map.find(0)->sub(0);
  req_parameter first = any_of(0);
  first.subpiece = 0;
  ASSERT_EQ(1, sub->alloc(&a, first));
  // At most two requesters, and the earlier request must be more than 500 ms old. The bound is
  // strict: at 500 ms the answer is still no, at 501 yes.
  req_parameter dup = duplicates_of(0, 2, 500);
  dup.subpiece = 0;
  EXPECT_FALSE(sub->can_request(&b, first)); // duplicates not allowed
  EXPECT_FALSE(sub->can_request(&b, dup));   // too young
  m_clock.advance(500);
  EXPECT_FALSE(sub->can_request(&b, dup));
  m_clock.advance(1);
  EXPECT_TRUE(sub->can_request(&b, dup));
  EXPECT_TRUE(sub->can_request(&a, dup)); // the holder itself may be asked again
  ASSERT_EQ(1, sub->alloc(&b, dup));
  // 1000 ms is well past the minimum age, so the number of requesters alone refuses the third
  // peer.
  m_clock.advance(1000);
  EXPECT_FALSE(sub->can_request(&c, dup)); // two hold it: the limit
}

// A sub-piece taken from peers that already asked for it is logged (712)
// with its place, status, requester count and the two times; a first
// request is not.
TEST_F(BitArrayTest, GrabbingARequestedSubPieceIsLogged) {
  // Puts the log this test reads under a temporary home directory.
  ScopedTempHome home;
  config_set_int(240, 7);
  ASSERT_EQ(0, CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual));
  FakePeer a, b;
  ASSERT_EQ(0, m_map.add_piece(0, 262144));
  CVmSubBit* sub = m_map.find(0)->sub(16384);
  req_parameter p = duplicates_of(0, 3, 100);
  p.subpiece = 1;
  ASSERT_EQ(1, sub->alloc(&a, p));
  // Time of the first request; the second follows 200 ms later, and the record must carry both.
  const int64_t first = now_ms();
  m_clock.advance(200);
  ASSERT_EQ(1, sub->alloc(&b, p));
  // The log manager was started in manual mode, so the test runs the pass itself before it reads
  // the file.
  CVmLogManager::instance().runnable()->run_pass();
  std::vector<std::string> lines;
  for (const std::string& line :
       vmtest::read_lines(kernel_home_dir_narrow() + "/VelmorinService.log"))
    if (line.rfind("712|", 0) == 0) lines.push_back(line);
  // Done ahead of the ASSERT below, which would leave the test on failure and skip it.
  CVmLogManager::destroy_instance();
  config_set_int(240, 3);
  ASSERT_EQ(1u, lines.size());
  // rfind from position 0 tests for a prefix, so whatever follows the two times is not compared.
  // The requester count is 1 because only the first peer held the sub-piece when the second took
  // it.
  EXPECT_EQ(0u, lines[0].rfind("712|0|16384|1|1|" + std::to_string(first + 200) + "|" +
                                   std::to_string(first) + "|",
                               0))
      << lines[0];
}

TEST_F(BitArrayTest, DeliveryCancelsTheOtherRequests) {
  FakePeer a, b;
  ASSERT_EQ(0, m_map.add_piece(3, 10 * 262144));
  CVmSubBit* sub = m_map.find(3)->sub(16384);
  req_parameter p = duplicates_of(3, 5, 0);
  p.subpiece = 1;
  ASSERT_EQ(1, sub->alloc(&a, p));
  // Age must exceed the minimum even when that is 0, so the clock has to move before a second peer
  // may ask.
  m_clock.advance(1);
  ASSERT_EQ(1, sub->alloc(&b, p));
  // 0, not 1: the sub-piece is taken but the piece is not complete. The peer that delivered gets
  // no cancel.
  EXPECT_EQ(0, m_map.subpiece_received(&a, 3, 16384, 0, 0));
  EXPECT_EQ((std::vector<FakePeer::Msg>{{6, 3, 16384, 16384}}), b.cancels);
  EXPECT_EQ(CVmSubBit::kEventDelivered, b.events.at(0));
  EXPECT_TRUE(a.cancels.empty());
  // The late copy from the cancelled peer is refused.
  EXPECT_EQ(-1, m_map.subpiece_received(&b, 3, 16384, 0, 0));
  EXPECT_TRUE(m_map.is_subpiece_done(3, 16384));
  EXPECT_TRUE(m_map.is_subpiece_done(8, 0)); // absent piece
  // 16 << 14 is 262144, the first offset past a full piece.
  EXPECT_EQ(-1, m_map.subpiece_received(&b, 3, 16 << 14, 0, 0)); // no such sub-piece
}

TEST_F(BitArrayTest, ShiftedCancelsUseEachPeersAddressing) {
  FakePeer plain, server(true);
  ASSERT_EQ(0, m_map.add_piece(2, 10 * 262144));
  CVmSubBit* sub = m_map.find(2)->sub(0);
  req_parameter p = duplicates_of(2, 5, 0);
  p.subpiece = 0;
  ASSERT_EQ(1, sub->alloc(&plain, p));
  m_clock.advance(1);
  ASSERT_EQ(1, sub->alloc(&server, p));
  FakePeer winner;
  // The delivering peer had asked for nothing, so both holders are cancelled. The shift of 10
  // turns index 2 into 12 for the plain peer; the super node keeps index 2 and finds the piece in
  // the offset, 2 * 262144 = 524288.
  EXPECT_EQ(0, m_map.find(2)->subpiece_received(0, &winner, 10, 0));
  EXPECT_EQ((FakePeer::Msg{6, 12, 0, 16384}), plain.cancels.at(0));
  EXPECT_EQ((FakePeer::Msg{236, 2, 2 * 262144, 16384}), server.cancels.at(0));
}

TEST_F(BitArrayTest, FailedDeliveryFreesTheSubpiece) {
  FakePeer a;
  ASSERT_EQ(0, m_map.add_piece(0, 262144));
  int32_t pieces = 1, subs = 1;
  req_parameter p = any_of(0);
  ASSERT_EQ(1, m_map.alloc_subpieces(&a, pieces, subs, p));
  EXPECT_EQ(15, m_map.free_subpieces(0));
  // An outcome of -1 gives the sub-piece back: the free count goes from 15 to 16, and it can be
  // requested again.
  EXPECT_EQ(0, m_map.subpiece_received(&a, 0, 0, 0, -1));
  EXPECT_EQ(16, m_map.free_subpieces(0));
  EXPECT_EQ(-1, m_map.free_subpieces(1));
}

TEST_F(BitArrayTest, FinishedPiecesLeaveOnlyWhenReportedDone) {
  ASSERT_EQ(0, m_map.add_piece(0, 40000));
  ASSERT_EQ(0, m_map.add_piece(1, 10 * 262144));
  // Offsets 0, 16384 and 32768 cover all three sub-pieces of the 40000 bytes.
  for (uint32_t off = 0; off < 40000; off += 16384) m_map.subpiece_downloaded(0, off);
  std::vector<uint32_t> done;
  m_map.take_finished(done);
  EXPECT_TRUE(done.empty()); // complete but not reported
  EXPECT_EQ(0, m_map.notify_download_piece(0, true, 0));
  EXPECT_EQ(-1, m_map.notify_download_piece(7, true, 0));
  m_map.take_finished(done);
  EXPECT_EQ((std::vector<uint32_t>{0}), done);
  EXPECT_EQ("absent", states(0));

  for (uint32_t s = 0; s < 16; ++s) m_map.subpiece_downloaded(1, s << 14);
  EXPECT_EQ(0, m_map.notify_download_piece(1, false, 0));
  done.clear();
  // The failed result takes effect during this collection, not when it is reported: the piece
  // stays in the map and all its sub-pieces become free for another download.
  m_map.take_finished(done);
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(std::string(16, 'F'), states(1)); // reset to all free
}

// Storage reports checked pieces from its file thread while the network pass
// collects finished ones: each piece comes out exactly once, and its result is
// handed over under the map's lock (ThreadSanitizer saw it written unguarded).
TEST_F(BitArrayTest, PiecesReportedFromTheFileThreadAreCollectedOnce) {
  constexpr uint32_t kPieces = 64;
  for (uint32_t p = 0; p < kPieces; ++p) {
    ASSERT_EQ(0, m_map.add_piece(p, kPieces * 262144ull));
    // Every piece is complete before the thread starts, so the thread changes nothing but results.
    for (uint32_t s = 0; s < 16; ++s) m_map.subpiece_downloaded(p, s << 14);
  }
  std::thread storage([&] {
    for (uint32_t p = 0; p < kPieces; ++p) m_map.notify_download_piece(p, true, 0);
  });
  std::vector<uint32_t> done;
  // Measured on the steady clock, as the manual one stands still here. A lost piece then fails the
  // comparison below instead of looping for ever.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done.size() < kPieces && std::chrono::steady_clock::now() < give_up) m_map.take_finished(done);
  // No assertion that returns may stand between starting the thread and this join: destroying a
  // joinable std::thread ends the process.
  storage.join();
  std::vector<uint32_t> all(kPieces);
  for (uint32_t p = 0; p < kPieces; ++p) all[p] = p;
  // Pieces may come out over several passes; once sorted, a repeated or missing one makes the
  // lists differ.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(all, done);
  EXPECT_TRUE(m_map.pieces().empty());
}

TEST_F(BitArrayTest, ReturnedRequestsAndRanges) {
  FakePeer a;
  ASSERT_EQ(0, m_map.add_piece(5, 40 * 262144));
  ASSERT_EQ(0, m_map.add_piece(12, 40 * 262144));
  ASSERT_EQ(0, m_map.add_piece(15, 40 * 262144));
  m_map.subpiece_downloaded(12, 0);
  m_map.subpiece_downloaded(15, 0);
  m_map.subpiece_downloaded(15, 16384);
  m_map.subpiece_downloaded(5, 0);
  // The walk starts at the lowest piece and stops at the first outside the
  // range: piece 5 ends it at once for (10, 20).
  EXPECT_EQ(0, m_map.count_in_range(10, 20));
  // One sub-piece each from pieces 5 and 12 and two from piece 15.
  EXPECT_EQ(4, m_map.count_in_range(5, 20));
  EXPECT_EQ(1, m_map.count_in_range(0, 10));
  EXPECT_EQ(0, m_map.count_in_range(16, 40));

  ASSERT_EQ(0, m_map.add_piece(20, 40 * 262144));
  int32_t pieces = 1, subs = 1;
  req_parameter p = any_of(20);
  ASSERT_EQ(1, m_map.alloc_subpieces(&a, pieces, subs, p));
  // A returned request names the piece in word 0 and the offset in word 1.
  CVmNode back(6);
  back.set_w(0, 20);
  back.set_w(1, 0);
  EXPECT_EQ(0, m_map.return_request(back, &a));
  EXPECT_EQ("absent", states(20)); // nothing requested or downloaded left
  // Piece 12 has no requests either, but its one downloaded sub-piece keeps it in the map.
  back.set_w(0, 12);
  EXPECT_EQ(0, m_map.return_request(back, &a));
  EXPECT_NE("absent", states(12));
  back.set_w(1, 0xFFFFFFFF); // an offset outside the piece changes nothing
  EXPECT_EQ(0, m_map.return_request(back, &a));
}

TEST_F(BitArrayTest, UntouchedAndStale) {
  FakePeer a;
  ASSERT_EQ(0, m_map.add_piece(0, 262144));
  EXPECT_TRUE(m_map.is_piece_untouched(0));
  EXPECT_FALSE(m_map.is_piece_untouched(1));
  // Staleness begins after kStaleMs, not at it: 30000 ms is not stale, 30001 is.
  m_clock.advance(30000);
  EXPECT_FALSE(m_map.is_piece_stale(0));
  m_clock.advance(1);
  EXPECT_TRUE(m_map.is_piece_stale(0));
  int32_t pieces = 1, subs = 1;
  req_parameter p = any_of(0);
  m_map.alloc_subpieces(&a, pieces, subs, p);
  EXPECT_FALSE(m_map.is_piece_untouched(0));
  // A reset also withdraws the open request from its peer, with an event code of its own, before
  // the piece counts as untouched again.
  m_map.find(0)->reset_all();
  EXPECT_EQ((std::vector<FakePeer::Msg>{{6, 0, 0, 16384}}), a.cancels);
  EXPECT_EQ(CVmSubBit::kEventReset, a.events.at(0));
  EXPECT_TRUE(m_map.is_piece_untouched(0));
  m_map.clear();
  EXPECT_TRUE(m_map.pieces().empty());
}

} // namespace
