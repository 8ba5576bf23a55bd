/*
 * Drives the media-server peer on a manual clock, with a scripted transport in place of the
 * network and a fake grid in place of the task. A request comes from grid.plan or through
 * send_node, do_run puts its text into transport->sent, and bytes given to feed() are parsed by a
 * later do_run, which puts bodies into grid.written and unanswered requests into grid.returned.
 * Time moves only when a test advances it, so pauses and time-outs can be checked to the
 * millisecond. Several tests build a second peer where they need fresh parser state or other
 * settings.
 */
#include "kernel/source/CVmHttpMSPeer.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "kernel/source/CVmHttpSmallVideoMSPeer.h"
#include "kernel/source/VmHttpPeerTestSupport_test.h"

namespace http_ms_peer_test {

constexpr uint32_t kSub = 16384;

// Content-Length follows the body but the range follows length, so a test can announce a range
// that its body does not fill. The last byte is inclusive: first 16384 with length 16384 gives
// "bytes 16384-32767".
std::string answer_206(uint64_t first, uint64_t length, const std::string& body, uint64_t total = 10000000) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
         std::to_string(total) + "\r\n\r\n" + body;
}

class MSPeerTest : public ::testing::Test {
protected:
  void SetUp() override {
    transport = std::make_shared<ScriptTransport>();
    VP_PEER_LINK_NODE node;
    node.peer.public_ip = 0x0A000001; // 10.0.0.1
    node.peer.tcp_port = 8080;
    peer.set_link_node(node);
    peer.attach_task(&grid);
    peer.set_per_handle_pkt(transport);
    clock.advance(1000); // fills the peer's bucket
  }
  void step() {
    clock.advance(20);
    peer.do_run(counters, 32);
  }
  // Queues the requests of `plan` directly.
  void add(uint32_t index, uint32_t offset, uint32_t length = kSub) {
    // Words 0 to 2 carry the piece index, the offset in the piece and the length. A failing ASSERT
    // leaves only this helper; the calling test runs on.
    CVmNode req(6);
    req.set_w(0, index);
    req.set_w(1, offset);
    req.set_w(2, length);
    ASSERT_EQ(peer.send_node(std::move(req)), 1);
  }

  // The order of these members matters. They are built top down and destroyed in reverse, so the
  // manual clock is in force before the peer is built, and the grid, attached by plain pointer,
  // outlives the peer.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  FakeHttpGrid grid;
  std::shared_ptr<ScriptTransport> transport;
  CVmHttpSmallVideoMSPeer peer;
  int32_t counters[32] = {};
};

TEST_F(MSPeerTest, RequestTextAsksTheByteRangeOfTheSubPiece) {
  // Pieces are 262144 bytes apart, so index 3 with offset 32768 starts at 3 * 262144 + 32768 =
  // 819200 and ends at 819200 + 16383 = 835583. Piece 3 stands before piece 0 to show that
  // requests go out in the plan's order, unsorted.
  grid.plan = {{3, 32768, kSub}, {0, 0, kSub}};
  step();
  ASSERT_EQ(transport->sent.size(), 2u);
  const std::string hash = "ab00000000000000000000000000000000000000";
  EXPECT_EQ(transport->sent[0], "GET /play/" + hash + "/clip.mp4 HTTP/1.1\r\nHost: 10.0.0.1\r\n"
                                "Connection: Keep-Alive\r\nRange: bytes=819200-835583\r\n\r\n");
  EXPECT_EQ(transport->sent[1], "GET /play/" + hash + "/clip.mp4 HTTP/1.1\r\nHost: 10.0.0.1\r\n"
                                "Connection: Keep-Alive\r\nRange: bytes=0-16383\r\n\r\n");
  EXPECT_EQ(peer.outstanding(), 2);
  EXPECT_EQ(peer.get_request_total(), 2u);
}

TEST_F(MSPeerTest, WindowAndPauseGateNewRequests) {
  EXPECT_EQ(peer.free_request_slots(), 4);
  // A queued request takes a slot at once; no do_run has sent anything yet.
  for (uint32_t i = 0; i < 4; ++i) add(0, i * kSub);
  EXPECT_EQ(peer.free_request_slots(), 0);
  CVmHttpSmallVideoMSPeer other;
  // At 4999 ms the pause still holds, and the wider window set after that does not lift it. At
  // 5001 ms all 10 slots open together.
  other.set_time_interval(5000);
  clock.advance(4999);
  EXPECT_EQ(other.free_request_slots(), 0);
  other.set_slide_win_time_out(10, 1000);
  EXPECT_EQ(other.free_request_slots(), 0);
  clock.advance(2);
  EXPECT_EQ(other.free_request_slots(), 10);
}

TEST_F(MSPeerTest, DuplicateRequestIsRefused) {
  add(1, 0);
  CVmNode again(6);
  again.set_w(0, 1);
  again.set_w(1, 0);
  again.set_w(2, kSub);
  // No do_run came between, so the twin is recognised while the first request is still queued.
  // Refusing it leaves both counts as they were.
  EXPECT_EQ(peer.send_node(std::move(again)), -1);
  EXPECT_EQ(peer.get_request_total(), 1u);
  EXPECT_EQ(peer.outstanding(), 1);
}

// The same two answers arrive whole, byte by byte, and split at every third
// byte: each way both sub-pieces are written exactly once.
TEST_F(MSPeerTest, AnswersAreParsedHoweverTheBytesArrive) {
  const std::string a(kSub, 'a');
  const std::string b(kSub, 'b');
  const std::string stream = answer_206(0, kSub, a) + answer_206(kSub, kSub, b);
  for (const size_t split : {stream.size(), size_t{1}, size_t{3}, size_t{1000}}) {
    SCOPED_TRACE(split);
    // Each split gets its own grid, transport and peer, so that neither leftover bytes nor entries
    // written in an earlier round can hide a failure.
    FakeHttpGrid g;
    auto t = std::make_shared<ScriptTransport>();
    CVmHttpSmallVideoMSPeer p;
    p.attach_task(&g);
    p.set_per_handle_pkt(t);
    g.plan = {{0, 0, kSub}, {0, kSub, kSub}};
    clock.advance(1000);
    p.do_run(counters, 32);
    ASSERT_EQ(t->sent.size(), 2u);
    for (size_t pos = 0; pos < stream.size(); pos += split) t->feed(stream.substr(pos, split));
    p.do_run(counters, 32);
    ASSERT_EQ(g.written.size(), 2u);
    EXPECT_EQ((g.written[{0, 0}]), std::vector<uint8_t>(a.begin(), a.end()));
    EXPECT_EQ((g.written[{0, kSub}]), std::vector<uint8_t>(b.begin(), b.end()));
    EXPECT_EQ(p.queue_length(), 0u);
    EXPECT_EQ(p.outstanding(), 0);
    EXPECT_EQ(p.state(), CVmHttpMSPeer::kWorking);
  }
}

TEST_F(MSPeerTest, CompleteAnswerFollowedByFewBytesWaitsForTheNextHead) {
  add(0, 0);
  // The finished body is held back while "HT" may be the start of another head. The second feed
  // completes that head, with an empty body, and only then is the first body written.
  transport->feed(answer_206(0, kSub, std::string(kSub, 'x')) + "HT");
  step();
  EXPECT_TRUE(grid.written.empty());
  transport->feed("TP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  step();
  EXPECT_EQ(grid.written.size(), 1u);
}

TEST_F(MSPeerTest, AnswerToALaterRequestReturnsTheOnesInFront) {
  add(0, 0);
  add(0, kSub);
  add(1, 32768);
  EXPECT_EQ(peer.outstanding(), 3);
  // Byte 262144 + 32768 is index 1, offset 32768, the last of the three requests. The two before
  // it count as skipped by the server and go back to the grid, which frees all three slots.
  transport->feed(answer_206(262144 + 32768, kSub, std::string(kSub, 'c')));
  step();
  EXPECT_EQ(grid.written.count({1, 32768}), 1u);
  EXPECT_EQ(grid.returned.size(), 2u);
  EXPECT_EQ(peer.outstanding(), 0);
  EXPECT_EQ(peer.queue_length(), 0u);
}

TEST_F(MSPeerTest, StatusAnswersDecideTheState) {
  struct Case {
    std::string answer;
    int32_t state;
    int32_t error;
  };
  // A readable error status ends the peer with error 30; an answer that cannot be parsed ends it
  // with error 0. In the 3-byte case "abc" is the body, so "XXXXXX" stands where the next head
  // should begin.
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", CVmHttpMSPeer::kWorking, 0},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", CVmHttpMSPeer::kFailed, 30},
      {"HTTP/1.1 503 Busy\r\n\r\n", CVmHttpMSPeer::kFailed, 30},
      {"HTTP/1.1 20x OK\r\n\r\n", CVmHttpMSPeer::kFailed, 0},
      {"HTTP/1.1 2000 OK\r\n\r\n", CVmHttpMSPeer::kFailed, 0},
      {"HTTP/1.1 206 OK\r\nContent-Length: 3\r\n\r\nabcXXXXXX", CVmHttpMSPeer::kFailed, 0}, // out of step
      {"HTTP/1.1 206 OK\r\nContent-Length: 99999999999\r\n\r\n", CVmHttpMSPeer::kFailed, 0},
      {"HTTP/1.1 206 OK\r\n" + std::string(CVmHttpMSPeer::kMaxHead + 1, 'h'), CVmHttpMSPeer::kFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    auto t = std::make_shared<ScriptTransport>();
    CVmHttpSmallVideoMSPeer p;
    p.attach_task(&grid);
    p.set_per_handle_pkt(t);
    t->feed(c.answer);
    // The run that meets a bad answer still returns 0. Only the next run, which finds the peer
    // already failed, returns -1.
    EXPECT_EQ(p.do_run(counters, 32), 0);
    EXPECT_EQ(p.state(), c.state);
    EXPECT_EQ(p.last_error(), c.error);
    EXPECT_EQ(p.do_run(counters, 32), c.state == CVmHttpMSPeer::kWorking ? 0 : -1);
  }
}

// A body shorter than its range is written only as far as it goes.
TEST_F(MSPeerTest, ShortBodyIsNeverWrittenAsWhole) {
  add(0, 0);
  transport->feed(answer_206(0, kSub, std::string(100, 'z')));
  step();
  ASSERT_EQ(grid.written.count({0, 0}), 1u);
  EXPECT_EQ((grid.written[{0, 0}].size()), 100u);
}

TEST_F(MSPeerTest, AnswerWithoutRangeWritesNothing) {
  add(0, 0);
  // Without Content-Range the four bytes have no place in the file, so the request goes back to
  // the grid. The answer was framed correctly, so the peer keeps working.
  transport->feed("HTTP/1.1 206 Partial\r\nContent-Length: 4\r\n\r\nabcd");
  step();
  EXPECT_TRUE(grid.written.empty());
  EXPECT_EQ(grid.returned.size(), 1u);
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
}

TEST_F(MSPeerTest, TimeOutOnlyOnceSet) {
  add(0, 0);
  step();
  // An hour without an answer does not end a peer that has no time-out set.
  clock.advance(3600 * 1000);
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
  peer.set_slide_win_time_out(4, 10000);
  // This peer has neither grid nor transport, which the time-out does not need. At an age of
  // exactly 10000 ms the request is still allowed; at 10001 ms it ends the peer.
  CVmHttpSmallVideoMSPeer p;
  p.set_slide_win_time_out(4, 10000);
  CVmNode req(6);
  req.set_w(2, kSub);
  p.send_node(std::move(req));
  clock.advance(1000); // tokens for the send: the stamp becomes the send time
  p.do_run(counters, 32);
  clock.advance(10000);
  p.do_run(counters, 32);
  EXPECT_EQ(p.state(), CVmHttpMSPeer::kWorking);
  clock.advance(1);
  p.do_run(counters, 32);
  EXPECT_EQ(p.state(), CVmHttpMSPeer::kTimedOut);
  EXPECT_EQ(p.do_run(counters, 32), -1);
}

// A server that trickles its answer (a byte a second of a large announced
// body) answers no request: the request's time-out ends the peer, however
// long the announced body (beyond 64 MiB the answer is refused at once).
TEST_F(MSPeerTest, ATricklingAnswerEndsAtTheRequestTimeOut) {
  peer.set_slide_win_time_out(4, 20000);
  add(0, 0);
  step();
  ASSERT_EQ(transport->sent.size(), 1u);
  // The announced 60000000 bytes are below 64 MiB (67108864), so the head is accepted and only
  // time can end the peer.
  transport->feed("HTTP/1.1 206 Partial Content\r\nContent-Length: 60000000\r\n"
                  "Content-Range: bytes 0-59999999/60000000\r\n\r\n");
  // After 20 rounds the request is 20000 ms old, which is not yet over the limit. Round 21 makes
  // it 21000 ms and ends the peer, hence the bound of 21. The cap of 60 keeps a failing test from
  // looping forever.
  int seconds = 0;
  for (; seconds < 60 && peer.state() == CVmHttpMSPeer::kWorking; ++seconds) {
    transport->feed("z");
    clock.advance(1000);
    peer.do_run(counters, 32);
  }
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kTimedOut);
  EXPECT_LE(seconds, 21);
  EXPECT_EQ(peer.do_run(counters, 32), -1);
}

TEST_F(MSPeerTest, TimeOutCountsAcrossTheTurnOfTheClocksLow32Bits) {
  // Stamps keep the low 32 bits of the clock; they turn negative after 24.8
  // days. The age must still count (and not overflow: UBSan stops here).
  VM::ManualClock late{VM::ManualClock::Mode::kBlocking, (int64_t{1} << 31) - 5000};
  VM::ScopedClock use_late{late};
  CVmHttpSmallVideoMSPeer p;
  p.set_slide_win_time_out(4, 10000);
  CVmNode req(6);
  req.set_w(2, kSub);
  p.send_node(std::move(req));
  late.advance(1000); // sent at 2^31 - 4000
  p.do_run(counters, 32);
  // The clock now reads 2^31 + 6000, negative as a signed 32-bit number, while the stamp 2^31 -
  // 4000 is positive. Their difference must still come out as 10000, and as 10001 one millisecond
  // later.
  late.advance(10000);
  p.do_run(counters, 32);
  EXPECT_EQ(p.state(), CVmHttpMSPeer::kWorking);
  late.advance(1);
  p.do_run(counters, 32);
  EXPECT_EQ(p.state(), CVmHttpMSPeer::kTimedOut);
}

TEST_F(MSPeerTest, MarksFollowDeliveredBytes) {
  EXPECT_EQ(peer.calc_marks_value(false), 57344u);
  const std::string body(kSub, 'm');
  // 625 answers of 16384 bytes make 10240000, and the mark falls by 1000, from 57344 to 56344. No
  // request was queued, so the total also counts bytes that nobody asked for.
  for (uint32_t i = 0; i < 625; ++i) transport->feed(answer_206(uint64_t{i} * kSub, kSub, body));
  step();
  EXPECT_EQ(peer.total_bytes(), 10240000u);
  EXPECT_EQ(peer.calc_marks_value(true), 56344u);
  EXPECT_EQ(peer.get_marks_value(), 56344u);
}

TEST_F(MSPeerTest, NetworkErrorAndCloseEndThePeerAndReturnRequests) {
  add(0, 0);
  add(0, kSub);
  // The peer fails in the same step as execute(), but the owner must still call on_closed. After
  // it both requests are back at the grid and the transport has been closed exactly once.
  transport->execute_result = -1;
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kFailed);
  EXPECT_EQ(peer.do_run(counters, 32), -1);
  peer.on_closed();
  EXPECT_EQ(grid.returned.size(), 2u);
  EXPECT_EQ(transport->closes, 1);
  EXPECT_EQ(grid.super_node_removals, 1);
  CVmHttpSmallVideoMSPeer p;
  // Closing also works on a peer that never had a grid or a transport.
  EXPECT_EQ(p.close_peer(7), 3);
  EXPECT_EQ(p.do_run(counters, 32), -1);
}

// The peer-information row: the kind code says media server over TCP, the
// traits id's version goes where the P2P peers put theirs, and the
// interest and choke fields stay clear without item 205.
TEST_F(MSPeerTest, PeerInformationRow) {
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x0A000001;
  node.peer.tcp_port = 8080;
  node.peer.nat_type = 3;
  node.peer.id.set_version(17);
  peer.set_link_node(node);
  CVpPeerInfo row;
  ASSERT_EQ(peer.fill_peer_info(row), 0);
  EXPECT_EQ(row.port, 8080);
  // The NAT type, the link type times 100 and a fixed 500 share one number: NAT type 3 with link
  // type 1 would give 603.
  EXPECT_EQ(row.nat_type, 3 + 100 * peer.link_type() + 500);
  EXPECT_EQ(row.progress, 1000u);
  EXPECT_EQ(row.mode, 8u);
  EXPECT_EQ(row.vendor, 17u);
  EXPECT_EQ(row.d_interest, 0u);
  EXPECT_EQ(row.d_unchoke, 0u);
}

TEST_F(MSPeerTest, FixedAnswersOfTheInterface) {
  EXPECT_EQ(peer.get_peer_mode(), 8);
  EXPECT_EQ(peer.get_vmp_peer_type(), 9);
  EXPECT_EQ(peer.source_kind(), 1);
  EXPECT_EQ(peer.peer_class(), 1);
  // CVmHttpPeerBase answers false here, so the media-server peer has to override it.
  EXPECT_TRUE(peer.is_super_node());
  EXPECT_FALSE(peer.is_live());
  EXPECT_FALSE(peer.if_has_piece(0)) << "asked by range, never by piece";
  EXPECT_EQ(peer.to_log_string(), "ip:10.0.0.1,tcp port:8080,udp port:65535");
  peer_kernel_info record;
  peer.get_status(record);
  EXPECT_TRUE(record.flag_b);
  EXPECT_EQ(record.remote_completion, 1000u);
  EXPECT_EQ(record.connection_state, 1);
}

} // namespace http_ms_peer_test
