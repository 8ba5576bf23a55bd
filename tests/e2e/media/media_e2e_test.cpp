// The media page through real processes. A scripted session of velmorin
// opens the demo's long media of twelve episodes and two trailers from its
// home block, sees the header and the episodes grid (three rows of five),
// chooses episode 3, which plays in the page's embedded player (its frames
// move) and is marked as playing, and goes on to the next episode from the
// player, which follows the episode order. Short videos and video topics
// open with the tabs their template has. Each session's pictures stay in
// the build's test output (test-output/media/<test>/).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/ui/Image.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = VM_BINARY_DIR "/demo";
const std::string kVelmorin = VM_BINARY_DIR "/bin/velmorin";
// The demo's long media (testbed/demo/media_page.py) and its home block.
const std::string kBlock = "十二夜特辑";
const std::string kMedia = "灯塔十二夜";
const std::string kMediaId = "5001";

struct ProcessRun {
  int status = -1;
  std::string output;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pixels that differ between two pictures inside `box` (x, y, w, h), every
// third pixel.
int changed_pixels(const fs::path& a_png, const fs::path& b_png, int x0, int y0, int w, int h) {
  const auto a = platform::ui::Image::load(a_png.string());
  const auto b = platform::ui::Image::load(b_png.string());
  if (!a || !b) return -1;
  int changed = 0;
  for (int y = y0; y < y0 + h && y < a->height() && y < b->height(); y += 3)
    for (int x = x0; x < x0 + w && x < a->width() && x < b->width(); x += 3) {
      const auto p = a->pixel(x, y), q = b->pixel(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++changed;
    }
  return changed;
}

// Whether the grid button named `name` in a view dump is drawn as playing:
// its line is followed by its inner button's line, which says "selected".
bool marked_playing(const std::string& dump, const std::string& name) {
  const auto at = dump.find("#" + name + " ");
  if (at == std::string::npos) return false;
  const auto next = dump.find('\n', at + 1);
  const auto end = dump.find('\n', next + 1);
  return next != std::string::npos && dump.substr(next, end - next).find("selected") != std::string::npos;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class MediaE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp")) << "the demo catalogue is not built (target demo) in " << kDemo;
    ASSERT_TRUE(fs::exists(kDemo / "webapi/media/v5/media/episode/id=5001.json"))
        << "the demo catalogue has no long media of the media page";
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(VM_BINARY_DIR) / "test-output" / "media" / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }

  ProcessRun session(const std::string& script) {
    std::ofstream(m_dir / "session.vms") << script;
    ProcessRun r;
    const std::string command = "cd '" + m_dir.string() + "' && timeout 300 " + kVelmorin + " --home '" +
                                (m_dir / "home").string() + "' --settings '" + m_testbed->settings_path().string() +
                                "' --seen-guide --script session.vms 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) r.output += buffer.data();
    const int rc = ::pclose(pipe);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
  }

  fs::path file(const std::string& name) const { return m_dir / name; }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  fs::path m_dir;
};

// Home block → long media page: header, grid of 12 + 2 in three rows, the
// first episode plays by itself; episode 3 chosen → it plays (frames move)
// and is marked; the player's next button → episode 4, marked in its turn.
TEST_F(MediaE2E, LongMediaEpisodeThreeThenTheNextOne) {
  const std::string script = "wait 热播推荐 60\n"
                             "scroll down\nscroll down\nscroll down\nscroll down\nscroll down\n"
                             "wait \"" + kMedia + "\" 20\n"
                             // The page is at its foot: the block's first poster
                             // (its name is under the tab bar).
                             "tap 97 600\n"
                             "wait episode:12 30\n"
                             "wait prevue:预2 5\n"
                             "expect 选集\nexpect 相关\nexpect 评论\n"
                             "wait 播放中 120\n"
                             "png header.png\n"
                             "tap episode:3\n"
                             "wait 即将播放 30\n"
                             "wait 播放中 120\n"
                             "sleep 1\n"
                             "png play1.png\n"
                             "sleep 3\n"
                             "png play2.png\n"
                             "dump third.txt\n"
                             // Full screen, the panel, the next episode.
                             "sleep 6\n"
                             "tap 100 150\n"
                             "wait zoomInBtn 5\n"
                             "tap zoomInBtn\n"
                             "wait guidance 5\n"
                             "tap guidance\n"
                             "sleep 6\n"
                             "tap 512 384\n"
                             "wait nextBtn 5\n"
                             "tap nextBtn\n"
                             "wait 即将播放 30\n"
                             "wait 播放中 120\n"
                             "sleep 6\n"
                             "tap 512 384\n"
                             "wait zoomOutBtn 5\n"
                             "tap zoomOutBtn\n"
                             "sleep 1\n"
                             "dump fourth.txt\n"
                             "png fourth.png\n"
                             "tap 相关\n"
                             "sleep 1\n"
                             "png related.png\n"
                             "tap 评论\n"
                             "sleep 1\n"
                             "png comments.png\n"
                             "back\n"
                             "wait \"" + kBlock + "\" 20\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* png : {"header.png", "play1.png", "play2.png", "fourth.png", "related.png", "comments.png"})
    EXPECT_TRUE(fs::exists(file(png))) << png;

  // The grid: 12 episodes and 2 trailers, five a row.
  const std::string third = read_file(file("third.txt"));
  EXPECT_EQ(count_of(third, "#episode:"), 12) << third;
  EXPECT_EQ(count_of(third, "#prevue:"), 2);
  EXPECT_EQ(count_of(third, "VmpCellGrid"), 3);
  EXPECT_TRUE(marked_playing(third, "episode:3")) << third;
  EXPECT_FALSE(marked_playing(third, "episode:1"));
  // The film moved inside the small player (0, 64, 711, 400 on screen).
  EXPECT_GT(changed_pixels(file("play1.png"), file("play2.png"), 0, 64, 711, 400), 200) << "the film did not move";

  const std::string fourth = read_file(file("fourth.txt"));
  EXPECT_TRUE(marked_playing(fourth, "episode:4")) << fourth;
  EXPECT_FALSE(marked_playing(fourth, "episode:3"));

  // What the page asked for: profile, episodes and highlights of the media,
  // then the plays of episodes 1, 3 and 4 in that order.
  const std::string webapi = m_testbed->read_received("webapi");
  for (const char* path : {"/v5/media/profile", "/v5/media/episode", "/v5/video/advance"})
    EXPECT_NE(webapi.find(std::string(path) + "?"), std::string::npos) << path << "\n" << webapi;
  const auto e1 = webapi.find("id=500101"), e3 = webapi.find("id=500103"), e4 = webapi.find("id=500104");
  ASSERT_NE(e1, std::string::npos) << webapi;
  ASSERT_NE(e3, std::string::npos) << webapi;
  ASSERT_NE(e4, std::string::npos) << webapi;
  EXPECT_LT(e1, e3);
  EXPECT_LT(e3, e4);
}

// A short video's page has the related and comments tabs and plays the
// video; a topic's page the related list alone.
TEST_F(MediaE2E, ShortVideoAndTopicTabsByTemplate) {
  const std::string script = "wait 热播推荐 60\n"
                             "scroll down\n"
                             "wait 柴犬跳水 20\n"
                             "tap 柴犬跳水\n"
                             "wait 评论 30\n"
                             "expect 相关\n"
                             "expect-not 选集\n"
                             "wait videoDetail 30\n"
                             "wait 播放中 120\n"
                             "png video.png\n"
                             "dump video.txt\n"
                             "back\n"
                             "wait 萌宠合集 20\n"
                             // The topic's tile in the short-video block (its
                             // name is also on tiles under the tab bar).
                             "tap 885 400\n"
                             "wait videoDetail 30\n"
                             "sleep 1\n"
                             "expect-not 评论\n"
                             "png topic.png\n"
                             "dump topic.txt\n"
                             "back\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(file("video.png")));
  EXPECT_TRUE(fs::exists(file("topic.png")));
  const std::string video = read_file(file("video.txt"));
  EXPECT_NE(video.find("#mediaTabs"), std::string::npos);
  const std::string topic = read_file(file("topic.txt"));
  // No tab bar (the related list's own header may say "选集": its works).
  EXPECT_EQ(topic.find("#mediaTabs"), std::string::npos) << "a topic has no tabs";
  EXPECT_NE(topic.find("#videoDetail"), std::string::npos);
}

} // namespace
