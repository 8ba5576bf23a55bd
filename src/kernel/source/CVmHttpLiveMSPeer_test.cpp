#include "kernel/source/CVmHttpLiveMSPeer.h"

#include <gtest/gtest.h>

#include "kernel/common/VmClock.h"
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

// A live origin deletes segments that leave its window, so a segment can
// vanish between the playlist and its fetch. The 404 answers the request
// sent first; the chunk leaves this server's set, its other requests go back
// to the grid, and the connection carries on with the next chunk. A 404 for
// a playlist, or a 500 for a segment, still fails the peer.
TEST_F(LivePeerTest, AVanishedSegmentDropsItsChunkAndKeepsTheConnection) {
  const std::string body = playlist(100, 3);
  ASSERT_EQ(peer.send_node(chunk_info_request(0, 0)), 1);
  step();
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  step();
  ASSERT_TRUE(peer.has_chunk(100));
  for (uint32_t chunk : {100u, 101u}) {
    ChunkInfo info;
    info.chunk_idx = chunk;
    info.text = "/live/ch_" + std::to_string(chunk) + ".ts";
    grid.chunk_infos[chunk] = info;
  }
  grid.plan = {};
  ASSERT_EQ(peer.send_node(segment_request(100, 0)), 1);
  ASSERT_EQ(peer.send_node(segment_request(100, kSub)), 1);
  ASSERT_EQ(peer.send_node(segment_request(101, 0)), 1);
  step();
  ASSERT_EQ(transport->sent.size(), 4u);

  transport->feed("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
  EXPECT_FALSE(peer.has_chunk(100));
  EXPECT_TRUE(peer.has_chunk(101));
  EXPECT_EQ(peer.queue_length(), 1u);
  EXPECT_EQ(peer.outstanding(), 1);
  ASSERT_EQ(grid.returned.size(), 2u);
  EXPECT_EQ(grid.returned[0], std::make_pair(100u, 0u));
  EXPECT_EQ(grid.returned[1], std::make_pair(100u, kSub));

  // The second request of the gone chunk answers 404 too: nothing more to
  // return; then the next chunk's answer is delivered as usual.
  transport->feed("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
  EXPECT_EQ(grid.returned.size(), 2u);
  transport->feed("HTTP/1.1 206 Partial\r\nContent-Disposition: filename=\"ch_101.ts\"\r\n"
                  "Content-Range: bytes 0-16383/500000\r\nContent-Length: 16384\r\n\r\n" +
                  std::string(kSub, 'x'));
  step();
  EXPECT_EQ(grid.written.count({101, 0}), 1u);
  EXPECT_EQ(peer.queue_length(), 0u);

  // A playlist that is gone is not a vanished segment.
  ASSERT_EQ(peer.send_node(chunk_info_request(103, 3)), 1);
  step();
  transport->feed("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kFailed);
}

TEST_F(LivePeerTest, AServerErrorForASegmentFailsThePeer) {
  ChunkInfo info;
  info.chunk_idx = 7;
  info.text = "/live/ch_7.ts";
  grid.chunk_infos[7] = info;
  grid.plan = {};
  ASSERT_EQ(peer.send_node(segment_request(7, 0)), 1);
  step();
  transport->feed("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
  step();
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kFailed);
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

// Segments that are byte ranges of one file: each chunk is fetched from its
// own range of that file (offsets past 2 GiB included), and an answer whose
// "filename=" names no chunk number (the file's own name, or no such header
// from a plain web server) is the chunk its request asked for.
TEST_F(LivePeerTest, ByteRangeSegmentsAreFetchedFromTheirRange) {
  const uint64_t far = 3000000000ull;
  std::string body = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:100\n";
  const std::vector<std::string> ranges = {"50000@0", "60000", "70000@" + std::to_string(far)};
  for (int i = 0; i < 3; ++i) {
    body += "#EXTINF:10,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\n#EXT-X-BYTERANGE:" + ranges[i] +
            "\n#EXT-VELMORIN-CHUNKSEQ:" + std::to_string(100 + i) + "\nhttp://10.0.0.1/live/index.ts\n";
  }
  ASSERT_EQ(peer.send_node(chunk_info_request(0, 0)), 1);
  step();
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  step();
  ASSERT_EQ(grid.chunk_lists.size(), 1u);
  ASSERT_EQ(grid.chunk_lists[0].size(), 3u);
  for (const ChunkInfo& info : grid.chunk_lists[0]) grid.chunk_infos[info.chunk_idx] = info;
  EXPECT_EQ(grid.chunk_infos[101].chunk_size, 60000u);

  grid.plan = {};
  ASSERT_EQ(peer.send_node(segment_request(101, kSub)), 1);
  ASSERT_EQ(peer.send_node(segment_request(102, 2 * kSub)), 1);
  ASSERT_EQ(peer.send_node(segment_request(100, 0)), 1);
  step();
  ASSERT_EQ(transport->sent.size(), 4u);
  EXPECT_EQ(transport->sent[1], "GET /live/index.ts HTTP/1.1\r\nHost: 10.0.0.1\r\nRange: bytes=66384-82767\r\n"
                                "Connection: Keep-Alive\r\n\r\n");
  EXPECT_NE(transport->sent[2].find("Range: bytes=" + std::to_string(far + 2 * kSub) + "-" +
                                    std::to_string(far + 3 * kSub - 1) + "\r\n"),
            std::string::npos)
      << transport->sent[2];
  EXPECT_NE(transport->sent[3].find("Range: bytes=0-16383\r\n"), std::string::npos) << transport->sent[3];

  transport->feed("HTTP/1.1 206 Partial\r\nContent-Disposition: attachment; filename=\"index.ts\"\r\n"
                  "Content-Range: bytes 66384-82767/9999999999\r\nContent-Length: 16384\r\n\r\n" +
                  std::string(kSub, 'a'));
  transport->feed("HTTP/1.1 206 Partial\r\nContent-Range: bytes 3000032768-3000049151/9999999999\r\n"
                  "Content-Length: 16384\r\n\r\n" +
                  std::string(kSub, 'b'));
  transport->feed("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-16383/9999999999\r\n"
                  "Content-Length: 16384\r\n\r\n" +
                  std::string(kSub, 'c'));
  step();
  EXPECT_EQ((grid.written[{101, kSub}]), std::vector<uint8_t>(kSub, 'a'));
  EXPECT_EQ((grid.written[{102, 2 * kSub}]), std::vector<uint8_t>(kSub, 'b'));
  EXPECT_EQ((grid.written[{100, 0}]), std::vector<uint8_t>(kSub, 'c'));
  EXPECT_EQ(peer.queue_length(), 0u);
  EXPECT_TRUE(grid.returned.empty());
}

// An origin whose media sequence jumps by 100 with its window renumbered
// lists the segments it listed before again, under new numbers (same start
// time, same size). Those the task stored are not announced again (fetched
// twice, they would be played twice and delay the segments after them);
// one the task never stored is, under its new number.
TEST_F(LivePeerTest, ARenumberedWindowAnnouncesOnlyWhatTheTaskLacks) {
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
  EXPECT_EQ(announced, (std::vector<uint32_t>{203, 204, 205}));
  EXPECT_FALSE(peer.has_chunk(201));
  EXPECT_TRUE(peer.has_chunk(203));
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
}

// A channel of fragmented MP4 segments is refused: no chunk reaches the
// grid and the peer ends instead of listing what it can never serve.
TEST_F(LivePeerTest, AFragmentedMp4PlaylistEndsThePeer) {
  std::string body = playlist(100, 2);
  body.insert(body.find("#EXTINF"), "#EXT-X-MAP:URI=\"init.mp4\"\n");
  ASSERT_EQ(peer.send_node(chunk_info_request(0, 0)), 1);
  step();
  transport->feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  step();
  EXPECT_TRUE(grid.chunk_lists.empty());
  EXPECT_FALSE(peer.has_chunk(100));
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kFailed);
  EXPECT_EQ(peer.last_error(), CVmHttpMSPeer::kErrorHttpStatus) << "tried again only later";
}

} // namespace http_live_ms_peer_test
