/*
 * Drives one HTTP peer through whole exchanges without a network. The fixture builds a peer on a
 * fake grid, a scripted transport and a manual clock, and the tests move it on by calling run()
 * turn by turn. What the peer sends is read from the transport, what it delivers from the grid,
 * and how it ended from state() and last_error(). Tests move time with clock.advance(), in
 * milliseconds. A test that needs a fresh connection must replace transport before make(), which
 * hands over the current one.
 */
#include "kernel/source/CVmHttpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/VmClock.h"
#include "kernel/source/VmHttpPeerTestSupport_test.h"

namespace {

class HttpPeerTest : public ::testing::Test {
protected:
  // The peer gets the grid's address and a share of the transport, so the grid must outlive it;
  // peers held in test locals are gone before the fixture is.
  std::unique_ptr<CVmHttpPeer> make(int32_t mode, const std::string& url) {
    auto peer = std::make_unique<CVmHttpPeer>(mode);
    VP_PEER_LINK_NODE node;
    node.peer.public_ip = 0x7F000001;
    node.text = url;
    peer->set_link_node(node);
    peer->attach_task(&grid);
    peer->set_per_handle_pkt(transport);
    return peer;
  }
  int32_t run(CVmHttpPeer& peer) { return peer.do_run(counters, 32); }

  // Declared before scoped, which is built from it: members are made in this order and destroyed
  // in reverse, so the clock is there for the whole life of scoped.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  FakeHttpGrid grid{2};
  std::shared_ptr<ScriptTransport> transport = std::make_shared<ScriptTransport>();
  int32_t counters[32] = {};
};

TEST_F(HttpPeerTest, RequestCarriesThreeHeadersInOrder) {
  auto peer = make(CVmHttpPeer::kModeMetafile, "meta.example:8080/seed/abc.torrent?x=1");
  run(*peer);
  run(*peer);
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0], "GET /seed/abc.torrent?x=1 HTTP/1.1\r\nCache-Control: max-age=43200\r\n"
                                "Host: meta.example:8080\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(peer->state(), CVmHttpPeer::kWaiting);
}

TEST_F(HttpPeerTest, UrlWithoutSlashSendsNothingAndTimesOut) {
  auto peer = make(CVmHttpPeer::kModeMetafile, "no-slash-here");
  run(*peer);
  run(*peer);
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0], "");
  // Exactly 5000 ms is still within the wait, and one millisecond more ends it. A finished peer
  // then answers -1 to a further turn.
  clock.advance(5000);
  EXPECT_EQ(run(*peer), 0);
  EXPECT_EQ(peer->state(), CVmHttpPeer::kWaiting);
  clock.advance(1);
  run(*peer);
  EXPECT_EQ(peer->state(), CVmHttpPeer::kFinished);
  EXPECT_EQ(peer->last_error(), CVmHttpPeer::kTimeout);
  EXPECT_EQ(run(*peer), -1);
}

// Answers to one request, as the peer ends with them.
TEST_F(HttpPeerTest, AnswersAreDeliveredOrRefused) {
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<std::string> packets;
    int32_t error;
    std::string delivered; // "-" when nothing is delivered
  };
  // Stops after a header line, not after the head: a case built on it adds its own headers and
  // then the blank line that closes the head.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
  const std::vector<Case> cases = {
      {"metafile", 5, {ok + "\r\nhello"}, 3, "hello"},
      {"metafile ignores the check header", 5, {ok + "JSON-SHA1: abc\r\n\r\nhello"}, 3, "hello"},
      {"description with its check", 6, {ok + "JSON-SHA1: 0123abcd\r\n\r\nhello"}, 3, "hello0123abcd"},
      {"description without check", 6, {ok + "\r\nhello"}, 4, "-"},
      {"partial content", 5, {"HTTP/1.1 206 Partial\r\nContent-Length: 5\r\n\r\nhello"}, 4, "-"},
      {"status not three characters", 5, {"HTTP/1.1 2000 OK\r\nContent-Length: 5\r\n\r\nhello"}, 4, "-"},
      {"no length, no body", 5, {"HTTP/1.1 200 OK\r\n\r\n"}, 3, ""},
      {"no length, description", 6, {"HTTP/1.1 200 OK\r\nJSON-SHA1: ff\r\n\r\n"}, 3, "ff"},
      {"head split over packets", 5, {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 5\r\n\r", "\nhel", "lo"}, 3, "hello"},
      {"body longer than announced", 5, {ok + "\r\nhello, world"}, 4, "-"},
      {"endless head", 5, {"HTTP/1.1 200 OK\r\n" + std::string(CVmHttpPeer::kMaxHead + 1, 'x')}, 4, "-"},
      {"huge length", 5, {"HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n"}, 4, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid.files.clear();
    // Replaced before make(), so that packets fed in the previous case cannot reach this peer.
    transport = std::make_shared<ScriptTransport>();
    auto peer = make(c.mode, "meta.example/x.json");
    run(*peer);
    run(*peer);
    for (const std::string& packet : c.packets) {
      transport->feed(packet);
      run(*peer);
    }
    run(*peer);
    EXPECT_EQ(peer->state(), CVmHttpPeer::kFinished);
    EXPECT_EQ(peer->last_error(), c.error);
    if (c.delivered == "-") {
      EXPECT_TRUE(grid.files.empty());
    } else {
      ASSERT_EQ(grid.files.size(), 1u);
      // The first of the pair tells the modes apart: 0 for mode 5, 1 for mode 6. In mode 6 the
      // check value is expected straight after the body, as in hello0123abcd.
      EXPECT_EQ(grid.files[0].first, c.mode == 5 ? 0 : 1);
      EXPECT_EQ(grid.files[0].second, c.delivered);
    }
  }
}

// A server that answers and then delivers nothing worth the name (a byte a
// second of a large announced body) is not a slow server: each response
// time-out must bring at least a sub-piece's worth of the body (or the rest
// of it), else the peer ends as one that does not answer. A slow but
// steady server still delivers its file.
TEST_F(HttpPeerTest, ABodyThatTricklesEndsThePeerASteadyOneIsDelivered) {
  struct Case {
    const char* name;
    int64_t announced;
    size_t bytes_per_second;
    bool delivered;
  };
  // At 1 B/s the 100-byte body would be complete after 100 seconds, inside the loop's 120, so that
  // row fails if trickling is tolerated. The steady row needs 65536 / 4096 = 16 seconds, well past
  // one response time-out, and must still arrive.
  const std::vector<Case> cases = {
      {"1 B/s of 1,000,000 announced", 1000000, 1, false},
      {"1 B/s of 100 announced", 100, 1, false},
      {"4 KiB/s of 64 KiB", 65536, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid.files.clear();
    transport = std::make_shared<ScriptTransport>();
    auto peer = make(CVmHttpPeer::kModeMetafile, "meta.example/x.vmp");
    run(*peer);
    run(*peer);
    transport->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.announced) + "\r\n\r\n");
    run(*peer);
    int64_t sent = 0;
    int seconds = 0;
    for (; seconds < 120 && peer->state() != CVmHttpPeer::kFinished; ++seconds) {
      const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(c.bytes_per_second), c.announced - sent));
      if (n > 0) transport->feed(std::string(n, 'z'));
      sent += static_cast<int64_t>(n);
      clock.advance(1000);
      run(*peer);
    }
    EXPECT_EQ(peer->state(), CVmHttpPeer::kFinished);
    EXPECT_EQ(grid.files.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) {
      EXPECT_EQ(peer->last_error(), CVmHttpPeer::kTimeout);
      // 5000 ms is still within the limit, so in steps of a second the sixth is the first that can
      // pass it; 7 leaves one step spare.
      EXPECT_LE(seconds, 7) << "ended within the response time-out";
    }
  }
}

TEST_F(HttpPeerTest, RefusedFileAndNetworkErrors) {
  grid.deliver_answer = -1;
  auto peer = make(5, "m/x");
  run(*peer);
  run(*peer);
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz");
  run(*peer);
  run(*peer);
  EXPECT_EQ(peer->last_error(), CVmHttpPeer::kGridRefused);

  // A complete body is still delivered when the connection fails at once.
  grid.deliver_answer = 0;
  grid.files.clear();
  auto other = make(5, "m/y");
  run(*other);
  run(*other);
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nq");
  run(*other); // first answer seen
  // Set after a turn has already seen the answer, so the failure meets a peer whose body is
  // complete: the run reports -1 and the file still arrives.
  transport->execute_result = -1;
  EXPECT_EQ(run(*other), -1);
  ASSERT_EQ(grid.files.size(), 1u);
  EXPECT_EQ(grid.files[0].second, "q");
  EXPECT_EQ(other->close_peer(1), 3);
}

TEST_F(HttpPeerTest, FixedAnswersOfTheInterface) {
  auto peer = make(6, "m/x");
  EXPECT_EQ(peer->get_peer_mode(), 6);
  EXPECT_EQ(peer->peer_class(), -1);
  EXPECT_EQ(peer->send_mp4_heads({}), -1);
  EXPECT_FALSE(peer->is_super_node());
  EXPECT_TRUE(peer->is_connected());
  EXPECT_EQ(peer->get_vmp_peer_type(), 9);
  EXPECT_EQ(peer->source_kind(), 1);
  EXPECT_EQ(peer->to_log_string(), "ip:127.0.0.1,tcp port:0,udp port:65535");
  peer_kernel_info record;
  // A marker value: get_status answers 0 and must leave the record as it was.
  record.window = 77;
  EXPECT_EQ(peer->get_status(record), 0);
  EXPECT_EQ(record.window, 77u);
}

} // namespace
