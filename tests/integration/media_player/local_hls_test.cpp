// A finished local HLS copy (made by ffmpeg's HLS muxer) played through the
// application's play address and local HLS server by its movie player.

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Player/VmpMoviePlayer.h"
#include "app/UI/Player/VmpPlayUtility.h"
#include "app/UI/Player/VmpPlayerHttpServer.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Delegate : VmpPlayerDelegate {
  void onPlayBufferOK() override { calls.push_back("bufferOK"); }
  void onPlaying() override { calls.push_back("playing"); }
  void onPlayFinished() override { calls.push_back("finished"); }
  void onPlayFailed() override { calls.push_back("failed"); }
  bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  std::vector<std::string> calls;
};

TEST(LocalHlsPlay, DownloadedHlsCopyPlaysToTheEndThroughTheLocalServer) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
  platform::runloop::RunLoop::main().bind_to_current_thread();
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped(clock);

  const fs::path folder = fs::temp_directory_path() / ("local_hls_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  int status = 0;
  media_fixtures::run("cd '" + folder.string() + "' && ffmpeg -nostdin -loglevel error -i '" +
                          media_fixtures::path("av_front.mp4") +
                          "' -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod playlist.m3u8",
                      &status);
  ASSERT_EQ(status, 0);

  VmpTaskEntity record;
  record.hashId = "0123456789abcdef0123456789abcdef01234567";
  record.taskState = kTaskStateLocalHls;
  record.downloadState = kDownloadStateFinished;
  record.localDirName = folder.string();
  VmpPlayerHttpServer server;
  const std::string url = VmpPlayUtility::mediaPlayContentUrl(record, 8808, server);
  ASSERT_EQ(url, "http://127.0.0.1:" + std::to_string(server.port()) + "/playlist.m3u8");

  auto player = VmpMoviePlayer::create(url, 0.0, VmpMoviePlayer::kScalingModeAspectFit);
  auto delegate = std::make_shared<Delegate>();
  player->setDelegate(delegate);
  player->prepareToPlay();
  ASSERT_TRUE(media_test::wait_until([&] { return delegate->saw("bufferOK") || delegate->saw("failed"); }));
  ASSERT_FALSE(delegate->saw("failed"));
  EXPECT_NEAR(player->duration(), 4.0, 0.2);
  player->play();
  // The clock moves once the whole copy is read. Moved while the last tenth
  // of a second was still to come, the position stalled a little short of
  // the end, and the resume after the read waited on a clock that no longer
  // moved: on a busy machine the end never came.
  for (int i = 0; i < 40 && !delegate->saw("finished") && !delegate->saw("failed"); ++i) {
    clock->advance_seconds(0.25);
    media_test::wait_until([&] { return delegate->saw("finished") || player->moviePlayer()->is_read_to_end(); });
  }
  ASSERT_TRUE(media_test::wait_until([&] { return delegate->saw("finished") || delegate->saw("failed"); }));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"bufferOK", "playing", "finished"}));
  player->stop();
  server.stopHttpServer();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

} // namespace
