// The platform movie player on real media: ffmpeg-made clips over vmtestbed's
// static HTTP server and from files, played on the manual platform clock.

#include "platform/ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/media/PlaybackTimeline.h"
#include "platform/ui/ImageView.h"
#include "testbed/support/VmTestbed.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/media_player/FramesOnTime.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::media::FinishReason;
using platform::media::MoviePlayerController;
using platform::media::PlaybackState;
using media_test::wait_until;
namespace pf = platform::foundation;

constexpr int kReady = platform::media::kLoadStatePlayable | platform::media::kLoadStatePlaythroughOK;

double ffprobe_duration(const std::string& path) {
  return std::stod(media_fixtures::run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"));
}

void copy_prefix(const fs::path& from, const fs::path& to, double fraction) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(to, std::ios::binary) << bytes.substr(0, size_t(double(bytes.size()) * fraction));
}

// What the player announced, in order, with the state it showed at the time.
struct Recorder {
  struct Event {
    std::string name;
    int load = 0;
    PlaybackState playback = PlaybackState::kStopped;
    int reason = -1;
    std::string error;
  };
  explicit Recorder(const std::shared_ptr<MoviePlayerController>& player) {
    for (const char* name : {MoviePlayerController::kLoadStateDidChangeNotification,
                             MoviePlayerController::kPlaybackStateDidChangeNotification,
                             MoviePlayerController::kPlaybackDidFinishNotification,
                             MoviePlayerController::kDurationAvailableNotification,
                             MoviePlayerController::kNaturalSizeAvailableNotification}) {
      m_tokens.push_back(pf::NotificationCenter::default_center().observe(name, [this, p = player.get()](const pf::Notification& n) {
        auto sender = n.object.object_as<MoviePlayerController>();
        if (sender.get() != p) return;
        events.push_back({n.name, sender->load_state(), sender->playback_state(),
                          int(n.user_info.count(MoviePlayerController::kPlaybackDidFinishReasonUserInfoKey)
                                  ? n.user_info.at(MoviePlayerController::kPlaybackDidFinishReasonUserInfoKey).to_int()
                                  : -1),
                          n.user_info.count("error") ? n.user_info.at("error").to_string() : ""});
      }));
    }
  }
  const Event* last(const std::string& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
  std::vector<PlaybackState> playback_states() const {
    std::vector<PlaybackState> out;
    for (const Event& e : events) {
      if (e.name == MoviePlayerController::kPlaybackStateDidChangeNotification) out.push_back(e.playback);
    }
    return out;
  }
  std::vector<Event> events;
  std::vector<pf::Observation> m_tokens;
};

class MoviePlayerTest : public testing::Test {
protected:
  void SetUp() override {
    if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
    platform::runloop::RunLoop::main().bind_to_current_thread();
    m_served = fs::temp_directory_path() / ("media_player_" + std::to_string(::getpid()));
    fs::create_directories(m_served);
    fs::copy_file(media_fixtures::path("av_front.mp4"), m_served / "clip.mp4", fs::copy_options::overwrite_existing);
    copy_prefix(media_fixtures::path("av_front.mp4"), m_served / "truncated_front.mp4", 0.5);
    copy_prefix(media_fixtures::path("av_tail.mp4"), m_served / "truncated_tail.mp4", 0.6);
    std::ofstream(m_served / "junk.mp4") << std::string(20000, 'x');
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_served, ec);
  }

  fs::path m_served;
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
};

TEST_F(MoviePlayerTest, PlaysOverHttpThroughPreparePlayPauseSeekAndEnd) {
  VM::VmTestbedOptions options;
  options.fixtures_dir = m_served.string();
  VM::VmTestbed testbed(options);
  const double expected = ffprobe_duration((m_served / "clip.mp4").string());

  auto player = MoviePlayerController::create();
  Recorder recorder(player);
  player->set_should_autoplay(false);
  player->set_read_ahead_seconds(2.5);
  player->set_content_url(testbed.url("/clip.mp4"));
  EXPECT_TRUE(std::isnan(player->current_playback_time()));
  player->prepare_to_play();

  // Prepared: the length and size are known, 2.5 s of 4 are read ahead.
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady; }));
  ASSERT_NE(recorder.last(MoviePlayerController::kDurationAvailableNotification), nullptr);
  // The worker goes on reading to its read-ahead limit, and stops there.
  ASSERT_TRUE(wait_until([&] { return player->playable_duration() >= 2.5; }));
  EXPECT_NEAR(player->duration(), expected, 1.0 / 24);
  EXPECT_EQ(player->natural_size().width, 160);
  EXPECT_EQ(player->natural_size().height, 120);
  const double first_playable = player->playable_duration();
  EXPECT_GE(first_playable, 2.5);
  EXPECT_LT(first_playable, expected - 0.5);
  EXPECT_EQ(player->current_playback_time(), 0.0);
  EXPECT_EQ(player->playback_state(), PlaybackState::kStopped);

  // Playing: the position follows the clock and more is read as it moves.
  player->play();
  ASSERT_TRUE(wait_until([&] { return player->playback_state() == PlaybackState::kPlaying; }));
  m_clock->advance_seconds(1.0);
  EXPECT_NEAR(player->current_playback_time(), 1.0, 1e-6);
  ASSERT_TRUE(wait_until([&] { return player->playable_duration() > first_playable; }));
  ASSERT_TRUE(wait_until([&] { return player->view()->image() != nullptr; }));
  EXPECT_EQ(player->view()->image()->width(), 160);

  // Paused: time passes, the position does not.
  player->pause();
  ASSERT_TRUE(wait_until([&] { return player->playback_state() == PlaybackState::kPaused; }));
  const double paused_at = player->current_playback_time();
  m_clock->advance_seconds(5.0);
  EXPECT_EQ(player->current_playback_time(), paused_at);

  // Seeking while paused: the data from the target is read again.
  player->set_current_playback_time(2.0);
  EXPECT_EQ(player->current_playback_time(), 2.0);
  // (The state is announced asynchronously: first "playable" only, then ready.
  // On two loaded cores both came between two looks and the wait for the
  // first alone ran out: the wait takes either.)
  ASSERT_TRUE(wait_until([&] { return (player->load_state() & platform::media::kLoadStatePlayable) != 0; }));
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady; }));

  // Played to the end: stopped, with reason "ended".
  player->play();
  for (int i = 0; i < 40 && recorder.last(MoviePlayerController::kPlaybackDidFinishNotification) == nullptr; ++i) {
    m_clock->advance_seconds(0.25);
    wait_until([&] {
      return recorder.last(MoviePlayerController::kPlaybackDidFinishNotification) != nullptr ||
             player->load_state() == kReady;
    });
  }
  ASSERT_TRUE(wait_until([&] { return recorder.last(MoviePlayerController::kPlaybackDidFinishNotification) != nullptr; }));
  EXPECT_EQ(recorder.last(MoviePlayerController::kPlaybackDidFinishNotification)->reason,
            int(FinishReason::kPlaybackEnded));
  EXPECT_EQ(player->playback_state(), PlaybackState::kStopped);
  EXPECT_NEAR(player->current_playback_time(), expected, 0.1);
  EXPECT_NEAR(player->playable_duration(), expected, 0.1);
  EXPECT_EQ(recorder.playback_states(),
            (std::vector<PlaybackState>{PlaybackState::kPlaying, PlaybackState::kPaused, PlaybackState::kPlaying,
                                        PlaybackState::kStopped}));
  ASSERT_FALSE(player->access_log().empty());
  EXPECT_GT(player->access_log().back().bytes_transferred, 10000);

  // The seek read the file again from the middle with a range.
  EXPECT_NE(testbed.read_received("http").find("bytes="), std::string::npos);
}

TEST_F(MoviePlayerTest, BrokenContentEndsInThePlaybackErrorNeverAHang) {
  VM::VmTestbedOptions options;
  options.fixtures_dir = m_served.string();
  VM::VmTestbed testbed(options);
  fs::copy_file(m_served / "clip.mp4", m_served / "dropped.mp4");
  testbed.set_fault({"/dropped.mp4", VM::FaultKind::kDrop, 30000});

  struct Case {
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"404", testbed.url("/missing.mp4")},
      {"truncated, index in front", testbed.url("/truncated_front.mp4")},
      {"truncated, index at the end", testbed.url("/truncated_tail.mp4")},
      {"not media", testbed.url("/junk.mp4")},
      {"connection dropped mid-body", testbed.url("/dropped.mp4")},
      {"nothing listening", "http://127.0.0.1:1/clip.mp4"},
      {"missing file", "file:///nonexistent/clip.mp4"},
      {"no address", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = MoviePlayerController::create();
    Recorder recorder(player);
    player->set_content_url(c.url);
    player->set_io_timeout_seconds(5);
    player->prepare_to_play();
    player->play();
    const auto finished = [&] { return recorder.last(MoviePlayerController::kPlaybackDidFinishNotification) != nullptr; };
    // Whatever was read may play first; keep the clock moving.
    for (int i = 0; i < 40 && !finished(); ++i) {
      wait_until([&] { return finished() || player->load_state() == kReady; }, std::chrono::seconds(10));
      m_clock->advance_seconds(0.5);
    }
    ASSERT_TRUE(wait_until(finished));
    const auto* end = recorder.last(MoviePlayerController::kPlaybackDidFinishNotification);
    EXPECT_EQ(end->reason, int(FinishReason::kPlaybackError));
    EXPECT_FALSE(end->error.empty());
    EXPECT_EQ(player->playback_state(), PlaybackState::kStopped);
    player->stop();
  }
}

// A read that waits (a live playlist's next segment; here a segment whose
// server never answers) holds up neither the position nor the frames: what
// was read before it plays on time, frame by frame, and stop() ends the wait.
TEST_F(MoviePlayerTest, FramesComeOnTimeWhileAReadWaits) {
  const fs::path hls = m_served / "hls";
  fs::create_directories(hls);
  // Half-second segments of the 4 s clip at 24 frames a second.
  ASSERT_TRUE(media_test::make_half_second_hls(hls, (m_served / "clip.mp4").string()));
  VM::VmTestbedOptions options;
  options.fixtures_dir = m_served.string();
  VM::VmTestbed testbed(options);
  testbed.set_fault({"/hls/playlist7.ts", VM::FaultKind::kSilence});

  auto player = MoviePlayerController::create();
  Recorder recorder(player);
  player->set_should_autoplay(false);
  player->set_io_timeout_seconds(120); // the silent read outlasts the test
  player->set_content_url(testbed.url("/hls/playlist.m3u8"));
  player->prepare_to_play();
  // The reader asks for the last segment as it opens the one before (HTTP
  // segments are requested one ahead) and waits there: 3 s are read.
  ASSERT_FALSE(testbed.wait_received("faults", "/hls/playlist7.ts", 1, std::chrono::seconds(30)).empty());
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady && player->playable_duration() >= 2.5; }))
      << player->playable_duration();

  player->play();
  ASSERT_TRUE(wait_until([&] { return player->playback_state() == platform::media::PlaybackState::kPlaying; }));
  ASSERT_TRUE(media_test::one_second_on_time(*player, *m_clock));
  EXPECT_EQ(player->load_state(), kReady);
  EXPECT_EQ(recorder.last(MoviePlayerController::kPlaybackDidFinishNotification), nullptr);

  player->stop(); // ends the waiting read: returns, never hangs
  ASSERT_TRUE(wait_until([&] { return recorder.last(MoviePlayerController::kPlaybackDidFinishNotification) != nullptr; }));
  EXPECT_EQ(recorder.last(MoviePlayerController::kPlaybackDidFinishNotification)->reason,
            int(FinishReason::kUserExited));
}

TEST_F(MoviePlayerTest, PlaysAFileUrlWithEscapesAndRestartsOnANewUrl) {
  fs::create_directories(m_served / "my clips");
  fs::copy_file(m_served / "clip.mp4", m_served / "my clips" / "a b.mp4");
  auto player = MoviePlayerController::create();
  Recorder recorder(player);
  player->set_should_autoplay(false);
  player->set_content_url("file://" + (m_served / "my%20clips" / "a%20b.mp4").string());
  player->set_initial_playback_time(1.5);
  player->prepare_to_play();
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady; }));
  EXPECT_EQ(player->current_playback_time(), 1.5);

  // A new address on a prepared player takes effect at the next play.
  player->set_content_url((m_served / "clip.mp4").string());
  EXPECT_EQ(player->load_state(), 0);
  player->set_initial_playback_time(0.0);
  player->play();
  ASSERT_TRUE(wait_until([&] { return player->playback_state() == PlaybackState::kPlaying; }));
  ASSERT_TRUE(wait_until([&] { return player->load_state() == kReady; }));
  m_clock->advance_seconds(0.5);
  EXPECT_NEAR(player->current_playback_time(), 0.5, 1e-6);
  EXPECT_EQ(player->access_log().size(), 2u);

  // stop() says the user left; nothing of the dropped load arrives later.
  player->stop();
  ASSERT_TRUE(wait_until([&] { return recorder.last(MoviePlayerController::kPlaybackDidFinishNotification) != nullptr; }));
  EXPECT_EQ(recorder.last(MoviePlayerController::kPlaybackDidFinishNotification)->reason,
            int(FinishReason::kUserExited));
  EXPECT_EQ(std::count_if(recorder.events.begin(), recorder.events.end(),
                          [](const Recorder::Event& e) {
                            return e.name == MoviePlayerController::kPlaybackDidFinishNotification;
                          }),
            1);
}

} // namespace
