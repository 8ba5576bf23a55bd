// The sound output's volume and its notification, and the players' samples
// reaching it scaled by the volume when the position reaches them.

#include "platform/media/AudioOutput.h"

#include "platform/ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/media/PlaybackTimeline.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

namespace pf = platform::foundation;
using platform::media::AudioOutput;
using platform::media::MoviePlayerController;
using media_test::wait_until;

struct VolumeNotes {
  VolumeNotes()
      : token(pf::NotificationCenter::default_center().observe(
            AudioOutput::kVolumeDidChangeNotification,
            [this](const pf::Notification& n) { seen.push_back(n.user_info.at(AudioOutput::kVolumeKey).to_double()); })) {}
  std::vector<double> seen;
  pf::Observation token;
};

TEST(AudioOutput, VolumeIsClampedBadValuesIgnoredAndEveryChangeAnnounced) {
  AudioOutput& out = AudioOutput::shared();
  out.reset();
  VolumeNotes notes;
  struct Case {
    float set;
    float expect;
  };
  const Case cases[] = {{0.25f, 0.25f}, {0.25f, 0.25f}, {-0.1f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0.25f},
                        {1.5f, 1.0f},   {0.0f, 0.0f}};
  for (const Case& c : cases) {
    out.set_volume(c.set);
    EXPECT_FLOAT_EQ(out.volume(), c.expect) << c.set;
  }
  // Repeats and refused values say nothing.
  EXPECT_EQ(notes.seen, (std::vector<double>{0.25, 1.0, 0.0}));

  std::vector<float> samples{0.5f, -1.0f, 2.0f, std::numeric_limits<float>::infinity()};
  out.set_volume(0.5f);
  out.take_meter();
  out.play(samples);
  EXPECT_EQ(samples, (std::vector<float>{0.25f, -0.5f, 0.5f, 0.0f}));
  const AudioOutput::Meter m = out.take_meter();
  EXPECT_EQ(m.samples, 4u);
  EXPECT_FLOAT_EQ(m.peak, 0.5f);
  EXPECT_EQ(out.meter().samples, 0u);
  out.reset();
}

// A film with a 440 Hz tone (amplitude 1/8) plays one second at each
// volume: the output holds about a second of samples, their peak follows the
// volume, and a muted output is silent though the film goes on.
TEST(AudioOutput, AMoviesSamplesAreHeardAtTheVolumeAsThePositionPasses) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
  platform::runloop::RunLoop::main().bind_to_current_thread();
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped{clock};
  AudioOutput& out = AudioOutput::shared();
  out.reset();

  auto player = MoviePlayerController::create();
  player->set_content_url(media_fixtures::path("av_front.mp4"));
  player->play();
  // The position starts moving once the player's worker has seen enough data
  // ahead (load state "playthrough OK"), on the clock as it reads then: the
  // clock stays put until that has happened, so the position follows it
  // exactly however late the worker gets there.
  ASSERT_TRUE(wait_until([&] {
    return player->playback_state() == platform::media::PlaybackState::kPlaying &&
           player->playable_duration() >= 3.9 &&
           player->load_state() == (platform::media::kLoadStatePlayable | platform::media::kLoadStatePlaythroughOK);
  }));
  EXPECT_LT(out.meter().samples, 4096u) << "only what starts at the first instant is heard before the position moves";
  const float volumes[] = {1.0f, 0.5f, 0.0f};
  double at = 0;
  for (float volume : volumes) {
    SCOPED_TRACE(volume);
    out.set_volume(volume);
    out.take_meter();
    const double from = at;
    for (int i = 0; i < 10; ++i) {
      clock->advance_seconds(0.1);
      at += 0.1;
      ASSERT_TRUE(wait_until([&] { return player->current_playback_time() >= at - 1e-6; }));
      // Samples are handed over when the player's worker passes their time,
      // and a worker that wakes more than half a second late drops them as
      // stale (as a late sound output would): let it catch up with each
      // tenth, within two blocks of samples, before the clock moves on.
      const double due = (at - from) * 44100.0 - 2048.0;
      ASSERT_TRUE(wait_until([&] { return double(out.meter().samples) >= due; }))
          << out.meter().samples << " samples of " << due << " at " << at;
    }
    const AudioOutput::Meter m = out.take_meter();
    EXPECT_NEAR(double(m.samples), 44100.0, 3000.0);
    EXPECT_NEAR(m.peak, 0.125 * volume, 0.01);
    if (volume == 0.0f) {
      EXPECT_EQ(m.peak, 0.0f);
    }
  }
  player->stop();
  out.reset();
}

} // namespace
