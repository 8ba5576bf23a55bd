// A common alert as a person meets it: velmorin's scanner is shown another
// site's QR code, its alert appears over the scanner page (text on the
// screen and in the picture), the person taps "确定", and the scanner takes
// that answer: it scans again, reads the next code and opens its media page.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;

class AlertsE2E : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
    m_testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = VM::fresh_output_dir("alerts", info->name());
  }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  fs::path m_dir;
};

TEST_F(AlertsE2E, TheScannersAlertIsOnScreenAndItsButtonRestartsTheScan) {
  const std::string other = "http://example.invalid/some/page";
  const std::string ours = "http://m.velmorin.invalid/play?mid=1001&pos=2";
  for (const auto& [file, code] : {std::pair{"other.png", other}, std::pair{"ours.png", ours}}) {
    const auto made = VM::run_in(m_dir, std::string("qrencode -s 8 -m 4 -o ") + file + " '" + code + "'");
    ASSERT_EQ(made.status, 0) << "qrencode (scripts/setup installs it): " << made.output;
  }
  const VM::ProcessRun run =
      VM::run_session(m_dir, *m_testbed,
                      "wait 热播推荐 60\n"
                      "camera other.png\n"
                      "open velmorin://scan\n"
                      "wait 扫一扫 20\n"
                      // The alert is drawn over the scanner.
                      "wait alert-box 20\n"
                      "wait 请扫描Velmorin网提供的二维码 5\n"
                      "png alert.png\n"
                      "dump alert.txt\n"
                      // The next code is in front of the camera before the tap.
                      "camera ours.png\n"
                      "wait 确定 10\n"
                      "tap 确定\n"
                      "wait-gone alert-box 5\n"
                      "wait media:1001 30\n"
                      "png media.png\n"
                      "quit\n",
                      VM::SessionOptions()
                          .named("alert")
                          .with_args("--seen-guide")
                          .with_diagnostics()
                          .within(std::chrono::seconds(180)));
  ASSERT_EQ(run.status, 0) << run.output;
  // One read of each code (each sounds the read sound once): the first
  // raised the alert, the second came only after the alert's answer started
  // the scanner again.
  const std::string sound = "sound: system sound 1052";
  const auto first = run.output.find(sound);
  ASSERT_NE(first, std::string::npos) << run.output;
  const auto second = run.output.find(sound, first + 1);
  ASSERT_NE(second, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(sound, second + 1), std::string::npos) << run.output;
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/v5/media/episode?").empty());
  // The picture has the alert's light box (270 points wide, centred) in the
  // middle of the page: its left margin is drawn, beside it is not.
  const auto picture = platform::ui::Image::load((m_dir / "alert.png").string());
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width(), 1024);
  const auto inside = picture->pixel(512 - 135 + 6, 384);
  EXPECT_GT(inside.r, 230);
  EXPECT_GT(inside.g, 230);
  EXPECT_GT(inside.b, 230);
}

} // namespace
