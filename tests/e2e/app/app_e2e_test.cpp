// velmorin started as a child process against vmtestbed: it must walk the
// start-up stages, bring the kernel up in-process and announce its ports
// while running, and end on the first-run guide (fresh home) or the main
// screen (guide already seen): the real home page with the catalogue's
// banner, channel tabs from the channel list, and the start-up's web-API
// requests in the stand-in's log.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

const std::string kVelmorin = VM_BINARY_DIR "/bin/velmorin";

struct AppRun {
  int status = -1;
  std::string output;
};

// Runs velmorin to its end (it stops itself after --run-for; `timeout`
// guards against a hang) and returns its exit status and output.
AppRun run_velmorin(const std::filesystem::path& home, const std::filesystem::path& settings, const std::string& extra,
                    int seconds) {
  const std::string command = "timeout 120 " + kVelmorin + " --home '" + home.string() + "' --settings '" +
                              settings.string() + "' --run-for " + std::to_string(seconds) + " --dump " + extra +
                              " 2>&1";
  AppRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

// The first banner item's name in the stand-in's home-page answer.
std::string first_banner_name() {
  std::ifstream in(std::filesystem::path(VM_SOURCE_DIR) / "testbed/vmtestbed/fixtures/webapi/config/v7/config/homepage.json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::smatch m;
  static const std::regex first(R"re("focus"\s*:\s*\[\s*\{[^{}]*?"name"\s*:\s*"([^"]+)")re");
  return std::regex_search(s, m, first) ? m[1].str() : std::string();
}

// Identifiers "#tab:CODE" of the tab bar's buttons.
std::set<std::string> tab_codes(const std::string& screen) {
  std::set<std::string> codes;
  static const std::regex tab(R"re(#tab:([A-Za-z0-9_]+))re");
  for (std::sregex_iterator it(screen.begin(), screen.end(), tab), end; it != end; ++it) codes.insert((*it)[1]);
  return codes;
}

std::string screen_of(const std::string& output) {
  const auto from = output.find("--- screen ---");
  const auto to = output.find("--- end ---");
  if (from == std::string::npos || to == std::string::npos) return {};
  return output.substr(from, to - from);
}

TEST(VelmorinE2E, StartsTheServicesAndTheKernelAndEndsOnTheMainScreen) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("velmorin-e2e.");
  const auto home = dir.path() / "home";

  // A fresh home: the first-run guide is on screen after 2 s.
  const AppRun first = run_velmorin(home, testbed.settings_path(), "", 3);
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* stage : {"stage VmpMarkSQLog::startApp", "stage VmpDBManager::sharedInstance",
                            "stage VmpDownloadTaskManager::loadAllTask", "stage window", "stage showNewerGuide",
                            "stage VmpBootAndExitSQLogManager::launchBootEnd", "velmorin: launched"}) {
    EXPECT_NE(first.output.find(stage), std::string::npos) << stage << "\n" << first.output;
  }
  EXPECT_LT(first.output.find("stage VmpMarkSQLog::startApp"), first.output.find("stage window"));
  // The kernel's ports are announced while the application runs, not at its end.
  static const std::regex ports(R"re(velmorin: kernel ui_socket_port=([1-9][0-9]*) web_port=([1-9][0-9]*)\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first.output, m, ports)) << first.output;
  EXPECT_LT(static_cast<std::size_t>(m.position(0)), first.output.find("--- screen ---")) << first.output;
  EXPECT_EQ(first.output.find("kernel not up"), std::string::npos) << first.output;
  const std::string guide = screen_of(first.output);
  EXPECT_NE(guide.find("VMNewerGuideEnterView"), std::string::npos) << guide;
  EXPECT_TRUE(std::filesystem::exists(home / "Documents")) << first.output;

  // Once the guide is seen: the launch picture hands over to the main
  // screen, whose first tab is the real home page filled from the web API.
  // It runs until the start-up's requests have reached the stand-ins (a
  // generous deadline, not a fixed time), then stops on SIGTERM and dumps
  // the screen it ends on.
  const auto png = dir.path() / "screen.png";
  AppRun second;
  {
    const auto out = dir.path() / "second.out";
    VM::VmChildProcess app({kVelmorin, "--home", home.string(), "--settings", testbed.settings_path().string(),
                            "--seen-guide", "--dump", "--png", png.string()},
                           out.string());
    EXPECT_FALSE(testbed.wait_received("webapi", "/v7/config/homepage", 1, std::chrono::seconds(60)).empty());
    EXPECT_FALSE(testbed.wait_received("push", "/api/regist.php", 1, std::chrono::seconds(60)).empty());
    // The upgrade check asks once the launch ad has ended; the launch picture
    // leaves 1.5 s later, and the answers are shown as soon as they arrive.
    EXPECT_FALSE(testbed.wait_received("webapi", "/update/check_ios.php", 1, std::chrono::seconds(60)).empty());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    second.status = app.stop(std::chrono::seconds(30));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    second.output = text.str();
  }
  ASSERT_EQ(second.status, 0) << second.output;
  for (const char* stage : {"stage showLaunchAdvtImg", "stage VmpPlayHistoryManager::loadAllHistorys",
                            "stage VMChannelMainController::shareInstance", "stage VMUpGrade::checkUpgrade"}) {
    EXPECT_NE(second.output.find(stage), std::string::npos) << stage << "\n" << second.output;
  }
  const std::string main_screen = screen_of(second.output);
  for (const char* part : {"vc=VMNavigationViewController", "vc=VMRootViewController", "#transitionView",
                           "vc=VmpHomePageViewController", "VMUISwitchTabBar", "#tab:homePage", "#tab:PersonCenter"}) {
    EXPECT_NE(main_screen.find(part), std::string::npos) << part << "\n" << main_screen;
  }
  EXPECT_EQ(main_screen.find("placeholder:VmpHomePageViewController"), std::string::npos) << main_screen;
  EXPECT_EQ(main_screen.find("Default-Landscape.png"), std::string::npos) << main_screen;
  const std::string banner = first_banner_name();
  ASSERT_FALSE(banner.empty());
  EXPECT_NE(main_screen.find("#" + banner), std::string::npos) << banner << "\n" << main_screen;

  // Channel tabs come from the channel list's answer.
  auto codes = tab_codes(main_screen);
  for (const char* fixed : {"homePage", "PersonCenter", "more"}) codes.erase(fixed);
  EXPECT_FALSE(codes.empty()) << main_screen;

  // The start-up's web-API requests reached the stand-in.
  for (const char* path : {"/v7/config/channel", "/v7/config/homepage"}) {
    EXPECT_FALSE(testbed.wait_received("webapi", path, 1, std::chrono::seconds(30)).empty()) << path << "\n"
                                                                                    << testbed.read_received("webapi");
  }

  // Push registration went to the push server with the device's token.
  const auto registered = testbed.wait_received("push", "/api/regist.php", 1, std::chrono::seconds(30));
  ASSERT_FALSE(registered.empty()) << testbed.read_received("push");
  EXPECT_NE(registered.front().find("devicetoken=%3C"), std::string::npos) << registered.front();
  EXPECT_EQ(registered.front().find("bytes"), std::string::npos) << registered.front();

  // The drawn screen is a picture, not a blank page.
  const auto picture = platform::ui::Image::load(png.string());
  ASSERT_TRUE(picture) << second.output;
  std::set<std::uint32_t> colours;
  for (int y = 0; y < picture->height(); y += 7) {
    for (int x = 0; x < picture->width(); x += 7) {
      const auto p = picture->pixel(x, y);
      colours.insert(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
    }
  }
  EXPECT_GT(colours.size(), 20u);
}

} // namespace
