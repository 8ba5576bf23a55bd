// Playback on screen: a scripted session of velmorin opens an episode of the
// demo catalogue from the home page, sees the player's first-loading screen,
// goes full screen, watches the film move, pauses, seeks by dragging over the
// video and leaves. The film draws its own clock in the middle of every
// frame; the test reads that clock out of the session's pictures by matching
// them against frames ffmpeg decodes from the very file the media servers
// serve, so "the film moved" and "the seek landed at half" are checked on
// the pixels a person would see.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;

using VM::ProcessRun;

// Sessions of these tests are given 400 s: the player waits on real
// downloads.
constexpr std::chrono::seconds kTimeout{400};

Poco::JSON::Object::Ptr read_json(const fs::path& path) {
  std::ifstream in(path);
  return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
}

// The film's clock, read by picture matching against the frames of every
// film of the episode.
struct Reference {
  std::string film;
  std::vector<VM::Frame> frames; // one a VM::kFrameStep
};

// Seconds into the film that the picture shows, or -1 when nothing matches.
double film_clock(const fs::path& png, const std::vector<Reference>& refs, std::string* film = nullptr) {
  const auto shot = platform::ui::Image::load(png.string());
  if (!shot) return -1;
  const auto small = VM::shrink_full_screen(*shot);
  double best = std::numeric_limits<double>::max(), at = -1;
  for (const auto& ref : refs) {
    for (size_t i = 0; i < ref.frames.size(); ++i) {
      const double difference = VM::band_difference(small, ref.frames[i]);
      if (difference < best) {
        best = difference;
        at = i * VM::kFrameStep;
        if (film) *film = ref.film;
      }
    }
  }
  return at;
}

// Pixels that changed between two pictures, below the status and title bars.
int changed_pixels(const fs::path& a, const fs::path& b) { return VM::changed_pixels(a, b, 0, 100, 1 << 16, 560); }

class PlayerE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp")) << "the demo catalogue is not built (target demo) in " << kDemo;
    m_testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
    m_catalogue = read_json(kDemo / "catalogue.json");
    m_seconds = m_catalogue->getValue<double>("seconds");
    // No ads: the demo's pre-roll and pause ads are the ads' own test's.
    ASSERT_TRUE(VM::stop_ad_deliveries(*m_testbed));
    const auto tile = VM::first_media_tile();
    ASSERT_TRUE(tile) << "no media tile on the demo's home page";
    m_block = tile->block;
    m_tile = tile->name;
    m_mid = tile->id;
  }

  std::string film_hash(const std::string& id, const std::string& clarity) const {
    const auto films = m_catalogue->getArray("films");
    for (size_t i = 0; i < films->size(); ++i) {
      const auto film = films->getObject(static_cast<unsigned>(i));
      if (film->getValue<std::string>("id") == id && film->getValue<std::string>("clarity") == clarity)
        return film->getValue<std::string>("hash");
    }
    return {};
  }

  // Every film of the media's first episode (one a clarity).
  std::vector<Reference> episode_references() {
    const auto episodes = read_json(kDemo / "webapi/media/v5/media/episode" / ("id=" + m_mid + ".json"));
    const auto list = episodes->getArray("episodes");
    const std::string first = list->getObject(0)->getValue<std::string>("id");
    m_first_id = first;
    if (list->size() > 1) {
      m_second_id = list->getObject(1)->getValue<std::string>("id");
      m_second_num = list->getObject(1)->optValue<std::string>("num", "2");
    }
    std::vector<Reference> refs;
    const auto films = m_catalogue->getArray("films");
    for (size_t i = 0; i < films->size(); ++i) {
      const auto film = films->getObject(static_cast<unsigned>(i));
      if (film->getValue<std::string>("id") != first) continue;
      const fs::path file = kDemo / "media" / "play" / film->getValue<std::string>("hash") / film->getValue<std::string>("file");
      Reference ref{file.filename().string(), VM::decode_frames(file)};
      if (!ref.frames.empty()) refs.push_back(std::move(ref));
    }
    return refs;
  }

  ProcessRun session(const std::string& script, VM::LineHandler on_line = {}) {
    return VM::run_session(m_dir, *m_testbed, script,
                           VM::SessionOptions().with_args("--seen-guide").within(kTimeout).each_line(std::move(on_line)));
  }

  fs::path shot(const std::string& name) const { return m_dir / name; }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  // The session's pictures stay in the build's test output for a person to
  // look at: test-output/player/<test>/.
  const fs::path m_dir =
      VM::fresh_output_dir("player", ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Poco::JSON::Object::Ptr m_catalogue;
  double m_seconds = 0;
  std::string m_block, m_tile, m_mid;
  std::string m_first_id, m_second_id, m_second_num;
};

// Open an episode -> first-loading screen -> frames in full screen (the
// film's clock advances) -> pause (the clock stops) -> drag to half the film
// (the next picture shows the clock near half) -> back to the small player
// and off the page; the play report and the history row follow.
TEST_F(PlayerE2E, EpisodePlaysPausesSeeksAndLeaves) {
  const auto refs = episode_references();
  ASSERT_FALSE(refs.empty()) << "no film decoded for media " << m_mid;
  ASSERT_FALSE(m_second_id.empty()) << "media " << m_mid << " has one episode";

  // A full-width drag leftwards goes back to the start whatever the position;
  // then a drag of half the film (a full width moves 120 s) lands at half.
  const int half = static_cast<int>(std::lround(m_seconds / 2 / 120.0 * 1024));
  const std::string centre = "512 384";
  std::string script = "wait \"" + m_block + "\" 60\n"
                       "tap \"" + m_tile + "\"\n"
                       "wait 即将播放 30\n"
                       "png buffering.png\n"
                       "wait 播放中 120\n"
                       "png small.png\n"
                       // Shown or hidden by now, the panel is brought shown
                       // with its zoom button by taps on the video.
                       "tap-until 100 150 zoomInBtn 20\n"
                       "tap zoomInBtn\n"
                       "wait guidance 5\n"
                       "png guidance.png\n"
                       "tap guidance\n"
                       // The player grows to full screen.
                       "wait-still 5\n"
                       "png play1.png\n"
                       "sleep 3\n"
                       "png play2.png\n"
                       "tap " + centre + "\ntap " + centre + "\n"
                       "wait 已暂停 10\n"
                       "wait-still 5\n"
                       "png paused1.png\n"
                       "sleep 2\n"
                       "png paused2.png\n"
                       "swipe 1010 384 10 384\n"
                       "sleep 0.5\n"
                       "swipe 100 384 " + std::to_string(100 + half) + " 384\n"
                       "sleep 0.5\n"
                       "tap " + centre + "\ntap " + centre + "\n"
                       "wait 播放中 20\n"
                       "sleep 1\n"
                       "png seek.png\n"
                       // The clarity list: the other clarity.
                       "tap-until " + centre + " bitRateBtn 20\n"
                       "png panel.png\n"
                       "tap bitRateBtn\n"
                       "wait bitRateView 3\n"
                       "png clarity.png\n"
                       "tap 标清\n"
                       "sleep 3\n"
                       "png clarity2.png\n"
                       "wait 播放中 60\n"
                       // The episode list: the second episode.
                       "tap-until " + centre + " videoListBtn 20\n"
                       "tap videoListBtn\n"
                       "wait episodePanel 3\n"
                       "wait-still 5\n"
                       "png episodes.png\n"
                       "tap \"episode:" + m_second_num + "\"\n"
                       // The new play closes the list and restarts the
                       // panel's hiding.
                       "wait 即将播放 20\n"
                       "wait 播放中 60\n"
                       "sleep 2\n"
                       "png episode2.png\n"
                       "tap-until " + centre + " backBtn 20\n"
                       "tap backBtn\n"
                       "wait zoomInBtn 5\n"
                       "back\n"
                       "wait \"" + m_block + "\" 20\n"
                       "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;

  for (const char* png : {"buffering.png", "small.png", "guidance.png", "panel.png", "clarity.png", "episodes.png", "episode2.png"})
    EXPECT_TRUE(fs::exists(shot(png))) << png;
  EXPECT_GT(changed_pixels(shot("play1.png"), shot("play2.png")), 200) << "the film did not move";
  const double c1 = film_clock(shot("play1.png"), refs), c2 = film_clock(shot("play2.png"), refs);
  EXPECT_GE(c2 - c1, 2.0) << c1 << " -> " << c2;
  EXPECT_LE(c2 - c1, 5.0) << c1 << " -> " << c2;
  const double p1 = film_clock(shot("paused1.png"), refs), p2 = film_clock(shot("paused2.png"), refs);
  EXPECT_NEAR(p1, p2, 0.6) << "the clock moved while paused";
  const double s = film_clock(shot("seek.png"), refs);
  EXPECT_NEAR(s, m_seconds / 2 + 1.5, 3.0) << "after the seek to half of " << m_seconds << " s";

  // The other clarity's film (the play starts in "高清") and the second
  // episode were asked for.
  const std::string tv = film_hash(m_first_id, "tv");
  ASSERT_FALSE(tv.empty());
  EXPECT_FALSE(m_testbed->read_received("media").find(tv) == std::string::npos &&
               m_testbed->read_received("media_dialect").find(tv) == std::string::npos)
      << "the clarity switch fetched nothing of " << tv;
  EXPECT_FALSE(m_testbed->wait_received("webapi", m_second_id, 1, std::chrono::seconds(60)).empty())
      << m_testbed->read_received("webapi");

  // The stop report and the history row of the episode.
  EXPECT_FALSE(
      m_testbed->wait_received("app_stats", "/ecom_mobile/play", 1, std::chrono::seconds(60))
          .empty())
      << m_testbed->read_received("app_stats");
  std::string history;
  for (const auto& row : VM::query_app_database(m_dir / "home", "select * from VmpPlayerHistory_1_0")) {
    for (const auto& field : row) history += field + "|";
    history += "\n";
  }
  EXPECT_NE(history.find(m_mid), std::string::npos) << history;
  // The session quit right after leaving the page: the row still names the
  // episode watched last.
  EXPECT_NE(history.find(m_second_id), std::string::npos) << history;
}

// A seek by dragging the small player's progress slider: the film buffers
// at the new place and plays on, and the state line under the player says
// so ("缓冲中" gone, "播放中" back) while the picture moves. The demo's
// servers are quick enough that the film does not stall again after the
// seek; the line after a stall is the panel's unit test's.
TEST_F(PlayerE2E, SliderSeekEndsBufferingOnTheStateLine) {
  const std::string script = "wait \"" + m_block + "\" 60\n"
                             "tap \"" + m_tile + "\"\n"
                             "wait 播放中 120\n"
                             "tap-until 100 150 zoomInBtn 20\n"
                             // The slider runs from x 100 to 546 at y 437
                             // (the small player's tool bar); the film starts
                             // near 0 s: a drag to three quarters of it.
                             "swipe 104 437 434 437\n"
                             "png seeking.png\n"
                             "wait 播放中 60\n"
                             "sleep 4\n"
                             "png seek1.png\n"
                             "expect 播放中\n"
                             "expect-not 缓冲中\n"
                             "wait-changed playerMovie 5\n"
                             "png seek2.png\n"
                             "expect-not 缓冲中\n"
                             "dump seek.txt\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(changed_pixels(shot("seek1.png"), shot("seek2.png")), 200) << "the film did not move after the seek";
  // The drag reached the play task: the slider shows the film past half.
  const std::string tree = VM::read_text(shot("seek.txt"));
  const auto at = tree.find("#smallPlayerSlider");
  ASSERT_NE(at, std::string::npos) << tree;
  const double value = std::stod(tree.substr(tree.find("value=", at) + 6));
  EXPECT_GT(value, m_seconds / 2) << tree.substr(at, 120);
}

// The full-screen panel's setting button opens the brightness-and-volume
// dialog under it; dragging the volume slider to the bottom silences the
// film at the sound output, dragging the brightness slider to the top
// brightens the screen, and the button closes the dialog again. Back in
// the small player, one tap on the page's back button leaves the page.
TEST_F(PlayerE2E, SettingDialogMovesVolumeAndBrightness) {
  // The dialog's sliders on the 1024 x 768 screen: the setting button is
  // the fourth of the navigation bar's row from its right end (x 674-744),
  // the dialog 160 wide centred under it from y 68; at the start both
  // values are one half, so each thumb sits in the middle of its slider.
  const std::string script = "wait \"" + m_block + "\" 60\n"
                             "tap \"" + m_tile + "\"\n"
                             "wait 播放中 120\n"
                             "tap-until 100 150 zoomInBtn 20\n"
                             "tap zoomInBtn\n"
                             "wait guidance 5\n"
                             "tap guidance\n"
                             "wait-still 5\n"
                             // The film is heard before the dialog opens: the
                             // dialog lasts as long as the panel, 5 s from
                             // its last touch, which a second of listening
                             // on a loaded machine could use up.
                             "audio-mark\n"
                             "sleep 1\n"
                             "expect-audio sound\n"
                             "tap-until 512 300 settingBtn 20\n"
                             "tap settingBtn\n"
                             "wait settingView 3\n"
                             "wait-still 5\n"
                             // Each drag starts the panel's 5 s again.
                             "swipe 749 155 749 260\n"
                             "expect-level volume below 0.01\n"
                             "png setting.png\n"
                             "dump setting.txt\n"
                             "swipe 669 150 669 40\n"
                             "expect-level brightness above 0.95\n"
                             "expect settingView\n"
                             "png setting2.png\n"
                             "wait settingBtn 5\n"
                             "tap settingBtn\n"
                             "wait-gone settingView 3\n"
                             // The film stays silent with the dialog closed.
                             "audio-mark\n"
                             "sleep 1.5\n"
                             "expect-audio silence\n"
                             // Out of full screen, the page's first back
                             // leaves it.
                             "tap-until 512 300 zoomOutBtn 20\n"
                             "tap zoomOutBtn\n"
                             "wait-still 5\n"
                             "back\n"
                             "wait \"" + m_block + "\" 5\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string tree = VM::read_text(shot("setting.txt"));
  EXPECT_NE(tree.find("#volumeSlider"), std::string::npos) << tree;
  EXPECT_NE(tree.find("#lightSlider"), std::string::npos) << tree;
}

// The media servers fail and no peer has the film: the player shows the
// failure message with its retry; once the servers are back, the retry plays.
TEST_F(PlayerE2E, FailureMessageAndRetry) {
  VM::fail_media_servers(*m_testbed);
  const std::string script = "wait \"" + m_block + "\" 60\n"
                             "tap \"" + m_tile + "\"\n"
                             "wait 视频加载失败 120\n"
                             "tap-until 100 150 zoomInBtn 20\n"
                             "tap zoomInBtn\n"
                             "wait retryBtn 5\n"
                             "png failure.png\n"
                             "sleep 2\n"
                             "wait retryBtn 5\n"
                             "tap retryBtn\n"
                             "wait 播放中 120\n"
                             "png retried.png\n"
                             "quit\n";
  // The faults are lifted once the session has seen the message.
  bool lifted = false;
  const ProcessRun r = session(script, [&](const std::string& line) {
    if (!lifted && line.find("视频加载失败") != std::string::npos && line.find(": ok") != std::string::npos) {
      m_testbed->clear_faults();
      lifted = true;
    }
  });
  EXPECT_TRUE(lifted) << r.output;
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(shot("failure.png")));
  EXPECT_TRUE(fs::exists(shot("retried.png")));
}

} // namespace
