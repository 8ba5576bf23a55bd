#include "kernel/source/CVmHttpLiveMSPeer.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "kernel/source/VmHttpPeerTestSupport_test.h"

namespace http_live_ms_peer_test {

constexpr uint32_t kSub = 16384;

CVmNode chunk_info_request(uint32_t start, uint16_t count) {
  CVmNode node(CVmHttpLiveMSPeer::kTypeChunkInfo);
  node.set_w(0, start);
  node.set_w_lo(2, count);
  return node;
}

CVmNode segment_request(uint32_t chunk, uint32_t offset, uint32_t length = kSub) {
  CVmNode node(6);
  node.set_w(0, chunk);
  node.set_w(1, offset);
  node.set_w(2, length);
  return node;
}

std::string playlist(uint32_t first, int n) {
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
  for (int i = 0; i < n; ++i) {
    const std::string n = std::to_string(first + i);
    text += "#EXTINF:10,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\n#EXT-VELMORIN-CHUNKSIZE:5000\n"
            "#EXT-VELMORIN-CHUNKSEQ:" + n + "\nhttp://10.0.0.1/live/ch_" + n + ".ts\n";
  }
  return text;
}

class LivePeerTest : public ::testing::Test {
protected:
  void SetUp() override {
    VP_PEER_LINK_NODE node;
    node.peer.public_ip = 0x0A000001;
    peer.set_link_node(node);
    peer.attach_task(&grid);
    peer.set_per_handle_pkt(transport);
    clock.advance(1000);
  }
  void step() {
    clock.advance(20);
    peer.do_run(counters, 32);
  }

  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  FakeHttpGrid grid{4};
  std::shared_ptr<ScriptTransport> transport = std::make_shared<ScriptTransport>();
  CVmHttpLiveMSPeer peer;
  int32_t counters[32] = {};
};

TEST(LivePlaylistQuery, StartAndCountPickTheQuery) {
  EXPECT_EQ(CVmHttpLiveMSPeer::playlist_query(0, 0), "?codec=ts");
  EXPECT_EQ(CVmHttpLiveMSPeer::playlist_query(0, 5), "?len=5&codec=ts");
  EXPECT_EQ(CVmHttpLiveMSPeer::playlist_query(1200, 3), "?seq=1200&len=3&codec=ts");
  EXPECT_EQ(CVmHttpLiveMSPeer::playlist_query(7, 0), "?seq=7&len=0&codec=ts");
}

TEST_F(LivePeerTest, PlaylistAnswerFillsTheChunkSetAndTheGrid) {
  ASSERT_EQ(peer.send_node(chunk_info_request(0, 0)), 1);
  step();
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0], "GET /livestream/ab00000000000000000000000000000000000000.m3u8?codec=ts HTTP/1.1\r\n"
                                "Host: 10.0.0.1\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(peer.queue_length(), 0u); // a sent chunk-info request leaves the queue
  const std::string body = playlist(100, 3);
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  step();
  ASSERT_EQ(grid.chunk_lists.size(), 1u);
  ASSERT_EQ(grid.chunk_lists[0].size(), 3u);
  EXPECT_EQ(grid.chunk_lists[0][0].chunk_idx, 100u);
  EXPECT_EQ(grid.chunk_lists[0][0].text, "/live/ch_100.ts");
  EXPECT_EQ(peer.chunk_set().base(), 100u);
  EXPECT_FALSE(peer.has_chunk(99));
  EXPECT_TRUE(peer.has_chunk(100));
  EXPECT_TRUE(peer.has_chunk(102));
  EXPECT_FALSE(peer.has_chunk(103));

  // A later request skips what the server already announced.
  ASSERT_EQ(peer.send_node(chunk_info_request(100, 3)), 1);
  step();
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_NE(transport->sent[1].find(".m3u8?seq=103&len=3&codec=ts HTTP/1.1"), std::string::npos);

  // An empty playlist records nothing.
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n#EXTM3U\n");
  step();
  EXPECT_EQ(grid.chunk_lists.size(), 1u);
}

TEST_F(LivePeerTest, DuplicateChunkInfoRequestUntilSent) {
  EXPECT_EQ(peer.send_node(chunk_info_request(5, 2)), 1);
  EXPECT_EQ(peer.send_node(chunk_info_request(5, 2)), -2);
  step();
  EXPECT_EQ(peer.send_node(chunk_info_request(5, 2)), 1);
  EXPECT_EQ(peer.send_node(segment_request(1, 0)), 1);
  EXPECT_EQ(peer.send_node(segment_request(1, 0)), -1);
}

TEST_F(LivePeerTest, SegmentRequestAndAnswerByFileName) {
  ChunkInfo info;
  info.chunk_idx = 7;
  info.text = "/live/seg/ch_7.ts";
  grid.chunk_infos[7] = info;
  grid.plan = {}; // requests come from send_node below
  ASSERT_EQ(peer.send_node(segment_request(7, kSub)), 1);
  ASSERT_EQ(peer.send_node(segment_request(7, 2 * kSub)), 1);
  step();
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(transport->sent[0], "GET /live/seg/ch_7.ts HTTP/1.1\r\nHost: 10.0.0.1\r\nRange: bytes=16384-32767\r\n"
                                "Connection: Keep-Alive\r\n\r\n");
  // Whatever first byte the range names, the answer is matched by chunk and
  // length to the first such request.
  const std::string body(kSub, 's');
  transport->feed("HTTP/1.1 206 Partial\r\nContent-Disposition: attachment; filename=\"ch_7.ts\"\r\n"
                  "Content-Range: bytes 999-17382/500000\r\nContent-Length: 16384\r\n\r\n" +
                  body);
  step();
  ASSERT_EQ(grid.written.count({7, kSub}), 1u);
  EXPECT_EQ((grid.written[{7, kSub}].size()), kSub);
  EXPECT_EQ(peer.queue_length(), 1u);
  EXPECT_EQ(peer.outstanding(), 1);

  // An answer for another chunk matches nothing: the queue goes back.
  transport->feed("HTTP/1.1 206 Partial\r\nContent-Disposition: filename=\"ch_8.ts\"\r\n"
                  "Content-Range: bytes 0-16383/500000\r\nContent-Length: 16384\r\n\r\n" +
                  body);
  step();
  EXPECT_EQ(grid.written.size(), 1u);
  EXPECT_EQ(peer.queue_length(), 0u);
  ASSERT_EQ(grid.returned.size(), 1u);
  EXPECT_EQ(grid.returned[0], std::make_pair(7u, 2 * kSub));
}

// Any status from 300 to 599 for a segment (a segment the origin deleted
// answers 404 or 410) fails the peer with error 30: the pool hands the
// server back to its candidates and connects it again, and the peer's
// unanswered requests go back to the grid when it is released.
// A segment the origin deleted (404, 410) leaves the server's chunk set and
// its requests go back to the grid with the link kept; any other error
// status fails the peer with error 30.
TEST_F(LivePeerTest, AnErrorStatusForASegmentFailsThePeerWithError30UnlessTheSegmentIsGone) {
  for (const int status : {300, 404, 410, 500, 599}) {
    SCOPED_TRACE(status);
    CVmHttpLiveMSPeer live;
    auto wire = std::make_shared<ScriptTransport>();
    VP_PEER_LINK_NODE node;
    node.peer.public_ip = 0x0A000001;
    live.set_link_node(node);
    live.attach_task(&grid);
    live.set_per_handle_pkt(wire);
    ChunkInfo info;
    info.chunk_idx = 100;
    info.text = "/live/ch_100.ts";
    grid.chunk_infos[100] = info;
    grid.plan = {};
    ASSERT_EQ(live.send_node(segment_request(100, 0)), 1);
    ASSERT_EQ(live.send_node(segment_request(100, kSub)), 1);
    clock.advance(20);
    ASSERT_EQ(live.do_run(counters, 32), 0);
    ASSERT_EQ(wire->sent.size(), 2u);
    wire->feed("HTTP/1.1 " + std::to_string(status) + " Gone\r\nContent-Length: 9\r\n\r\nnot found");
    clock.advance(20);
    grid.returned.clear();
    grid.gone.clear();
    live.do_run(counters, 32);
    if (status == 404 || status == 410) {
      EXPECT_NE(live.state(), CVmHttpMSPeer::kFailed);
      EXPECT_FALSE(live.has_chunk(100));
      EXPECT_EQ(grid.gone, std::vector<uint32_t>{100}) << "the task is told the chunk will not come";
      EXPECT_EQ(grid.returned.size(), 2u) << "the gone segment's requests back to the grid";
      continue;
    }
    EXPECT_EQ(live.state(), CVmHttpMSPeer::kFailed);
    EXPECT_TRUE(grid.gone.empty());
    EXPECT_EQ(live.last_error(), CVmHttpMSPeer::kErrorHttpStatus);
    EXPECT_EQ(live.do_run(counters, 32), -1) << "removed at the next work step";
    grid.returned.clear();
    live.on_closed();
    EXPECT_EQ(grid.returned.size(), 2u) << "both requests back to the grid";
  }
}

// A 206 that names no chunk (no "filename=", or no ".ts" after it) is taken
// as chunk 0: it matches only a request for chunk 0 of its length, so an
// answer for chunk 7 delivers nothing and sends the queue back to the grid.
TEST_F(LivePeerTest, A206WithoutAFileNameIsChunkZero) {
  const std::string body(kSub, 's');
  for (const char* disposition : {"", "Content-Disposition: attachment; filename=\"ch_7.mp4\"\r\n"}) {
    SCOPED_TRACE(disposition);
    CVmHttpLiveMSPeer live;
    auto wire = std::make_shared<ScriptTransport>();
    live.attach_task(&grid);
    live.set_per_handle_pkt(wire);
    grid.plan = {};
    grid.written.clear();
    grid.returned.clear();
    ASSERT_EQ(live.send_node(segment_request(7, 0)), 1);
    ASSERT_EQ(live.send_node(segment_request(0, kSub)), 1);
    clock.advance(20);
    live.do_run(counters, 32);
    wire->feed(std::string("HTTP/1.1 206 Partial\r\n") + disposition +
               "Content-Range: bytes 0-16383/500000\r\nContent-Length: 16384\r\n\r\n" + body);
    clock.advance(20);
    live.do_run(counters, 32);
    ASSERT_EQ(grid.written.size(), 1u);
    EXPECT_EQ(grid.written.count({0, kSub}), 1u) << "delivered as the request for chunk 0";
    ASSERT_EQ(grid.returned.size(), 1u);
    EXPECT_EQ(grid.returned[0], std::make_pair(7u, 0u)) << "the request in front of it goes back";
  }
}

TEST_F(LivePeerTest, FixedAnswers) {
  EXPECT_EQ(peer.get_peer_mode(), 3);
  EXPECT_TRUE(peer.is_live());
  peer_kernel_info record;
  record.window = 9;
  EXPECT_EQ(peer.get_status(record), 0);
  EXPECT_EQ(record.window, 9u);
  EXPECT_FALSE(record.flag_b);
}

TEST_F(LivePeerTest, OutOfStepStreamEndsThePeer) {
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokGARBAGE");
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kFailed);
  EXPECT_EQ(peer.received_count(), 0u);
}

// An origin whose media sequence jumps by 100 with its window renumbered
// lists the segments it listed before again, under new numbers (same start
// time, same size): the playlist's chunks are all announced under their new
// numbers, as any playlist's are.
TEST_F(LivePeerTest, ARenumberedWindowIsAnnouncedWhole) {
  // Segment n starts at 12:00:00 + 10 n s, 5000 + n bytes.
  auto window = [](uint32_t first_number, uint32_t first_segment, int n) {
    std::string text =
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first_number) +
        "\n";
    for (int i = 0; i < n; ++i) {
      const uint32_t segment = first_segment + static_cast<uint32_t>(i);
      const std::string number = std::to_string(first_number + static_cast<uint32_t>(i));
      text += "#EXTINF:10,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:0" +
              std::to_string(segment / 6) + ":" + std::to_string(segment % 6) +
              "0\n#EXT-VELMORIN-CHUNKSIZE:" + std::to_string(5000 + segment) +
              "\n#EXT-VELMORIN-CHUNKSEQ:" + number + "\nhttp://10.0.0.1/live/ch_" + number +
              ".ts\n";
    }
    return text;
  };
  auto answer = [&](const std::string& body) {
    ASSERT_EQ(peer.send_node(chunk_info_request(0, 0)), 1);
    step();
    transport->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
    step();
  };
  grid.bits = CVpBitField(300);
  answer(window(100, 0, 4)); // segments 0-3 as chunks 100-103
  ASSERT_EQ(grid.chunk_lists.size(), 1u);
  for (uint32_t stored : {100u, 101u, 102u})
    grid.bits.Set(stored);   // 103 is still coming
  answer(window(201, 1, 5)); // the sequence jumps: segments 1-5 as chunks 201-205
  ASSERT_EQ(grid.chunk_lists.size(), 2u);
  std::vector<uint32_t> announced;
  for (const ChunkInfo& c : grid.chunk_lists[1])
    announced.push_back(c.chunk_idx);
  EXPECT_EQ(announced, (std::vector<uint32_t>{201, 202, 203, 204, 205}));
  EXPECT_TRUE(peer.has_chunk(201));
  EXPECT_TRUE(peer.has_chunk(203));
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
}

// A channel of fragmented MP4 segments, or of byte-range segments, is
// refused: no chunk reaches the grid and the peer ends instead of listing
// what it can never serve (a range fetched as a whole segment would be the
// wrong bytes).
TEST_F(LivePeerTest, AFragmentedMp4OrByteRangePlaylistEndsThePeer) {
  for (const char* tag : {"#EXT-X-MAP:URI=\"init.mp4\"\n", "#EXT-X-BYTERANGE:5000@0\n"}) {
    SCOPED_TRACE(tag);
    CVmHttpLiveMSPeer live;
    auto wire = std::make_shared<ScriptTransport>();
    live.attach_task(&grid);
    live.set_per_handle_pkt(wire);
    grid.chunk_lists.clear();
    std::string body = playlist(100, 2);
    body.insert(body.find("#EXTINF"), tag);
    ASSERT_EQ(live.send_node(chunk_info_request(0, 0)), 1);
    clock.advance(20);
    live.do_run(counters, 32);
    wire->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    clock.advance(20);
    live.do_run(counters, 32);
    EXPECT_TRUE(grid.chunk_lists.empty());
    EXPECT_FALSE(live.has_chunk(100));
    EXPECT_EQ(live.state(), CVmHttpMSPeer::kFailed);
    EXPECT_EQ(live.last_error(), CVmHttpMSPeer::kErrorHttpStatus) << "tried again only later";
  }
}

} // namespace http_live_ms_peer_test
