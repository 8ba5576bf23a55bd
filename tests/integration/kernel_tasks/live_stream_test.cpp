// A live channel in a kernel running in the test process: the application
// adds the live task over the UI socket; chunk lists 100..105 and the data
// of each chunk (MPEG-TS segments made by ffmpeg) are fed through the live
// task's own calls, as its sources will; then the player's view through the
// kernel's web server: ffprobe accepts the playlist of /livestream/H.m3u8
// (following its chunk addresses), and /live/H?seq=104 is the fed chunk
// byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWebServerM3u8Handler.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "testbed/support/VmLivePlaylist.h"
#include "testbed/support/VmRunCommand.h"
#include "tests/integration/kernel_tasks/KernelTasksFixture.h"

namespace kernel_tasks {
namespace live_stream_integration_test {

namespace fs = std::filesystem;
const std::string kHash = "00000000000000000000000000000000000011AA";
constexpr uint32_t kFirst = 100;
constexpr uint32_t kLast = 105;

VM::CommandResult sh(const std::string& command) { return VM::run_shell(command); }

class LiveStreamTest : public KernelTasksTest {
protected:
  void SetUp() override {
    if (sh("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && command -v curl >/dev/null")
            .exit_code != 0)
      GTEST_SKIP() << "ffmpeg, ffprobe or curl missing";
    KernelTasksTest::SetUp();
  }

  // Six three-second MPEG-TS segments of one stream, continuous timestamps.
  std::vector<std::string> make_chunks() {
    const fs::path dir = m_root->path() / "segments";
    fs::create_directories(dir);
    const VM::CommandResult r = sh("ffmpeg -v error -f lavfi -i testsrc=duration=18:size=160x120:rate=10 -c:v mpeg2video "
                          "-g 10 -f segment -segment_time 3 -reset_timestamps 0 -segment_format mpegts -y " +
                          (dir / "c%d.ts").string() + " 2>&1");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::string> chunks;
    for (int i = 0; fs::exists(dir / ("c" + std::to_string(i) + ".ts")); ++i) {
      std::ifstream in(dir / ("c" + std::to_string(i) + ".ts"), std::ios::binary);
      chunks.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return chunks;
  }

  // Runs a command while the kernel clock moves, so that the web server's
  // passes answer it.
  VM::CommandResult sh_while_clock_runs(const std::string& command) {
    auto done = std::async(std::launch::async, [command] { return sh(command); });
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      step_clock();
    return done.get();
  }

  std::string base() const {
    return "http://127.0.0.1:" + std::to_string(ntohs(global_info().web_server_port()));
  }

  // Adds the channel's live task as the application does; null on failure.
  CVmLiveTask* add_channel() {
    auto add = request(UI_ADD_LIVE_TASK, 3);
    add.mutable_m_add_live_task()->set_live_task_url("vmp://" + kHash + "|mn=news");
    add.mutable_m_add_live_task()->set_file_save_path((m_root->path() / "live").string() + "/");
    send(add);
    auto added = await_reply(UI_RESP_ADD_TASK);
    EXPECT_TRUE(added);
    if (!added) return nullptr;
    EXPECT_EQ(added->msg.m_add_task_resp().err_code(), 0);
    return dynamic_cast<CVmLiveTask*>(CVmTaskContainer::instance().find_task(peer_from_hex(kHash)));
  }

  // The chunk list a source reports for [first, last], chunk seq of
  // `sizes[seq - first]` bytes.
  static std::vector<ChunkInfo> chunk_list(uint32_t first, uint32_t last,
                                           const std::vector<size_t>& sizes) {
    std::vector<ChunkInfo> list;
    for (uint32_t seq = first; seq <= last; ++seq) {
      ChunkInfo c;
      c.chunk_idx = seq;
      c.chunk_size = static_cast<uint32_t>(sizes[seq - first]);
      c.chunk_start_utc = 1700000000 + 3 * seq;
      c.chunk_duration = 3;
      list.push_back(c);
    }
    return list;
  }

  // A chunk's data arrives whole.
  static void store_chunk(CVmLiveTask& live, uint32_t seq, const std::string& bytes) {
    ASSERT_LT(bytes.size(), 262144u) << "a chunk of one piece";
    ASSERT_EQ(live.write_piece(bytes.data(), seq, 0, static_cast<int32_t>(bytes.size())), 0) << seq;
    live.on_downloaded(seq, true);
    ASSERT_TRUE(live.has_piece(seq)) << seq;
  }

  std::string playlist_url() const { return base() + "/livestream/" + kHash + ".m3u8"; }

  // The player's playlist request, answered while the test moves the
  // kernel clock: the HTTP status on the last line after the body.
  std::future<VM::CommandResult> ask_playlist() {
    const std::string command = "curl -s -m 60 -w '\\n%{http_code}' \"" + playlist_url() + "\"";
    return std::async(std::launch::async, [command] { return sh(command); });
  }
};

using VM::listed_chunks;

bool ready(std::future<VM::CommandResult>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST_F(LiveStreamTest, FedChunksMakeAPlaylistFfprobeAcceptsAndChunksServedByteForByte) {
  ASSERT_NO_FATAL_FAILURE(start_with_ui());
  const std::vector<std::string> data = make_chunks();
  ASSERT_GE(data.size(), kLast - kFirst + 1) << "ffmpeg made too few segments";

  CVmLiveTask* live = add_channel();
  ASSERT_NE(live, nullptr);

  // The chunk lists as a source reports them: the first fixes the window,
  // the next announces 100..105; then each chunk's data arrives whole.
  std::vector<size_t> sizes;
  for (const std::string& bytes : data)
    sizes.push_back(bytes.size());
  std::vector<ChunkInfo> list = chunk_list(kFirst, kLast, sizes);
  std::vector<ChunkInfo> window(list.begin(), list.begin() + 1);
  ASSERT_EQ(live->init_abi_chunk_idx(window, 1), 0);
  ASSERT_GE(live->init_abi_chunk_idx(list, 1), 0);
  for (uint32_t seq = kFirst; seq <= kLast; ++seq)
    ASSERT_NO_FATAL_FAILURE(store_chunk(*live, seq, data[seq - kFirst]));

  // Segment addresses name the device's own address from the start record;
  // the fixture's record carries a made-up LAN address, so this run says
  // "none" and the playlist falls back to the loopback address.
  global_info().set_local_ip(0);
  const std::string playlist_url = this->playlist_url();
  const VM::CommandResult playlist = sh_while_clock_runs("curl -s -m 20 \"" + playlist_url + "\"");
  ASSERT_EQ(playlist.exit_code, 0);
  EXPECT_EQ(playlist.out.rfind("#EXTM3U\n", 0), 0u) << playlist.out;
  EXPECT_NE(playlist.out.find(base() + "/live/" + kHash + "?seq="), std::string::npos) << playlist.out;

  // The chunk addresses carry no file extension, which this FFmpeg's HLS
  // reader refuses unless told not to be picky about extensions. The two
  // chunks of a first playlist hold more than ffprobe analyses, so it does
  // not wait for the live playlist to grow; a hang still ends by time-out.
  const VM::CommandResult probe = sh_while_clock_runs(
      "timeout 60 ffprobe -v error -extension_picky 0 -analyzeduration 2000000 -show_entries "
      "stream=codec_name:format=format_name -of default=nw=1 \"" +
      playlist_url + "\" 2>&1");
  EXPECT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("format_name=hls"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=mpeg2video"), std::string::npos) << probe.out;

  const fs::path body = m_root->path() / "chunk104";
  const VM::CommandResult chunk = sh_while_clock_runs("curl -s -m 20 -o " + body.string() + " -w '%{http_code}' \"" +
                                             base() + "/live/" + kHash + "?seq=104\"");
  EXPECT_EQ(chunk.out, "200");
  std::ifstream in(body, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == data[104 - kFirst]) << got.size() << " bytes, fed " << data[104 - kFirst].size();
}

// Chunks fetched side by side are stored out of order, and a steady playlist
// then waits for the next chunk the player needs rather than list a later
// one. What the player receives meanwhile is no answer at all, never an
// empty playlist (which a player takes as the end of the stream) nor a 404:
// its request is held until the late chunk is stored, and a chunk that never
// comes is given up before the web server would give up the request, with a
// playlist of what is stored.
TEST_F(LiveStreamTest, APlayersPlaylistRequestIsHeldForALateChunkThenListsWhatIsStored) {
  static_assert(CVmLiveTask::kMissingChunkWaitMs + 1000 < CVmWebServerM3u8Handler::kPlaylistWaitMs,
                "the task's wait must end well before the web server answers 404");
  ASSERT_NO_FATAL_FAILURE(start_with_ui());
  CVmLiveTask* live = add_channel();
  ASSERT_NE(live, nullptr);
  global_info().set_local_ip(0);
  const std::vector<size_t> sizes(7, 1000);
  auto chunk = [](uint32_t seq) { return std::string(1000, static_cast<char>('a' + seq % 26)); };
  // The player's request has reached the web server (read between two clock
  // steps, while the pool thread sleeps).
  auto request_in_kernel = [] { return CVmWebServers::instance()->handler_count() > 0; };
  std::vector<ChunkInfo> list = chunk_list(100, 103, sizes);
  std::vector<ChunkInfo> window(list.begin(), list.begin() + 1);
  ASSERT_EQ(live->init_abi_chunk_idx(window, 1), 0);
  ASSERT_GE(live->init_abi_chunk_idx(list, 1), 0);
  for (uint32_t seq = 100; seq <= 103; ++seq)
    ASSERT_NO_FATAL_FAILURE(store_chunk(*live, seq, chunk(seq)));
  // Three playlists, the player reading what they list: steady from now on.
  for (int i = 0; i < 3; ++i) {
    auto answer = ask_playlist();
    ASSERT_TRUE(advance_until([&] { return ready(answer); }));
    const VM::CommandResult r = answer.get();
    ASSERT_FALSE(listed_chunks(r.out).empty()) << r.out;
    char buffer[8];
    ASSERT_EQ(live->read_chunk(listed_chunks(r.out).back(), 0, 8, buffer), 0);
  }
  // 104..106 are announced; 106 is stored first.
  list = chunk_list(104, 106, sizes);
  ASSERT_GE(live->init_abi_chunk_idx(list, 1), 0);
  ASSERT_NO_FATAL_FAILURE(store_chunk(*live, 106, chunk(106)));

  auto held = ask_playlist();
  ASSERT_TRUE(advance_until([&] { return request_in_kernel() || ready(held); }));
  advance_by(2000);
  ASSERT_FALSE(ready(held)) << "answered while 104 was still coming";
  ASSERT_NO_FATAL_FAILURE(store_chunk(*live, 104, chunk(104)));
  ASSERT_TRUE(advance_until([&] { return ready(held); }));
  VM::CommandResult r = held.get();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n') + 1), "200") << r.out;
  EXPECT_EQ(listed_chunks(r.out), std::vector<uint32_t>{104}) << r.out;

  // 105 never comes (it left the origin unfetched): the answer waits for it
  // as long as the task's wait, then lists 106, the chunk stored after it.
  auto given_up = ask_playlist();
  ASSERT_TRUE(advance_until([&] { return request_in_kernel() || ready(given_up); }));
  int64_t waited_ms = 0;
  ASSERT_TRUE(advance_until([&] {
    waited_ms += kStepMs;
    return ready(given_up);
  }));
  r = given_up.get();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n') + 1), "200") << r.out;
  EXPECT_EQ(listed_chunks(r.out), std::vector<uint32_t>{106}) << r.out;
  EXPECT_GE(waited_ms, CVmLiveTask::kMissingChunkWaitMs - 2 * kStepMs);
  EXPECT_LT(waited_ms, CVmWebServerM3u8Handler::kPlaylistWaitMs);
}

} // namespace live_stream_integration_test
} // namespace kernel_tasks
