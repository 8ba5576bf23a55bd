// The media page through real processes. A scripted session of velmorin
// opens the demo's long media of twelve episodes and two trailers from its
// home block, sees the header and the episodes grid (three rows of five),
// chooses episode 3, which plays in the page's embedded player (its frames
// move) and is marked as playing, and goes on to the next episode from the
// player, which follows the episode order. Short videos and video topics
// open with the tabs their template has. The full-screen player has no
// like button. Each session's pictures stay in
// the build's test output (test-output/media/<test>/).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;
// The demo's long media (testbed/demo/media_page.py) and its home block.
const std::string kBlock = "十二夜特辑";
const std::string kMedia = "灯塔十二夜";
const std::string kMediaId = "5001";

using VM::ProcessRun;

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
    m_testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
  }

  ProcessRun session(const std::string& script) {
    return VM::run_session(m_dir, *m_testbed, script,
                           VM::SessionOptions().with_args("--seen-guide --seen-player-guide"));
  }

  fs::path file(const std::string& name) const { return m_dir / name; }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  // The sessions' pictures: test-output/media/<test>/.
  const fs::path m_dir = VM::fresh_output_dir("media", ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Home block → long media page: header, grid of 12 + 2 in three rows, the
// first episode plays by itself; episode 3 chosen → it plays (frames move)
// and is marked; the player's next button → episode 4, marked in its turn.
TEST_F(MediaE2E, LongMediaEpisodeThreeThenTheNextOne) {
  const std::string script = "wait 热播推荐 60\n"
                             "scroll down\nscroll down\nscroll down\nscroll down\nscroll down\n"
                             "wait \"" +
                             kMedia +
                             "\" 20\n"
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
                             "tap-until 100 150 zoomInBtn 20\n"
                             "tap zoomInBtn\n"
                             "tap-until 512 384 nextBtn 20\n"
                             "tap nextBtn\n"
                             "wait 即将播放 30\n"
                             "wait 播放中 120\n"
                             "tap-until 512 384 zoomOutBtn 20\n"
                             "tap zoomOutBtn\n"
                             "wait zoomInBtn 5\n"
                             "dump fourth.txt\n"
                             "png fourth.png\n"
                             "tap 相关\n"
                             "wait 星河夜航 10\n"
                             "png related.png\n"
                             "tap 评论\n"
                             "wait \"《" +
                             kMedia +
                             "》画面很干净，等更新！\" 10\n"
                             "png comments.png\n"
                             "back\n"
                             "wait \"" +
                             kBlock +
                             "\" 20\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* png : {"header.png", "play1.png", "play2.png", "fourth.png", "related.png", "comments.png"})
    EXPECT_TRUE(fs::exists(file(png))) << png;

  // The grid: 12 episodes and 2 trailers, five a row.
  const std::string third = VM::read_text(file("third.txt"));
  EXPECT_EQ(count_of(third, "#episode:"), 12) << third;
  EXPECT_EQ(count_of(third, "#prevue:"), 2);
  EXPECT_EQ(count_of(third, "VmpCellGrid"), 3);
  EXPECT_TRUE(marked_playing(third, "episode:3")) << third;
  EXPECT_FALSE(marked_playing(third, "episode:1"));
  // The film moved inside the small player (0, 64, 711, 400 on screen).
  EXPECT_GT(VM::changed_pixels(file("play1.png"), file("play2.png"), 0, 64, 711, 400), 200) << "the film did not move";

  const std::string fourth = VM::read_text(file("fourth.txt"));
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
                             // The topic's tile of the block below, clear of
                             // the tab bar (a tap by text takes the lowest).
                             "scroll down\n"
                             "wait 萌宠合集 10\n"
                             "tap 萌宠合集\n"
                             "wait videoDetail 30\n"
                             // Its brief shows once the page has its data:
                             // no comments tab by then.
                             "wait 最可爱的猫狗视频 30\n"
                             "expect-not 评论\n"
                             "png topic.png\n"
                             "dump topic.txt\n"
                             "back\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(file("video.png")));
  EXPECT_TRUE(fs::exists(file("topic.png")));
  const std::string video = VM::read_text(file("video.txt"));
  EXPECT_NE(video.find("#mediaTabs"), std::string::npos);
  const std::string topic = VM::read_text(file("topic.txt"));
  // No tab bar (the related list's own header may say "选集": its works).
  EXPECT_EQ(topic.find("#mediaTabs"), std::string::npos) << "a topic has no tabs";
  EXPECT_NE(topic.find("#videoDetail"), std::string::npos);
}

// The full-screen player of a long media and of a short video has no
// praise (like) button: its controls are shown and dumped, no "praiseBtn"
// is among them and no like reaches the service.
TEST_F(MediaE2E, FullScreenPlayerHasNoPraiseButton) {
  const std::string fullScreen = "wait 播放中 120\n"
                                 "tap-until 100 150 zoomInBtn 20\n"
                                 "tap zoomInBtn\n";
  // Each dump is of the controls shown afresh by taps on the video.
  const auto controls = [](const std::string& dump) {
    return "tap-until 512 384 zoomOutBtn 20\n"
           "dump " + dump + "\n";
  };
  const std::string script = "wait 热播推荐 60\n"
                             "scroll down\nscroll down\nscroll down\nscroll down\nscroll down\n"
                             "wait \"" + kMedia + "\" 20\n"
                             "tap 97 600\n"
                             "wait episode:12 30\n" +
                             fullScreen + controls("media.txt") +
                             "png media.png\n"
                             "tap-until 512 384 zoomOutBtn 20\n"
                             "tap zoomOutBtn\n"
                             "wait zoomInBtn 5\n"
                             "back\n"
                             "wait \"" + kBlock + "\" 20\n"
                             "scroll up\nscroll up\nscroll up\nscroll up\nscroll up\n"
                             "wait 热播推荐 20\n"
                             "scroll down\n"
                             "wait 柴犬跳水 20\n"
                             "tap 柴犬跳水\n"
                             "wait videoDetail 30\n" +
                             fullScreen + controls("video.txt") +
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* dump : {"media.txt", "video.txt"}) {
    const std::string text = VM::read_text(file(dump));
    EXPECT_NE(text.find("#zoomOutBtn "), std::string::npos) << dump << "\n" << text;
    EXPECT_EQ(text.find("#praiseBtn "), std::string::npos) << dump << "\n" << text;
  }
  EXPECT_EQ(m_testbed->read_received("webapi").find("/v5/user/like"), std::string::npos);
}

} // namespace
