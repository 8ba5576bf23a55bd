// The application's live road as a person takes it: a scripted session of
// velmorin against vmtestbed's demo catalogue taps the live tab and the demo
// channel, and watches the channel play in the player screen (after the
// demo's pre-roll). The picture must change at least every 2 s for the whole
// session, the in-process kernel must keep its live task, and the kernel
// must go on reading the channel's playlist from the media server until the
// end. A second session starts the channel on a mobile network: the player
// asks first, and the answer plays the channel.
//
// While the channel plays, a second UI connection enumerates the kernel's
// tasks (`vmkctl enum`, as a person watching the kernel does): that must
// not end the channel.
//
// The demo channel replays a short cycle of segments; its timestamps must run
// on across the cycle's restart (the kernel's playlist has no discontinuity
// tag), or the picture stands still for a whole cycle; and its segments must
// be longer than the kernel's 8 s between reads of the channel's playlist, or
// a player that joins at the live edge (two segments) runs dry before the
// kernel learns of the next one. VM_LIVE_APP_CHANGE_SECONDS widens the 2 s
// bound to see how long a stall lasts.
//
// The session lasts VM_LIVE_APP_SECONDS seconds of play (default 40: CI's
// case; the 3-minute run is this test with 180).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The demo's live channel's hash (its folder on the media server).
std::string liveHash() {
  const std::string catalogue = read(kDemo / "catalogue.json");
  static const std::regex hash(R"re("live"\s*:\s*\{[^}]*"hash"\s*:\s*"([0-9a-fA-F]{40})")re");
  std::smatch m;
  return std::regex_search(catalogue, m, hash) ? m[1].str() : std::string();
}

// The length of the demo channel's segments (s).
int segmentSeconds() {
  const std::string catalogue = read(kDemo / "catalogue.json");
  static const std::regex seconds(R"re("live"\s*:\s*\{[^}]*"segment_seconds"\s*:\s*([0-9]+))re");
  std::smatch m;
  return std::regex_search(catalogue, m, seconds) ? std::max(1, std::atoi(m[1].str().c_str())) : 1;
}

int playSeconds() {
  const char* text = std::getenv("VM_LIVE_APP_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 40;
}

// The times (ms, the stand-in's clock) of the log lines that contain `what`.
std::vector<long long> timesOf(const std::string& log, const std::string& what) {
  std::vector<long long> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(what) != std::string::npos) out.push_back(std::atoll(line.c_str()));
  return out;
}

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(LiveAppE2E, TheDemoChannelKeepsPlayingInTheApplication) {
  if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  std::string hash = liveHash();
  for (char& c : hash)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_FALSE(hash.empty());
  VM::VmTestbed testbed(VM::demo_testbed_options());
  VM::VmTempDir dir{"live-app-e2e."};

  const int seconds = playSeconds();
  std::string script = std::string(VM::kPastTheGuide) +
                       "tap tab:live\n"
                       "wait VMChannelLiveController 20\n"
                       "wait 演示直播 20\n"
                       "wait-gone promptMask 20\n"
                       "tap 演示直播\n"
                       "wait VmpViewControllerLiveMeida 20\n"
                       // The film's view comes after the channel's pre-roll; the
                       // loading screen goes with the first buffering.
                       "wait playerMovie 150\n"
                       "wait-gone 正在缓冲 60\n";
  // Every half second the picture must have moved within the next 2 s.
  const char* bound = std::getenv("VM_LIVE_APP_CHANGE_SECONDS"); // for looking into a stall
  const std::string change = bound != nullptr && std::atof(bound) > 0 ? bound : "2";
  for (int i = 0; i < 2 * seconds; ++i)
    script += "sleep 0.5\nwait-changed playerMovie " + change + "\n";
  script += "expect playerMovie\nexpect-not 视频加载失败\npng live_end.png\nquit\n";

  std::vector<std::string> kernelLines;
  const long long began = nowMs();
  long long playing = 0;
  std::string uiPort;
  int enumerated = -1;
  double longestWait = 0; // the longest wait for the picture to change (s)
  int stuck = 0;          // the application's reports of a stall
  const VM::ProcessRun run = VM::run_session(
      dir.path(), testbed, script,
      VM::SessionOptions()
          .named("live")
          .with_diagnostics()
          .within(std::chrono::seconds(seconds + 240))
          .each_line([&](const std::string& line) {
            static const std::regex port("kernel ui_socket_port=([0-9]+)");
            std::smatch m;
            if (std::regex_search(line, m, port)) uiPort = m[1].str();
            static const std::regex waited(R"(wait-changed .*: ok \(([0-9.]+) s\))");
            if (std::regex_search(line, m, waited))
              longestWait = std::max(longestWait, std::atof(m[1].str().c_str()));
            if (line.find("/livestuck?") != std::string::npos) ++stuck;
            if (playing != 0 && line.find("velmorin: kernel tasks=") != std::string::npos)
              kernelLines.push_back(line);
            if (playing == 0 && line.find("wait-gone \"正在缓冲\"") != std::string::npos)
              playing = nowMs();
            if (playing != 0 && enumerated < 0 && !uiPort.empty() &&
                line.find("wait-changed") != std::string::npos)
              enumerated = VM::run_command({std::string(VM_BINARY_DIR) + "/bin/vmkctl", "--port",
                                            uiPort, "enum"})
                               .exit_code;
          }));
  const long long ended = nowMs();
  if (HasFailure() || run.status != 0 || std::getenv("VM_KEEP_E2E")) {
    dir.keep();
    std::printf("kept %s\n", dir.path().c_str());
  }
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(playing, 0);
  EXPECT_EQ(enumerated, 0) << "vmkctl enum while the channel played";

  // The kernel kept its task from the play's start to the end.
  ASSERT_GE(kernelLines.size(), static_cast<size_t>(seconds / 5 - 1)) << run.output;
  for (const std::string& line : kernelLines) {
    if (line.find("tasks=0") != std::string::npos)
      ADD_FAILURE() << "the kernel had no task: " << line;
  }
  EXPECT_EQ(run.output.find("kernel task added"), run.output.rfind("kernel task added"))
      << "the live task was added more than once";

  // The kernel read the channel's playlist all along (a round is about 8 s),
  // and fetched its segments.
  const std::string media = testbed.read_received("media");
  const std::vector<long long> reads = timesOf(media, "/livestream/" + hash + ".m3u8");
  ASSERT_FALSE(reads.empty()) << media.substr(0, 2000);
  long long last = playing;
  for (long long at : reads) {
    if (at < playing) continue;
    EXPECT_LE(at - last, 12000) << "no playlist read for " << (at - last) << " ms";
    last = at;
  }
  EXPECT_LE(ended - last, 12000) << "the last playlist read was " << (ended - last)
                                 << " ms before the end";
  EXPECT_GE(timesOf(media, "/livestream/" + hash + "/ch_").size(),
            static_cast<size_t>(std::max(1, seconds / segmentSeconds() - 1)));
  std::printf("live app: %d s of play in %.1f s, %zu playlist reads, %zu kernel lines, longest "
              "wait for a new "
              "picture %.2f s, %d stall reports\n",
              seconds, (ended - began) / 1000.0, reads.size(), kernelLines.size(), longestWait,
              stuck);
}

// A channel whose origin writes its playlist in a form the kernel cannot
// serve (without the service's chunk tags; then as fragmented MP4): the
// player does not wait for good on a channel that never comes. Its playlist
// request fails (404 after the kernel's playlist wait), the movie player
// fails, and the play ends with the load-failed notice and its retry button.
TEST(LiveAppE2E, AChannelTheKernelCannotServeShowsTheLoadFailedNotice) {
  if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  for (const char* form : {"plain", "fmp4"}) {
    SCOPED_TRACE(form);
    VM::VmTestbed testbed(VM::demo_testbed_options());
    ASSERT_EQ(
        testbed
            .control("POST", "/control/live_playlist", std::string("{\"form\": \"") + form + "\"}")
            .status,
        200);
    VM::VmTempDir dir{"live-app-refused-e2e."};
    const std::string script = std::string(VM::kPastTheGuide) +
                               "tap tab:live\n"
                               "wait VMChannelLiveController 20\n"
                               "wait 演示直播 20\n"
                               "wait-gone promptMask 20\n"
                               "tap 演示直播\n"
                               "wait VmpViewControllerLiveMeida 20\n"
                               // After the kernel's playlist wait (20 s) and
                               // the movie player's own retry.
                               "wait 视频加载失败，请点击重试 120\n"
                               "expect retryBtn\n"
                               "expect-not playerMovie\n"
                               "png live_refused.png\n"
                               "quit\n";
    const VM::ProcessRun run = VM::run_session(dir.path(), testbed, script,
                                               VM::SessionOptions()
                                                   .named(std::string("live-refused-") + form)
                                                   .within(std::chrono::seconds(300)));
    if (HasFailure() || run.status != 0 || std::getenv("VM_KEEP_E2E")) {
      dir.keep();
      std::printf("kept %s\n", dir.path().c_str());
    }
    ASSERT_EQ(run.status, 0) << run.output;
    static const std::regex told(R"(wait "视频加载失败，请点击重试" [0-9]+: ok \(([0-9.]+) s\))");
    std::smatch m;
    if (std::regex_search(run.output, m, told))
      std::printf("live refused (%s): the notice %s s after the player opened\n", form,
                  m[1].str().c_str());
    EXPECT_EQ(testbed.read_received("media").find("/ch_"), std::string::npos)
        << "a segment was asked for";
  }
}

// A mobile network: the channel's player asks before it plays ("当前为3G或4G
// 网络..."), with the player's panels around it; the answer plays the
// channel (its pre-roll first), and the full-screen player shows its panel.
TEST(LiveAppE2E, OnAMobileNetworkTheChannelAsksThenPlays) {
  if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  VM::VmTestbed testbed(VM::demo_testbed_options());
  VM::VmTempDir dir{"live-app-3g-e2e."};
  const std::string script = std::string(VM::kPastTheGuide) +
                             "tap tab:live\n"
                             "wait VMChannelLiveController 20\n"
                             "wait 演示直播 20\n"
                             "wait-gone promptMask 20\n"
                             "network cellular\n"
                             // The application's network monitor looks every
                             // 3 s; the question needs it to have looked.
                             "wait-log \"network: status 2\" 30\n"
                             "wait 演示直播 10\n"
                             "tap 演示直播\n"
                             "wait VmpViewControllerLiveMeida 20\n"
                             "wait 当前为3G或4G网络 30\n"
                             "wait-still 5\n"
                             "png live_3g_question.png\n"
                             "expect-not playerMovie\n"
                             "tap retryBtn\n"
                             "wait-log \"pre-roll: over\" 120\n"
                             "wait playerMovie 60\n"
                             "wait-gone 正在缓冲 60\n"
                             "wait-changed playerMovie 10\n"
                             "png live_3g_small.png\n"
                             // The panel hides itself 5 s after the last touch
                             // and a tap on the film, taken 0.3 s later as a
                             // single tap, shows or hides it: taps bring it
                             // shown, its 5 s ahead, whichever way it stood.
                             "tap-until 100 150 zoomInBtn 20\n"
                             "tap zoomInBtn\n"
                             // The first full-screen play shows the guidance once.
                             "wait guidance 5\n"
                             "tap guidance\n"
                             "wait-still 5\n"
                             "wait-changed playerMovie 10\n"
                             "tap-until 512 300 backBtn 20\n"
                             "png live_3g_full.png\n"
                             "tap backBtn\n"
                             "wait-still 5\n"
                             "wait zoomInBtn 5\n"
                             "quit\n";
  const VM::ProcessRun run = VM::run_session(
      dir.path(), testbed, script,
      VM::SessionOptions().named("live-3g").with_diagnostics().within(std::chrono::seconds(300)));
  if (HasFailure() || run.status != 0 || std::getenv("VM_KEEP_E2E")) {
    dir.keep();
    std::printf("kept %s\n", dir.path().c_str());
  }
  ASSERT_EQ(run.status, 0) << run.output;
  // The question came before the kernel played anything; the answer played.
  const auto asked = run.output.find("当前为3G或4G网络");
  const auto played = run.output.find("play: film prepares");
  ASSERT_NE(asked, std::string::npos) << run.output;
  ASSERT_NE(played, std::string::npos) << run.output;
  EXPECT_LT(asked, played);
  for (const char* png : {"live_3g_question.png", "live_3g_small.png", "live_3g_full.png"})
    EXPECT_TRUE(fs::exists(dir.path() / png)) << png;
}

} // namespace
