// The application's play road through real processes: vmtestbed serves the
// demo catalogue (web API, media servers, locator); app_play_host runs the
// application's start-up with the in-process kernel and plays an episode and
// a short video through the play manager, as the media page does. Each play
// must reach the kernel's web server and the movie player must report a
// duration, a playable duration that grows, and decoded frames. A scripted
// session of velmorin taps home tiles and watches the film move on screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const std::string kHost = std::string(VM_BINARY_DIR) + "/tests/app_play_host";
const fs::path kDemo = std::string(VM_BINARY_DIR) + "/demo";

using VM::ProcessRun;

ProcessRun run(const std::string& command, const fs::path& dir = fs::current_path()) {
  return VM::run_in(dir, command);
}

Poco::JSON::Object::Ptr read_json(const fs::path& path) {
  std::ifstream in(path);
  return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
}

struct PlayerLine {
  double duration = 0;
  double playable = 0;
  double position = 0;
  unsigned long frames = 0;
  std::string url;
};

std::vector<PlayerLine> player_lines(const std::string& output) {
  static const std::regex line(
      R"re(app_play: player duration=([0-9.]+) playable=([0-9.]+) position=([-0-9.a-z]+) frames=([0-9]+) url=(\S*))re");
  std::vector<PlayerLine> lines;
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    PlayerLine p;
    p.duration = std::stod((*it)[1]);
    p.playable = std::stod((*it)[2]);
    p.position = std::strtod((*it)[3].str().c_str(), nullptr); // "nan" before the movie opens
    p.frames = std::stoul((*it)[4]);
    p.url = (*it)[5];
    lines.push_back(p);
  }
  return lines;
}

// What every play must show: the movie came from the kernel's web server,
// knew its length, read further while it played and drew moving pictures.
void expect_played(const ProcessRun& r, double film_seconds) {
  ASSERT_EQ(r.status, 0) << r.output;
  std::smatch port;
  ASSERT_TRUE(std::regex_search(r.output, port, std::regex("app_play: kernel web_port=([0-9]+)")))
      << r.output;
  const auto lines = player_lines(r.output);
  ASSERT_FALSE(lines.empty()) << r.output;
  const PlayerLine& last = lines.back();
  EXPECT_EQ(last.url.rfind("http://", 0), 0u) << last.url;
  EXPECT_NE(last.url.find(":" + port[1].str() + "/"), std::string::npos)
      << "not the kernel's web server: " << last.url;
  EXPECT_NEAR(last.duration, film_seconds, 2.0) << r.output;
  double first_playable = -1;
  for (const auto& l : lines) {
    if (l.playable > 0 && first_playable < 0) first_playable = l.playable;
  }
  EXPECT_GT(first_playable, 0) << r.output;
  EXPECT_GT(last.playable, first_playable) << r.output;
  EXPECT_GE(last.frames, 20u) << r.output;
  EXPECT_NE(r.output.find("app_play: ui mediaPlayed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("app_play: ui setDuration"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("app_play: ui mediaTasksPlayEnd"), std::string::npos) << r.output;
}

class AppPlayE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp"))
        << "the demo catalogue is not built (target demo) in " << kDemo;
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    m_seconds = read_json(kDemo / "catalogue.json")->getValue<double>("seconds");
  }
  std::string host(const std::string& args) const {
    return kHost + " --home '" + (m_dir.path() / "home").string() + "' --settings '" +
           m_testbed->settings_path().string() + "' --deadline 150 " + args;
  }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  VM::VmTempDir m_dir{"app-play-e2e."};
  double m_seconds = 0;
};

TEST_F(AppPlayE2E, EpisodeOfTheCatalogueReachesFrames) {
  const auto catalogue = read_json(kDemo / "catalogue.json");
  const std::string media = catalogue->getArray("media")->getElement<std::string>(0);
  const auto episodes =
      read_json(kDemo / "webapi/media/v5/media/episode" / ("id=" + media + ".json"));
  const auto first = episodes->getArray("episodes")->getObject(0);
  const ProcessRun r =
      run(host("--media " + media + " --episode " + first->getValue<std::string>("id") +
               " --name '" + episodes->getValue<std::string>("name") + "'"));
  expect_played(r, m_seconds);
  // The episode's play information came from the web API and its metafile
  // and pieces from the media servers, not from a file the test handed over.
  EXPECT_FALSE(
      m_testbed
          ->wait_received("webapi", first->getValue<std::string>("id"), 1, std::chrono::seconds(60))
          .empty())
      << m_testbed->read_received("webapi");
}

TEST_F(AppPlayE2E, ShortVideoReachesFrames) {
  const auto catalogue = read_json(kDemo / "catalogue.json");
  const std::string video = catalogue->getArray("videos")->getElement<std::string>(0);
  const auto profile =
      read_json(kDemo / "webapi/video/v5/video/profile" / ("id=" + video + ".json"));
  const ProcessRun r =
      run(host("--video " + video + " --name '" + profile->getValue<std::string>("name") + "'"));
  expect_played(r, m_seconds);
  // The kernel knew the clip by its film's hash and its name alone: it named
  // the clip to a media server, which answered with the clip's place.
  const auto entry = read_json(kDemo / "webapi/video/v5/video/play" / ("id=" + video + ".json"))
                         ->getArray("mp4")
                         ->getObject(0);
  std::string hash = entry->getValue<std::string>("infohash");
  std::transform(hash.begin(), hash.end(), hash.begin(), ::tolower);
  const std::string dialect = m_testbed->read_received("media_dialect");
  EXPECT_NE(dialect.find("\ttext\t" + hash + "\t" + entry->getValue<std::string>("filename")), std::string::npos)
      << dialect.substr(0, 3000);
  EXPECT_EQ(dialect.find("\tunknown_clip\t"), std::string::npos) << dialect.substr(0, 3000);
}

// The live channel of the catalogue through the play manager's live play:
// its play information from the web API, a live task in the in-process
// kernel that finds the channel's media server through the live locator and
// fetches its segments, and the movie player decoding the kernel's local
// live playlist.
TEST_F(AppPlayE2E, LiveChannelOfTheCataloguePlaysThroughTheKernelsLiveRoad) {
  const auto live = read_json(kDemo / "catalogue.json")->getObject("live");
  const std::string id = live->getValue<std::string>("id");
  const std::string hash = live->getValue<std::string>("hash");
  // Three seconds of the channel's 15 frames a second.
  const ProcessRun r = run(host("--live " + id + " --name live --frames 45"));
  ASSERT_EQ(r.status, 0) << r.output;
  const auto lines = player_lines(r.output);
  ASSERT_FALSE(lines.empty()) << r.output;
  std::smatch port;
  ASSERT_TRUE(std::regex_search(r.output, port, std::regex("app_play: kernel web_port=([0-9]+)"))) << r.output;
  const std::string url = lines.back().url;
  EXPECT_NE(url.find(":" + port[1].str() + "/livestream/" + hash), std::string::npos)
      << "not the kernel's live playlist: " << url;
  EXPECT_GE(lines.back().frames, 45u) << r.output;
  // Frames come at the channel's rate while the player reads the playlist
  // on: 15 a second over the time played, at least 10 on a loaded machine
  // (a player that waited in each segment's read showed about one a second).
  const auto first = std::find_if(lines.begin(), lines.end(), [](const PlayerLine& l) { return l.frames > 0; });
  ASSERT_NE(first, lines.end()) << r.output;
  const double played = lines.back().position - first->position;
  ASSERT_GT(played, 0.5) << r.output;
  const double rate = double(lines.back().frames - first->frames) / played;
  std::printf("live play: %lu frames in %.2f s played, %.1f frames/s\n", lines.back().frames - first->frames, played,
              rate);
  EXPECT_GE(rate, 10.0)
      << (lines.back().frames - first->frames) << " frames in " << played << " s played\n"
      << r.output;
  EXPECT_GT(lines.back().playable, lines.front().playable) << "the live playlist did not grow\n" << r.output;
  EXPECT_NE(r.output.find("app_play: ui mediaPlayed"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("app_play: ui mediaTasksPlayEnd"), std::string::npos) << r.output;
  // The segments came from the channel's media server, found by the locator.
  const std::string media = m_testbed->read_received("media");
  EXPECT_NE(media.find("/query/v1/mp4/"), std::string::npos) << media.substr(0, 2000);
  EXPECT_NE(media.find("/livestream/" + hash + "/ch_"), std::string::npos) << media.substr(0, 2000);
}

// Pixels of the movie's place on the page (the small player at the top
// left) that differ between two pictures.
int changed_pixels(const platform::ui::Image& a, const platform::ui::Image& b) {
  int changed = 0;
  for (int y = 64; y < 464 && y < a.height() && y < b.height(); y += 3) {
    for (int x = 0; x < 711 && x < a.width() && x < b.width(); x += 3) {
      const auto p = a.pixel(x, y);
      const auto q = b.pixel(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++changed;
    }
  }
  return changed;
}

// A person's road: the home page's tile of an episode and of a short video
// open their page, the play starts by itself and the film moves.
TEST_F(AppPlayE2E, ScriptedSessionTapsTilesAndTheFilmMoves) {
  const auto home = read_json(kDemo / "webapi/config/v7/config/homepage.json");
  const auto blocks = home->getArray("blocks");
  std::string media_block, media_tile, video_tile;
  for (size_t b = 0; b < blocks->size(); ++b) {
    const auto block = blocks->getObject(static_cast<unsigned>(b));
    const auto contents = block->getArray("contents");
    for (size_t i = 0; i < contents->size(); ++i) {
      const auto item = contents->getObject(static_cast<unsigned>(i));
      const std::string word = item->optValue<std::string>("template", "");
      // The second tile: the first may also be the banner's, which a tap
      // by name could hit instead.
      if (i == 0) continue;
      if (word == "mplay" && media_tile.empty()) {
        media_block = block->getValue<std::string>("name");
        media_tile = item->getValue<std::string>("name");
      } else if (word == "vplay" && video_tile.empty()) {
        video_tile = item->getValue<std::string>("name");
      }
    }
  }
  ASSERT_FALSE(media_tile.empty());
  ASSERT_FALSE(video_tile.empty());
  const fs::path dir = m_dir.path();
  {
    std::ofstream script(dir / "play.vms");
    script << "wait \"" << media_block << "\" 60\n"
           << "tap \"" << media_tile << "\"\n"
           << "wait playState 20\n"
           << "wait 播放中 90\n"
           << "png media1.png\nsleep 2\npng media2.png\n"
           << "back\n"
           << "wait \"" << media_block << "\" 20\n"
           << "scroll down\n"
           << "wait \"" << video_tile << "\" 20\n"
           << "tap \"" << video_tile << "\"\n"
           << "wait 播放中 90\n"
           << "png video1.png\nsleep 2\npng video2.png\n"
           << "quit\n";
  }
  const ProcessRun r = VM::run_in(
      dir, VM::velmorin_command(dir / "velmorin-home", *m_testbed, "--seen-guide --script play.vms"));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* shot : {"media", "video"}) {
    const auto first = platform::ui::Image::load((dir / (std::string(shot) + "1.png")).string());
    const auto second = platform::ui::Image::load((dir / (std::string(shot) + "2.png")).string());
    ASSERT_TRUE(first && second) << shot;
    EXPECT_GT(changed_pixels(*first, *second), 100) << shot << ": the film did not move\n"
                                                    << r.output;
  }
}

} // namespace
