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
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "tests/integration/kernel_tasks/KernelTasksFixture.h"
#include "testbed/support/VmRunCommand.h"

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
};

TEST_F(LiveStreamTest, FedChunksMakeAPlaylistFfprobeAcceptsAndChunksServedByteForByte) {
  ASSERT_NO_FATAL_FAILURE(start_with_ui());
  const std::vector<std::string> data = make_chunks();
  ASSERT_GE(data.size(), kLast - kFirst + 1) << "ffmpeg made too few segments";

  auto add = request(UI_ADD_LIVE_TASK, 3);
  add.mutable_m_add_live_task()->set_live_task_url("vmp://" + kHash + "|mn=news");
  add.mutable_m_add_live_task()->set_file_save_path((m_root->path() / "live").string() + "/");
  send(add);
  auto added = await_reply(UI_RESP_ADD_TASK);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->msg.m_add_task_resp().err_code(), 0);
  auto* live = dynamic_cast<CVmLiveTask*>(CVmTaskContainer::instance().find_task(peer_from_hex(kHash)));
  ASSERT_NE(live, nullptr);

  // The chunk lists as a source reports them: the first fixes the window,
  // the next announces 100..105; then each chunk's data arrives whole.
  std::vector<ChunkInfo> list;
  for (uint32_t seq = kFirst; seq <= kLast; ++seq) {
    ChunkInfo c;
    c.chunk_idx = seq;
    c.chunk_size = static_cast<uint32_t>(data[seq - kFirst].size());
    c.chunk_start_utc = 1700000000 + 3 * seq;
    c.chunk_duration = 3;
    list.push_back(c);
  }
  std::vector<ChunkInfo> window(list.begin(), list.begin() + 1);
  ASSERT_EQ(live->init_abi_chunk_idx(window, 1), 0);
  ASSERT_GE(live->init_abi_chunk_idx(list, 1), 0);
  for (uint32_t seq = kFirst; seq <= kLast; ++seq) {
    const std::string& bytes = data[seq - kFirst];
    ASSERT_LT(bytes.size(), 262144u) << "a chunk of one piece";
    ASSERT_EQ(live->write_piece(bytes.data(), seq, 0, static_cast<int32_t>(bytes.size())), 0) << seq;
    live->on_downloaded(seq, true);
    ASSERT_TRUE(live->has_piece(seq)) << seq;
  }

  // Segment addresses name the device's own address from the start record;
  // the fixture's record carries a made-up LAN address, so this run says
  // "none" and the playlist falls back to the loopback address.
  global_info().set_local_ip(0);
  const std::string playlist_url = base() + "/livestream/" + kHash + ".m3u8";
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

} // namespace live_stream_integration_test
} // namespace kernel_tasks
