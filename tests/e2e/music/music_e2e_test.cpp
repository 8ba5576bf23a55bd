// The music player screen as a person uses it: the song's cover with its
// mirrored reflection, the volume knob dragged to either end (the song heard
// or not at the sound output), a pause from the device's remote control and
// a play from the screen's button.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The first capture of `pattern` in `text`, or "".
std::string capture(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

class MusicE2E : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(VM::kDemoDir / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
    m_testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
  }
  void TearDown() override {
    if (HasFailure() || std::getenv("VM_KEEP_E2E")) {
      m_dir.keep();
      std::printf("kept %s\n", m_dir.path().c_str());
    }
  }
  std::unique_ptr<VM::VmTestbed> m_testbed;
  VM::VmTempDir m_dir{"music-e2e."};
};

TEST_F(MusicE2E, CoverReflectionVolumeDragAndRemotePause) {
  // The screen stands on its side (its portrait point (x, y) shows at
  // (1024 - y, x)): the volume slider runs down the left edge, its knob
  // centres at x 50 from y 56 to 190, the knob at the middle at first; the
  // drags end past either end.
  const VM::ProcessRun run = VM::run_session(
      m_dir.path(), *m_testbed,
      std::string(VM::kPastTheGuide) +
          "tap 更多\nwait moreItem:music 10\ntap moreItem:music\n"
          "wait 海边的灯 30\nwait-pictures 20\ntap 海边的灯\n"
          "wait VMMusicPlayerViewController 20\nwait 00:02 20\nwait-pictures 20\n"
          "dump playing.txt\npng playing.png\n"
          // The song is heard at the middle volume, not at all with the knob
          // at the left end, and again with it at the right end.
          "audio-mark\nsleep 1\nexpect-audio sound\n"
          "swipe 50 123 50 4\nwait-still 5\naudio-mark\nsleep 1\nexpect-audio silence\n"
          "swipe 50 56 50 300\nwait-still 5\ndump volume.txt\naudio-mark\nsleep 1\nexpect-audio sound\n"
          // A pause from the remote silences it; the play button plays it again.
          "remote pause\nwait-still 5\naudio-mark\nsleep 1\nexpect-audio none\n"
          "wait musicPlay 5\ntap musicPlay\naudio-mark\nsleep 1\nexpect-audio sound\n"
          "quit\n",
      VM::SessionOptions().named("music").within(std::chrono::seconds(240)));
  ASSERT_EQ(run.status, 0) << run.output;

  // The cover's picture came, and the reflection mirrors that very picture.
  const std::string playing = read(m_dir.path() / "playing.txt");
  const std::string cover = capture(playing, R"(#musicCover [^\n]*image=(\d+x\d+))");
  ASSERT_FALSE(cover.empty()) << playing;
  EXPECT_EQ(capture(playing, R"(#musicReflection [^\n]*contents=(\S+))"), cover) << playing;
  const auto picture = platform::ui::Image::load((m_dir.path() / "playing.png").string());
  ASSERT_TRUE(picture);
  // Under the cover's frame (its bottom edge at x 496 on the screen), the
  // reflection is not the black of the screen; far below it, it has faded out.
  const auto near = picture->pixel(476, 384);
  EXPECT_GT(near.r + near.g + near.b, 30) << "no reflection under the cover";
  const auto far = picture->pixel(316, 384);
  EXPECT_EQ(far.r + far.g + far.b, 0);

  // The knob followed the finger to the right end of its range.
  EXPECT_EQ(capture(read(m_dir.path() / "volume.txt"), R"(VMLDSliderButton frame=\((\d+),0,44x44\))"), "134");
}

} // namespace
