/*
 * Checks the movie player in two layers. The first test feeds raw platform codes to the static
 * mapping functions and needs no media. The fixture tests drive a player through create(),
 * setDelegate(), prepareToPlay() and play(), and read the outcome from a delegate that logs
 * callbacks by name. Playback time comes from a manual clock while loading proceeds on its own, so
 * the playback test alternates between advancing the clock and waiting on the main loop. The audio
 * session, notification center and device are shared objects, so the tests reset them, restore
 * them or compare against a starting count.
 */
#include "app/UI/Player/VmpMoviePlayer.h"

#include "app/UI/Player/VmpPlayUtility.h"
#include "platform/Device.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/View.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movie_player_test {

using Call = VmpMoviePlayer::DelegateCall;
namespace pm = platform::media;

// Logs callbacks in arrival order, so a test can compare the whole sequence as well as look for
// one call.
struct RecordingDelegate : VmpPlayerDelegate {
  void onPlayBuffering() override { calls.push_back("buffering"); }
  void onPlayBufferOK() override { calls.push_back("bufferOK"); }
  void onPlaying() override { calls.push_back("playing"); }
  void onPlayPaused() override { calls.push_back("paused"); }
  void onPlayFinished() override { calls.push_back("finished"); }
  void onPlayFailed() override { calls.push_back("failed"); }
  void onPlayDuration(double seconds) override {
    calls.push_back("duration");
    duration = seconds;
  }
  void pullOutHeadphone() override { calls.push_back("headphone"); }
  // Searches the whole log, not just the newest entry: a call stays "seen" for the rest of the
  // test, which suits polling with wait_until().
  bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  std::vector<std::string> calls;
  double duration = 0;
};

TEST(VmpMoviePlayer, PlatformEventsThatReachTheDelegate) {
  struct Case {
    const char* event;
    int value;
    Call call;
  };
  // The value is a set of bits: 1 playable, 2 playthrough, 4 stalled. Exact combinations count,
  // not single bits: 3 (1+2) is buffer OK and 5 (1+4) is buffering, but 7, which contains both,
  // maps to nothing.
  const std::vector<Case> load = {{"unknown", 0, Call::kNone},         {"playable", 1, Call::kNone},
                                  {"playthrough only", 2, Call::kNone}, {"playable+playthrough", 3, Call::kBufferOK},
                                  {"stalled only", 4, Call::kNone},     {"playable+stalled", 5, Call::kBuffering},
                                  {"all", 7, Call::kNone}};
  for (const Case& c : load) EXPECT_EQ(VmpMoviePlayer::delegateCallForLoadState(c.value), c.call) << c.event;
  // An interruption (3) is delivered as an ordinary pause, so the delegate cannot tell the two
  // apart. Stopped and both seeking states stay silent.
  const std::vector<Case> playback = {{"stopped", 0, Call::kNone},    {"playing", 1, Call::kPlaying},
                                      {"paused", 2, Call::kPaused},   {"interrupted", 3, Call::kPaused},
                                      {"seeking fwd", 4, Call::kNone}, {"seeking back", 5, Call::kNone}};
  for (const Case& c : playback) EXPECT_EQ(VmpMoviePlayer::delegateCallForPlaybackState(c.value), c.call) << c.event;
  // A user exit is neither an end nor a failure, so an owner waiting for one of those calls gets
  // none.
  const std::vector<Case> finish = {{"ended", 0, Call::kFinished}, {"error", 1, Call::kFailed}, {"user exited", 2, Call::kNone}};
  for (const Case& c : finish) EXPECT_EQ(VmpMoviePlayer::delegateCallForFinishReason(c.value), c.call) << c.event;
  const std::vector<Case> route = {{"new device", 1, Call::kNone}, {"old device gone", 2, Call::kPullOutHeadphone},
                                   {"category", 3, Call::kNone}};
  for (const Case& c : route) EXPECT_EQ(VmpMoviePlayer::delegateCallForRouteChange(c.value), c.call) << c.event;
}

class VmpMoviePlayerPlayTest : public testing::Test {
protected:
  void SetUp() override {
    // A skip raised in SetUp() also keeps the test body from running, so the bodies can use the
    // fixture files without checking for them.
    if (media_fixtures::dir().empty()) GTEST_SKIP() << "ffmpeg fixtures cannot be made here";
    platform::runloop::RunLoop::main().bind_to_current_thread();
    pm::AudioSession::shared().reset();
  }
  // Must stay declared above m_scoped, whose initializer uses it: members are built in declaration
  // order. Both exist before SetUp() runs, so a player made in a test body finds the manual clock
  // in place.
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
};

TEST_F(VmpMoviePlayerPlayTest, PlaysAFileToTheEndThroughTheDelegate) {
  // Has to come before create(), which picks the audio category while it builds the platform
  // player; set later, the solo ambient check below would not see it.
  pm::AudioSession::shared().set_other_audio_playing(true);
  const std::string url = VmpPlayUtility::fileURLWithPath(media_fixtures::path("av_front.mp4"));
  auto player = VmpMoviePlayer::create(url, 0.0, VmpMoviePlayer::kScalingModeAspectFit);
  EXPECT_EQ(pm::AudioSession::shared().category(), pm::AudioSession::kCategorySoloAmbient);
  EXPECT_TRUE(pm::AudioSession::shared().is_active());
  auto delegate = std::make_shared<RecordingDelegate>();
  player->setDelegate(delegate);
  EXPECT_EQ(player->getServerIP(), "");

  player->prepareToPlay();
  ASSERT_TRUE(media_test::wait_until([&] { return delegate->saw("bufferOK"); }));
  // Readable here because the duration is reported ahead of "bufferOK"; the full sequence checked
  // further down pins that order.
  EXPECT_NEAR(delegate->duration, 4.0, 0.1);
  EXPECT_EQ(player->duration(), delegate->duration);
  // Preparing fills the buffer but must not start playback, since autoplay is off.
  EXPECT_FALSE(player->isPlaying());
  player->play();
  ASSERT_TRUE(media_test::wait_until([&] { return player->isPlaying(); }));
  // The clock moves once the whole file is read: 4 s read is not yet the
  // read's end, and a reader that marks the file complete only after the
  // clock has passed what it read makes the player stall there and report
  // "buffering" and "bufferOK" before "finished" (a loaded machine).
  ASSERT_TRUE(media_test::wait_until([&] { return player->moviePlayer()->is_read_to_end(); }));
  // Steps of 0.25 s, at most 40, give up to 10 s of playback time. The 4 s film needs about 16
  // steps, so the bound only stops a player that does not finish.
  for (int i = 0; i < 40 && !delegate->saw("finished"); ++i) {
    m_clock->advance_seconds(0.25);
    // Runs the main loop between steps, so that notifications caused by the last advance are
    // delivered before the clock moves again.
    media_test::wait_until([&] { return delegate->saw("finished") || player->playableDuration() >= 4.0; });
  }
  ASSERT_TRUE(media_test::wait_until([&] { return delegate->saw("finished"); }));
  // Compares the complete log, so an extra "paused" at the end of the film, or a second
  // "bufferOK", fails the test too.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"duration", "bufferOK", "playing", "finished"}));
  EXPECT_GT(player->numberOfBytesTransferred(), 10000);

  // The headphones: only a lost output device is reported.
  pm::AudioSession::shared().change_route(pm::AudioRoute::kHeadphones, pm::RouteChangeReason::kNewDeviceAvailable);
  pm::AudioSession::shared().change_route(pm::AudioRoute::kSpeaker, pm::RouteChangeReason::kOldDeviceUnavailable);
  EXPECT_EQ(delegate->calls.back(), "headphone");
  // Two route changes were made but one call is expected, which shows that the arrival of the
  // headphones was not reported.
  EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "headphone"), 1);

  // stop() takes the view off screen and leaves nothing to read.
  auto parent = std::make_shared<platform::ui::View>();
  // The view needs a parent here, otherwise its removal by stop() could not be observed.
  parent->add_subview(player->playerView());
  player->stop();
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_EQ(player->currentPlaybackTime(), 0.0);
  EXPECT_EQ(player->duration(), 0.0);
  // Delivers whatever stop() may have queued; without this the next check could pass merely
  // because a late call had not arrived yet.
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(delegate->calls.back(), "headphone"); // the stop itself reports nothing
}

// The same player object goes through both attempts: its observers and delegate must survive the
// failure for the second address to report anything.
TEST_F(VmpMoviePlayerPlayTest, FailureThenRetryOnANewAddressBeforeTheNextPlay) {
  auto player = VmpMoviePlayer::create("http://127.0.0.1:1/movie/x.mp4", 0.0, VmpMoviePlayer::kScalingModeAspectFit);
  auto delegate = std::make_shared<RecordingDelegate>();
  player->setDelegate(delegate);
  EXPECT_EQ(player->getServerIP(), "127.0.0.1");
  EXPECT_EQ(player->currentPlaybackTime(), 0.0); // not a number yet: reads 0
  player->prepareToPlay();
  player->play();
  ASSERT_TRUE(media_test::wait_until([&] { return delegate->saw("failed"); }));

  player->setContentURL(VmpPlayUtility::fileURLWithPath(media_fixtures::path("av_front.mp4")));
  // No second prepareToPlay(): the new URL has to reach the platform player through play() alone.
  player->play();
  ASSERT_TRUE(media_test::wait_until([&] { return delegate->saw("bufferOK"); }));
  // Holds as soon as the buffer is ready, because play() was already requested before loading
  // ended.
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(VmpMoviePlayerPlayTest, ObserversAreAddedOnceAndRemovedOnce) {
  auto& center = platform::foundation::NotificationCenter::default_center();
  // Counts are taken relative to this value, so observers registered elsewhere do not disturb the
  // test.
  const size_t before = center.observer_count();
  auto player = VmpMoviePlayer::create("file:///nonexistent.mp4", 0.0, VmpMoviePlayer::kScalingModeAspectFit);
  const size_t observing = center.observer_count();
  // create() already observes. The five are load state, finish, playback state, duration and audio
  // route.
  EXPECT_EQ(observing, before + 5);
  player->addMovieObservers(true);
  EXPECT_EQ(center.observer_count(), observing);
  player->addMovieObservers(false);
  // The repeated call must change nothing; removing twice would bring the count below the starting
  // value.
  player->addMovieObservers(false);
  EXPECT_EQ(center.observer_count(), before);
  auto delegate = std::make_shared<RecordingDelegate>();
  player->setDelegate(delegate);
  pm::AudioSession::shared().change_route(pm::AudioRoute::kSpeaker, pm::RouteChangeReason::kOldDeviceUnavailable);
  EXPECT_TRUE(delegate->calls.empty());
  player->addMovieObservers(true);
  EXPECT_EQ(center.observer_count(), observing);

  // Below system 6.0 the route change is not observed.
  auto& device = platform::foundation::Device::current();
  const std::string version = device.system_version();
  // Lowered only around create(), which decides there what to observe. The old value is put back
  // at once because the device object is shared.
  device.set_system_version("5.1.1");
  auto old = VmpMoviePlayer::create("file:///nonexistent.mp4", 0.0, VmpMoviePlayer::kScalingModeAspectFit);
  device.set_system_version(version);
  // The first player still holds its five observations; the second adds four, without the audio
  // route.
  EXPECT_EQ(center.observer_count(), observing + 4);
}

} // namespace movie_player_test
