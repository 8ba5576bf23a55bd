// The movie player's two threads (the reader that demuxes and the worker that
// shows frames) on local media, on the manual clock: frames on time while a
// read waits, seeks and stops while reads go on. Run in the TSan build too.

#include "platform/media/MoviePlayerController.h"

#include "platform/ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/media/PlaybackTimeline.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/media_player/FramesOnTime.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace movie_player_controller_test {

namespace fs = std::filesystem;
namespace pf = platform::foundation;
using platform::media::FinishReason;
using platform::media::MoviePlayerController;
using media_test::wait_until;

constexpr int kReady = platform::media::kLoadStatePlayable | platform::media::kLoadStatePlaythroughOK;

// The reasons of the "did finish" notifications of one player, in order.
struct Finishes {
  explicit Finishes(const std::shared_ptr<MoviePlayerController>& player)
      : token(pf::NotificationCenter::default_center().observe(
            MoviePlayerController::kPlaybackDidFinishNotification, [this, p = player.get()](const pf::Notification& n) {
              if (n.object.object_as<MoviePlayerController>().get() != p) return;
              reasons.push_back(
                  n.user_info.at(MoviePlayerController::kPlaybackDidFinishReasonUserInfoKey).to_int());
              if (n.user_info.count(MoviePlayerController::kErrorUserInfoKey))
                error = n.user_info.at(MoviePlayerController::kErrorUserInfoKey).to_string();
            })) {}
  std::vector<int> reasons;
  std::string error;
  pf::Observation token;
};

class MoviePlayerThreads : public testing::Test {
protected:
  void SetUp() override {
    if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
    platform::runloop::RunLoop::main().bind_to_current_thread();
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  const fs::path m_dir = fs::temp_directory_path() / ("movie_threads_" + std::to_string(::getpid()));
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
};

// A local playlist whose last segment is a pipe: its read waits until the
// test writes the segment, as a live playlist's read waits for the next
// segment. Meanwhile what was read plays on time, frame by frame; once the
// segment comes the play goes on to the end.
TEST_F(MoviePlayerThreads, FramesComeOnTimeWhileAReadWaitsAndPlayGoesOnWhenItEnds) {
  // Half-second segments of the 4 s clip at 24 frames a second; the last
  // becomes a pipe.
  ASSERT_TRUE(media_test::make_half_second_hls(m_dir, media_fixtures::path("av_front.mp4")));
  const fs::path last = m_dir / "playlist7.ts";
  fs::rename(last, m_dir / "segment7.bytes");
  ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0) << errno;
  std::signal(SIGPIPE, SIG_IGN); // a reader that goes away fails the writer's write, not the test

  auto player = MoviePlayerController::create();
  Finishes finishes(player);
  player->set_should_autoplay(false);
  player->set_content_url((m_dir / "playlist.m3u8").string());
  // Whatever happens below, a reader waiting in the pipe's open is let go
  // before the player is destroyed (a read of a local file has no time-out).
  struct Release {
    fs::path pipe;
    ~Release() {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  } release{last};
  std::thread writer;
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{writer};

  player->prepare_to_play();
  // Seven segments are read, but for their last packets, which wait for
  // the next segment's data as a stream's packets do.
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady && player->playable_duration() >= 2.5; }))
      << player->playable_duration();
  player->play();
  ASSERT_TRUE(wait_until([&] { return player->playback_state() == platform::media::PlaybackState::kPlaying; }));
  ASSERT_TRUE(media_test::one_second_on_time(*player, *m_clock));
  EXPECT_TRUE(finishes.reasons.empty()) << finishes.error;

  const uint64_t waited = player->frames_shown();
  // The segment comes: the rest is read and plays to the end. (The pipe
  // opens for writing once the reader waits in its open.)
  int fd = -1;
  ASSERT_TRUE(wait_until([&] { return fd >= 0 || (fd = ::open(last.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
  std::ifstream in(m_dir / "segment7.bytes", std::ios::binary);
  writer = std::thread([fd, bytes = std::string(std::istreambuf_iterator<char>(in), {})] {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break; // the reader went away: the checks below say why
      done += size_t(n);
    }
    ::close(fd);
  });
  for (int i = 0; i < 60 && finishes.reasons.empty(); ++i) {
    m_clock->advance_seconds(0.1);
    // Each step of the clock once the reader has the data (a loaded machine
    // reads late; a step taken before would leave the player waiting for it).
    wait_until([&] { return !finishes.reasons.empty() || player->playable_duration() > 3.9; });
  }
  ASSERT_TRUE(wait_until([&] { return !finishes.reasons.empty(); }));
  EXPECT_EQ(finishes.reasons, std::vector<int>{int(FinishReason::kPlaybackEnded)}) << finishes.error;
  EXPECT_NEAR(player->current_playback_time(), 4.0, 0.1);
  EXPECT_GT(player->frames_shown(), waited);
}

// Seeks while the reader reads, loads dropped while they read or open, and
// a last seek that plays to the end: never an error, never a hang.
TEST_F(MoviePlayerThreads, SeeksAndStopsWhileTheReaderReads) {
  const std::string clip = media_fixtures::path("av_front.mp4");
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    auto player = MoviePlayerController::create();
    Finishes finishes(player);
    player->set_read_ahead_seconds(2.5); // the reader keeps reading as the position moves
    player->set_content_url(clip);
    player->prepare_to_play();
    player->play();
    // Stopped at once, while opening or after a few reads.
    for (int i = 0; i < round; ++i) {
      player->set_current_playback_time(0.37 * ((round * 7 + i * 3) % 10));
      m_clock->advance_seconds(0.05);
    }
    player->stop();
    ASSERT_TRUE(wait_until([&] { return !finishes.reasons.empty(); }));
    EXPECT_EQ(finishes.reasons, std::vector<int>{int(FinishReason::kUserExited)}) << finishes.error;
  }

  auto player = MoviePlayerController::create();
  Finishes finishes(player);
  player->set_read_ahead_seconds(2.5);
  player->set_content_url(clip);
  player->play();
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady; }));
  for (int i = 0; i < 30; ++i) {
    player->set_current_playback_time(0.13 * ((i * 11) % 27));
    m_clock->advance_seconds(0.03);
  }
  player->set_current_playback_time(3.0);
  const uint64_t before = player->frames_shown();
  for (int i = 0; i < 40 && finishes.reasons.empty(); ++i) {
    wait_until([&] { return !finishes.reasons.empty() || player->load_state() == kReady; });
    m_clock->advance_seconds(0.1);
  }
  ASSERT_TRUE(wait_until([&] { return !finishes.reasons.empty(); }));
  EXPECT_EQ(finishes.reasons, std::vector<int>{int(FinishReason::kPlaybackEnded)}) << finishes.error;
  EXPECT_NEAR(player->current_playback_time(), 4.0, 0.1);
  EXPECT_GT(player->frames_shown(), before);
}

// Loads the front clip (on the real clock) and plays it until the player says so.
testing::AssertionResult play_front_clip(MoviePlayerController& player) {
  player.set_should_autoplay(false);
  player.set_content_url(media_fixtures::path("av_front.mp4"));
  player.prepare_to_play();
  if (!wait_until([&] { return player.load_state() == kReady; }))
    return testing::AssertionFailure() << "load state " << player.load_state();
  player.play();
  if (!wait_until([&] { return player.playback_state() == platform::media::PlaybackState::kPlaying; }))
    return testing::AssertionFailure() << "not playing";
  return testing::AssertionSuccess();
}

// On the real clock, whose one thread runs every timer of the application: a
// film plays on, frame after frame, while that thread is held up (as a busy
// machine holds it up for a second and more). The worker waited for its
// next frame's tick from that thread, and the picture stood still.
TEST(MoviePlayerRealClock, FramesGoOnWhileTheClocksThreadIsHeldUp) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
  platform::runloop::RunLoop::main().bind_to_current_thread();
  auto clock = platform::Clock::current();
  ASSERT_FALSE(clock->is_manual());
  // The clock's thread is held in a callback until the end of the test.
  struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    bool released = false;
    void release() {
      std::lock_guard lock(mutex);
      released = true;
      cv.notify_all();
    }
  };
  auto hold = std::make_shared<Hold>();
  struct Release {
    std::shared_ptr<Hold> hold;
    ~Release() { hold->release(); }
  } release{hold};
  clock->schedule(clock->now(), [hold] {
    std::unique_lock lock(hold->mutex);
    hold->held = true;
    hold->cv.notify_all();
    hold->cv.wait(lock, [&] { return hold->released; });
  });
  {
    std::unique_lock lock(hold->mutex);
    ASSERT_TRUE(hold->cv.wait_for(lock, std::chrono::seconds(30), [&] { return hold->held; }));
  }

  auto player = MoviePlayerController::create();
  Finishes finishes(player);
  ASSERT_TRUE(play_front_clip(*player));
  // A second of the 24-frames-a-second clip, the whole of it read long before.
  const uint64_t before = player->frames_shown();
  EXPECT_TRUE(
      wait_until([&] { return player->frames_shown() >= before + 24; }, std::chrono::seconds(20)))
      << player->frames_shown() - before << " frames shown";
  EXPECT_TRUE(finishes.reasons.empty()) << finishes.error;
  player->stop();
}

// On the real clock, while the main thread is busy and runs none of its
// queue (as a busy machine keeps it waiting for a processor for seconds): the
// film's picture goes on changing. The frames came to the view only through
// the main queue, and the picture stood still as long as the main thread did.
TEST(MoviePlayerRealClock, ThePictureGoesOnWhileTheMainThreadIsBusy) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
  platform::runloop::RunLoop::main().bind_to_current_thread();
  ASSERT_FALSE(platform::Clock::current()->is_manual());
  auto player = MoviePlayerController::create();
  Finishes finishes(player);
  ASSERT_TRUE(play_front_clip(*player));

  // From here on this thread draws the view and never runs the main loop.
  auto view = player->view();
  view->set_frame(platform::ui::Rect{0, 0, 160, 90});
  auto draw = [&] {
    platform::ui::Image picture(160, 90);
    platform::ui::GraphicsContext ctx(picture);
    view->draw_rect(ctx, view->bounds());
    return picture;
  };
  platform::ui::Image last = draw();
  int changes = 0;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (changes < 3 && std::chrono::steady_clock::now() < bound) {
    platform::ui::Image now = draw();
    if (now != last) {
      ++changes;
      last = std::move(now);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a poll: nothing waits on this time
  }
  EXPECT_EQ(changes, 3) << "the picture changed " << changes << " times in 20 s";
  EXPECT_TRUE(finishes.reasons.empty()) << finishes.error;
  player->stop();
}

} // namespace movie_player_controller_test
