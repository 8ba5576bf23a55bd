// Playback on screen: a scripted session of velmorin opens an episode of the
// demo catalogue from the home page, sees the player's first-loading screen,
// goes full screen, watches the film move, pauses, seeks by dragging over the
// video and leaves. The film draws its own clock in the middle of every
// frame; the test reads that clock out of the session's pictures by matching
// them against frames ffmpeg decodes from the very file the media servers
// serve, so "the film moved" and "the seek landed at half" are checked on
// the pixels a person would see.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = VM_BINARY_DIR "/demo";

using VM::ProcessRun;

// Sessions and commands of these tests are given 400 s: the player waits on
// real downloads.
constexpr std::chrono::seconds kTimeout{400};

ProcessRun run(const std::string& command, const fs::path& dir) { return VM::run_in(dir, command, kTimeout); }

Poco::JSON::Object::Ptr read_json(const fs::path& path) {
  std::ifstream in(path);
  return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
}

// The film's clock, read by picture matching. Frames are compared small and
// grey, only in the band of the clock (the middle of the picture), against
// references decoded every half second.
constexpr int kW = 64, kH = 36;
constexpr double kStep = 0.5;

struct Reference {
  std::string film;
  std::vector<std::vector<unsigned char>> frames; // one a kStep
};

std::optional<Reference> decode_references(const fs::path& film) {
  char filter[96];
  std::snprintf(filter, sizeof filter, "fps=%g,scale=%d:%d,format=gray", 1 / kStep, kW, kH);
  const std::string command = "ffmpeg -v error -i '" + film.string() + "' -vf " + filter + " -f rawvideo -";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  Reference ref;
  ref.film = film.filename().string();
  std::vector<unsigned char> frame(kW * kH);
  while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) ref.frames.push_back(frame);
  ::pclose(pipe);
  if (ref.frames.empty()) return std::nullopt;
  return ref;
}

// The movie's place on a full-screen picture: the 16:9 film fitted into the
// 1024 x 768 screen.
std::vector<unsigned char> shrink_movie(const platform::ui::Image& shot) {
  const double sx = shot.width(), sy = sx * 9 / 16, top = (shot.height() - sy) / 2;
  std::vector<unsigned char> out(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      double sum = 0;
      int n = 0;
      for (int py = int(top + y * sy / kH); py < int(top + (y + 1) * sy / kH); ++py) {
        for (int px = int(x * sx / kW); px < int((x + 1) * sx / kW); ++px) {
          const auto p = shot.pixel(px, py);
          sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
          ++n;
        }
      }
      out[y * kW + x] = static_cast<unsigned char>(n ? sum / n : 0);
    }
  }
  return out;
}

// Seconds into the film that the picture shows, or -1 when nothing matches.
double film_clock(const fs::path& png, const std::vector<Reference>& refs, std::string* film = nullptr) {
  const auto shot = platform::ui::Image::load(png.string());
  if (!shot) return -1;
  const auto small = shrink_movie(*shot);
  double best = std::numeric_limits<double>::max(), at = -1;
  for (const auto& ref : refs) {
    for (size_t i = 0; i < ref.frames.size(); ++i) {
      double sad = 0;
      for (int y = kH * 2 / 5; y < kH * 3 / 5; ++y)
        for (int x = kW / 4; x < kW * 3 / 4; ++x) sad += std::abs(int(small[y * kW + x]) - int(ref.frames[i][y * kW + x]));
      if (sad < best) {
        best = sad;
        at = i * kStep;
        if (film) *film = ref.film;
      }
    }
  }
  return at;
}

int changed_pixels(const fs::path& a_png, const fs::path& b_png) {
  const auto a = platform::ui::Image::load(a_png.string());
  const auto b = platform::ui::Image::load(b_png.string());
  if (!a || !b) return -1;
  int changed = 0;
  for (int y = 100; y < 660 && y < a->height() && y < b->height(); y += 3)
    for (int x = 0; x < a->width() && x < b->width(); x += 3) {
      const auto p = a->pixel(x, y), q = b->pixel(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++changed;
    }
  return changed;
}

// The rows of a table of the application's database, through python's sqlite3.
std::string query_database(const fs::path& home, const std::string& sql) {
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 10 || name.compare(name.size() - 10, 10, ".db.sqlite") != 0) continue;
    const std::string script = "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                               "print('\\n'.join('|'.join(map(str,r)) for r in c.execute(sys.argv[2])))";
    return run("python3 -c \"" + script + "\" '" + entry.path().string() + "' \"" + sql + "\"", home).output;
  }
  return {};
}

class PlayerE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp")) << "the demo catalogue is not built (target demo) in " << kDemo;
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    m_catalogue = read_json(kDemo / "catalogue.json");
    m_seconds = m_catalogue->getValue<double>("seconds");
    // No ads: the demo's pre-roll and pause ads are the ads' own test's.
    ASSERT_EQ(run("curl -sf -X DELETE http://127.0.0.1:" + std::to_string(m_testbed->port("adserver")) +
                      "/__vmtestbed/deliver",
                  fs::temp_directory_path())
                  .status,
              0);
  }

  // The first media tile of the home page (not the banner's) and its block.
  void find_media_tile() {
    const auto home = read_json(kDemo / "webapi/config/v7/config/homepage.json");
    const auto blocks = home->getArray("blocks");
    for (size_t b = 0; b < blocks->size() && m_tile.empty(); ++b) {
      const auto block = blocks->getObject(static_cast<unsigned>(b));
      const auto contents = block->getArray("contents");
      for (size_t i = 1; i < contents->size(); ++i) {
        const auto item = contents->getObject(static_cast<unsigned>(i));
        if (item->optValue<std::string>("template", "") != "mplay") continue;
        m_block = block->getValue<std::string>("name");
        m_tile = item->getValue<std::string>("name");
        m_mid = item->getValue<std::string>("id");
        break;
      }
    }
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
      if (auto ref = decode_references(file)) refs.push_back(std::move(*ref));
    }
    return refs;
  }

  ProcessRun session(const std::string& script) {
    return VM::run_session(m_dir.path(), *m_testbed, script,
                           VM::SessionOptions().with_args("--seen-guide").within(kTimeout));
  }

  // The session's pictures stay in the build's test output for a person to
  // look at: test-output/player/<test>/.
  fs::path shot(const std::string& name) const { return m_dir.path() / name; }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  struct OutputDir {
    OutputDir() {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      dir = fs::path(VM_BINARY_DIR) / "test-output" / "player" / info->name();
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    const fs::path& path() const { return dir; }
    fs::path dir;
  } m_dir;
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
  find_media_tile();
  ASSERT_FALSE(m_tile.empty());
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
                       // The panel has hidden itself by now: a tap on the
                       // video brings it back with its zoom button.
                       "sleep 6\n"
                       "tap 100 150\n"
                       "wait zoomInBtn 3\n"
                       "tap zoomInBtn\n"
                       "wait guidance 5\n"
                       "png guidance.png\n"
                       "tap guidance\n"
                       "sleep 0.5\n"
                       "png play1.png\n"
                       "sleep 3\n"
                       "png play2.png\n"
                       "tap " + centre + "\ntap " + centre + "\n"
                       "wait 已暂停 10\n"
                       "sleep 0.5\n"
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
                       "sleep 6\n"
                       "tap " + centre + "\n"
                       "wait bitRateBtn 5\n"
                       "png panel.png\n"
                       "tap bitRateBtn\n"
                       "wait bitRateView 3\n"
                       "png clarity.png\n"
                       "tap 标清\n"
                       "sleep 3\n"
                       "png clarity2.png\n"
                       "wait 播放中 60\n"
                       // The episode list: the second episode.
                       "sleep 6\n"
                       "tap " + centre + "\n"
                       "wait videoListBtn 5\n"
                       "tap videoListBtn\n"
                       "wait episodePanel 3\n"
                       "sleep 0.5\n"
                       "png episodes.png\n"
                       "tap \"episode:" + m_second_num + "\"\n"
                       // The new play closes the list and restarts the
                       // panel's hiding.
                       "wait 即将播放 20\n"
                       "wait 播放中 60\n"
                       "sleep 2\n"
                       "png episode2.png\n"
                       "sleep 6\n"
                       "tap " + centre + "\n"
                       "wait backBtn 5\n"
                       "tap backBtn\n"
                       "sleep 1\n"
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
  EXPECT_FALSE(m_testbed->wait_received("webapi", m_second_id, 1, std::chrono::seconds(5)).empty())
      << m_testbed->read_received("webapi");

  // The stop report and the history row of the episode.
  EXPECT_FALSE(m_testbed->wait_received("app_stats", "/ecom_mobile/play", 1, std::chrono::seconds(10)).empty())
      << m_testbed->read_received("app_stats");
  const std::string history = query_database(m_dir.path() / "home", "select * from VmpPlayerHistory_1_0");
  EXPECT_NE(history.find(m_mid), std::string::npos) << history;
  // The session quit right after leaving the page: the row still names the
  // episode watched last.
  EXPECT_NE(history.find(m_second_id), std::string::npos) << history;
}

// The media servers fail and no peer has the film: the player shows the
// failure message with its retry; once the servers are back, the retry plays.
TEST_F(PlayerE2E, FailureMessageAndRetry) {
  find_media_tile();
  ASSERT_FALSE(m_tile.empty());
  for (const char* service : {"media_server", "media_dialect"}) {
    VM::Fault fault;
    fault.service = service;
    fault.prefix = "/";
    fault.kind = VM::FaultKind::kNotFound;
    m_testbed->set_fault(fault);
  }
  const std::string script = "wait \"" + m_block + "\" 60\n"
                             "tap \"" + m_tile + "\"\n"
                             "wait 视频加载失败 120\n"
                             "sleep 6\n"
                             "tap 100 150\n"
                             "wait zoomInBtn 3\n"
                             "tap zoomInBtn\n"
                             "sleep 1\n"
                             "png failure.png\n"
                             "sleep 2\n"
                             "tap retryBtn\n"
                             "wait 播放中 120\n"
                             "png retried.png\n"
                             "quit\n";
  std::ofstream(m_dir.path() / "session.vms") << script;
  // The faults are lifted once the session has seen the message.
  FILE* pipe = ::popen(("cd '" + m_dir.path().string() + "' && timeout 400 " +
                        VM::velmorin_command(m_dir.path() / "home", *m_testbed, "--seen-guide --script session.vms") +
                        " 2>&1")
                           .c_str(),
                       "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  bool lifted = false;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) {
    const std::string line = buffer.data();
    output += line;
    if (!lifted && line.find("视频加载失败") != std::string::npos && line.find(": ok") != std::string::npos) {
      m_testbed->clear_faults();
      lifted = true;
    }
  }
  const int rc = ::pclose(pipe);
  EXPECT_TRUE(lifted) << output;
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << output;
  EXPECT_TRUE(fs::exists(shot("failure.png")));
  EXPECT_TRUE(fs::exists(shot("retried.png")));
}

} // namespace
