// The media-server peers over real TCP connections to vmtestbed's media
// server: a small-video clip made by ffmpeg arrives sub-piece by sub-piece
// and equals the file byte for byte; the chunks of an ffmpeg-made HLS folder
// land in a live chunk index from the server's playlist, and their segments
// arrive whole.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/Task/CVmChunkInfoMgmt.h"
#include "foundation/VmClock.h"
#include "kernel/source/CVmHttpLiveMSPeer.h"
#include "kernel/source/CVmHttpSmallVideoMSPeer.h"
#include "kernel/source/VmHttpPeerTestSupport_test.h"
#include "testbed/support/VmTestbed.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/http_sources/RawTcpHandler.h"

namespace fs = std::filesystem;

namespace {

// A piece is 262144 bytes, so sixteen of these sub-pieces fill one.
constexpr uint32_t kSub = 16384;
const std::string kHashDir = "ab00000000000000000000000000000000000000"; // FakeHttpGrid's task

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A live grid whose chunk records live in a real live chunk index.
class LiveGrid : public FakeHttpGrid {
public:
  LiveGrid() : FakeHttpGrid(4) {}
  // The index takes its arguments in the opposite order to the grid's own method.
  int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) override { return index.get_chunk_info(chunk, out); }
  void on_live_chunks(std::vector<ChunkInfo>& chunks, int32_t link) override {
    // The base fake sees the list first, and the index then takes whatever the base left in the
    // same vector.
    FakeHttpGrid::on_live_chunks(chunks, link);
    index.insert_chunks_info(chunks, static_cast<uint32_t>(link));
  }
  // Public so that the test can compare the index with the playlist directly.
  CVmChunkInfoMgmt index;
};

class MediaPeersTest : public ::testing::Test {
protected:
  // Only the path is set here; each test creates the folders it needs below it before the peer
  // asks for anything.
  void SetUp() override { media = tb.state_dir() / "media"; }

  // Runs work steps until `done` or the step budget is spent; the clock moves
  // 10 ms a step (tokens), the socket is waited on briefly when idle.
  template <typename Done>
  bool drive(IVmPeer& peer, RawTcpHandler& handler, Done done) {
    int32_t counters[32] = {};
    // The budget is 4000 steps of 10 ms, so at most 40 s pass on the manual clock.
    for (int step = 0; step < 4000; ++step) {
      if (done()) return true;
      clock.advance(10);
      // A negative result ends the run, but the pass that returned it may also have finished the
      // work, so the condition is asked once more.
      if (peer.do_run(counters, 32) < 0) return done();
      handler.wait_readable(5);
    }
    // The last step has not been checked yet when the budget runs out.
    return done();
  }

  // Declaration order matters: the scoped clock refers to this one, so this one must be built
  // before it and destroyed after it.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  VM::VmTestbed tb;
  fs::path media;
};

TEST_F(MediaPeersTest, SmallVideoClipArrivesByteForByte) {
  if (!media_fixtures::have("ffmpeg")) GTEST_SKIP() << "ffmpeg unavailable";
  fs::create_directories(media / "play" / kHashDir);
  const fs::path source = media / "play" / kHashDir / "clip.mp4";
  int status = 0;
  media_fixtures::run("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=24 "
                      "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 5 -c:v libx264 -preset ultrafast "
                      "-pix_fmt yuv420p -c:a aac -b:a 64k '" + source.string() + "' 2>&1",
                      &status);
  ASSERT_EQ(status, 0);
  const std::string data = read_file(source);
  // More than one piece is needed for the plan to reach piece 1, where the offset starts again
  // from zero.
  ASSERT_GT(data.size(), 262144u) << "the clip should span several pieces";

  FakeHttpGrid grid;
  // Cuts the file into piece number, offset in the piece and length. Byte 278528 becomes piece 1,
  // offset 16384. A file of 300000 bytes would give 19 entries, the last being piece 1, offset
  // 32768, with only 5088 bytes.
  for (uint64_t at = 0; at < data.size(); at += kSub) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(kSub, data.size() - at));
    grid.plan.push_back({static_cast<uint32_t>(at >> 18), static_cast<uint32_t>(at & 0x3FFFF), length});
  }
  auto handler = std::make_shared<RawTcpHandler>(tb.port("media_server"));
  CVmHttpSmallVideoMSPeer peer;
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x7F000001;
  node.peer.tcp_port = static_cast<uint16_t>(tb.port("media_server"));
  peer.set_link_node(node);
  peer.attach_task(&grid);
  // The test keeps its own reference to the handler, to wait on the socket and to read the request
  // count afterwards.
  peer.set_per_handle_pkt(handler);

  ASSERT_TRUE(drive(peer, *handler, [&] { return grid.written.size() == grid.plan.size(); }))
      << grid.written.size() << " of " << grid.plan.size();
  std::string assembled;
  for (const auto& [key, bytes] : grid.written) {
    // Each sub-piece must begin exactly where the assembled bytes end, so a gap, an overlap or a
    // short sub-piece stops the test here instead of showing up as a vague mismatch below.
    ASSERT_EQ(static_cast<uint64_t>(key.first) * 262144 + key.second, assembled.size());
    assembled.append(bytes.begin(), bytes.end());
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary clip.
  EXPECT_TRUE(assembled == data);
  EXPECT_EQ(peer.state(), CVmHttpMSPeer::kWorking);
  EXPECT_EQ(peer.outstanding(), 0);
  EXPECT_TRUE(grid.returned.empty());
  // Pipelined on one connection, one range request per sub-piece.
  EXPECT_EQ(handler->sent_units, static_cast<int>(grid.plan.size()));
  EXPECT_EQ(tb.wait_received("media", "/play/" + kHashDir + "/clip.mp4", static_cast<int>(grid.plan.size())).size(),
            grid.plan.size());
}

TEST_F(MediaPeersTest, LiveSegmentsLandInTheChunkIndex) {
  if (!media_fixtures::have("ffmpeg")) GTEST_SKIP() << "ffmpeg unavailable";
  const fs::path live = media / "live";
  fs::create_directories(live);
  int status = 0;
  // Ten frames a second with a key frame every tenth lets ffmpeg cut at each second. The doubled
  // percent sign survives the time expansion, leaving a plain %d for the segment number, which
  // starts at 100.
  media_fixtures::run("cd " + live.string() +
                          " && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                          "testsrc=size=64x48:rate=10 -t 3 -c:v mpeg2video -g 10 -f hls -hls_time 1 "
                          "-hls_list_size 0 -start_number 100 -hls_flags "
                          "program_date_time+second_level_segment_index -strftime 1 "
                          "-hls_segment_filename 'ch_x_%Y%m%d_%H%M%S_%%d.ts' "
                          "-hls_base_url 'http://{{MEDIA}}/live/' live.m3u8 2>&1",
                      &status);
  ASSERT_EQ(status, 0);
  // The service's size tag before each segment address, as its media server writes it.
  std::istringstream in(read_file(live / "live.m3u8"));
  std::string line;
  std::string playlist;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') {
      // Keeps what follows the last slash. Without a slash, rfind gives npos, and adding one wraps
      // to zero, so the whole line is the name.
      const std::string name = line.substr(line.rfind('/') + 1);
      playlist += "#EXT-VELMORIN-CHUNKSIZE:" + std::to_string(fs::file_size(live / name)) + "\n";
      names.push_back(name);
    }
    playlist += line + "\n";
  }
  ASSERT_GE(names.size(), 2u);
  fs::create_directories(media / "livestream" / kHashDir);
  // The temporary stream closes at the end of this statement, so the playlist is fully written
  // before the peer requests it.
  std::ofstream(media / "livestream" / kHashDir / "index.m3u8") << playlist;

  LiveGrid grid;
  auto handler = std::make_shared<RawTcpHandler>(tb.port("media_server"));
  CVmHttpLiveMSPeer peer;
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x7F000001;
  peer.set_link_node(node);
  peer.attach_task(&grid);
  peer.set_per_handle_pkt(handler);

  CVmNode ask(CVmHttpLiveMSPeer::kTypeChunkInfo);
  ASSERT_EQ(peer.send_node(std::move(ask)), 1);
  ASSERT_TRUE(drive(peer, *handler, [&] { return !grid.chunk_lists.empty(); }));
  ASSERT_EQ(grid.index.size(), names.size());
  // Numbering starts at 100, so three segments would end at 102.
  EXPECT_EQ(grid.index.last_chunk_idx(), 100 + names.size() - 1);
  EXPECT_TRUE(peer.has_chunk(100));
  EXPECT_FALSE(peer.has_chunk(99));
  ASSERT_TRUE(tb.wait_received("media", "/livestream/" + kHashDir + ".m3u8?codec=ts").size() == 1);

  // Every segment, sub-piece by sub-piece, from its own path.
  size_t expected = 0;
  for (uint32_t i = 0; i < names.size(); ++i) {
    const uint64_t size = fs::file_size(live / names[i]);
    for (uint64_t at = 0; at < size; at += kSub) {
      // The words carry the chunk number, the byte offset within the segment and the length;
      // unlike the clip's plan, the offset is not split by piece.
      CVmNode req(6);
      req.set_w(0, 100 + i);
      req.set_w(1, static_cast<uint32_t>(at));
      req.set_w(2, static_cast<uint32_t>(std::min<uint64_t>(kSub, size - at)));
      ASSERT_EQ(peer.send_node(std::move(req)), 1);
      ++expected;
    }
  }
  ASSERT_TRUE(drive(peer, *handler, [&] { return grid.written.size() == expected; }))
      << grid.written.size() << " of " << expected;
  for (uint32_t i = 0; i < names.size(); ++i) {
    std::string segment;
    for (const auto& [key, bytes] : grid.written) {
      // Keeps this segment's sub-pieces only; appending them relies on the grid handing them out
      // in rising offset order.
      if (key.first == 100 + i) segment.append(bytes.begin(), bytes.end());
    }
    // Chunk 100 + i pairs with names[i] because the names were collected in playlist order.
    EXPECT_TRUE(segment == read_file(live / names[i])) << names[i];
  }
  EXPECT_TRUE(grid.returned.empty());
}

} // namespace
