/*
 * Checks the picture player with real files and a hand-moved clock: one timed play with a pause in
 * it, and addresses that give no picture. The fixture writes the files and its helper prepares a
 * player and waits for the first delegate call. After that, advancing the clock drives the ticks,
 * so no test waits out real seconds of play.
 */
#include "app/UI/Player/VmpImagePlayer.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Records the calls in order, so a test can compare the whole sequence, including calls that
// should not have come.
struct Delegate : VmpPlayerDelegate {
  void onPlayBufferOK() override { calls.push_back("bufferOK"); }
  void onPlaying() override { calls.push_back("playing"); }
  void onPlayPaused() override { calls.push_back("paused"); }
  void onPlayFinished() override { calls.push_back("finished"); }
  void onPlayFailed() override { calls.push_back("failed"); }
  std::vector<std::string> calls;
};

class VmpImagePlayerTest : public testing::Test {
protected:
  void SetUp() override {
    // The player answers on the main queue, so the test's thread has to stand in for the main
    // thread.
    platform::runloop::RunLoop::main().bind_to_current_thread();
    fs::create_directories(m_dir);
    ASSERT_TRUE(platform::ui::Image::filled(30, 20, platform::ui::Color{1, 0, 0, 1}).save_png((m_dir / "ad.png").string()));
    // This file opens and reads well but does not decode, a different failure from a missing file.
    std::ofstream(m_dir / "broken.png") << "\x89PNG not really";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::shared_ptr<VmpImagePlayer> prepared(const std::string& url, double duration, std::shared_ptr<Delegate>& delegate) {
    auto player = VmpImagePlayer::create(url, 0.0, duration);
    delegate = std::make_shared<Delegate>();
    player->setDelegate(delegate);
    player->prepareToPlay();
    // Loading passes through a background queue and back, so the answer is not there when
    // prepareToPlay() returns.
    EXPECT_TRUE(media_test::wait_until([&] { return !delegate->calls.empty(); }));
    return player;
  }

  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path m_dir = fs::temp_directory_path() / ("vmp_image_" + std::to_string(::getpid()));
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  // Must be declared after m_clock: members are initialised in order and this one uses it.
  platform::ScopedClock m_scoped{m_clock};
};

TEST_F(VmpImagePlayerTest, FiveSecondAdFinishesOnTheTickThatReachesFiveSecondsOfPlay) {
  std::shared_ptr<Delegate> delegate;
  auto player = prepared("file://" + (m_dir / "ad.png").string(), 5.0, delegate);
  ASSERT_EQ(delegate->calls, std::vector<std::string>{"bufferOK"});
  auto view = std::dynamic_pointer_cast<platform::ui::ImageView>(player->playerView());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->image()->width(), 30);
  EXPECT_EQ(view->content_mode(), platform::ui::ContentMode::kScaleAspectFit);

  player->play();
  m_clock->advance_seconds(3.0);
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 3.0);
  m_clock->advance_seconds(0.5);
  // Pausing half a second after the third tick adds nothing, as the position moves only on ticks.
  player->pause();
  m_clock->advance_seconds(60.0); // paused time does not count
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 3.0);
  // Resuming sets a new mark, so the next two ticks give 4.0 and 5.0, not 64 and more.
  player->play();
  m_clock->advance_seconds(1.0);
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 4.0);
  EXPECT_EQ(delegate->calls.back(), "playing");
  m_clock->advance_seconds(1.0);
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 5.0);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"bufferOK", "playing", "paused", "playing", "finished"}));
  m_clock->advance_seconds(5.0); // the tick stopped
  EXPECT_EQ(delegate->calls.size(), 5u);
}

TEST_F(VmpImagePlayerTest, UnreadableOrUndecodableImagesFail) {
  // In turn: bytes that do not decode, a file that does not exist, a port where no server is
  // expected, and an empty address.
  for (const std::string& url : {"file://" + (m_dir / "broken.png").string(), (m_dir / "missing.png").string(),
                                std::string("http://127.0.0.1:1/ad.png"), std::string("")}) {
    std::shared_ptr<Delegate> delegate;
    auto player = prepared(url, 5.0, delegate);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"failed"}) << url;
    EXPECT_EQ(player->playerView(), nullptr);
  }
}

} // namespace
