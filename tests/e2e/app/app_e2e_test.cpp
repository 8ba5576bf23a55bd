// velmorin started as a child process against vmtestbed: it must walk the
// start-up stages, bring the kernel up in-process and announce its ports
// while running, and end on the first-run guide (fresh home) or the main
// screen (guide already seen): the real home page with the catalogue's
// banner, channel tabs from the channel list, and the start-up's web-API
// requests in the stand-in's log.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

const std::string kVelmorin = std::string(VM_BINARY_DIR) + "/bin/velmorin";

struct AppRun {
  int status = -1;
  std::string output;
};

// Runs velmorin (dumping its screen at the end) until `ready` holds, polled
// with a generous deadline (what a test looks at is on screen by then: no
// fixed time after it), then stops it with SIGTERM: its exit status and
// output.
AppRun run_velmorin(const std::filesystem::path& out, const std::vector<std::string>& args,
                    const std::function<bool(const std::string& output)>& ready) {
  std::vector<std::string> argv = {kVelmorin, "--dump"};
  argv.insert(argv.end(), args.begin(), args.end());
  VM::VmChildProcess app(argv, out.string());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!ready(VM::read_text(out)) && std::chrono::steady_clock::now() < deadline &&
         !app.poll_exit()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  AppRun run;
  run.status = app.stop(std::chrono::seconds(30));
  run.output = VM::read_text(out);
  return run;
}

// The device screen's answer to GET `target`: its status (0 while the
// screen is not up or does not answer) and body.
std::pair<int, std::string> screen_get(const std::string& output, const std::string& target) {
  static const std::regex address(R"re(device screen on http://127\.0\.0\.1:([0-9]+)/)re");
  std::smatch m;
  if (!std::regex_search(output, m, address)) return {0, {}};
  try {
    Poco::Net::HTTPClientSession session("127.0.0.1",
                                         static_cast<Poco::UInt16>(std::stoi(m[1].str())));
    session.setTimeout(Poco::Timespan(5, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    return {response.getStatus(), body};
  } catch (const std::exception&) {
    return {0, {}};
  }
}

// The device screen's answer status for `/find?text=TEXT` (404: TEXT is
// not in the window), or 0 while the screen is not up or does not answer.
int screen_find(const std::string& output, const std::string& text) {
  return screen_get(output, "/find?text=" + text).first;
}

// The window's views as the screen dumps them, or "" while it does not answer.
std::string screen_dump(const std::string& output) {
  auto [status, body] = screen_get(output, "/dump");
  return status == 200 ? body : std::string();
}

// The first banner item's name in the stand-in's home-page answer.
std::string first_banner_name() {
  std::ifstream in(std::filesystem::path(VM_SOURCE_DIR) /
                   "testbed/vmtestbed/fixtures/webapi/config/v7/config/homepage.json");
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
  for (std::sregex_iterator it(screen.begin(), screen.end(), tab), end; it != end; ++it)
    codes.insert((*it)[1]);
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

  // A fresh home: the first-run guide comes on screen 2 s after start-up
  // (on the run loop, so later on a loaded machine).
  const AppRun first =
      run_velmorin(dir.path() / "first.out",
                   {"--home", home.string(), "--settings", testbed.settings_path().string(),
                    "--screen-port", "0"},
                   [](const std::string& output) {
                     return output.find("velmorin: launched") != std::string::npos &&
                            output.find("velmorin: kernel ui_socket_port=") != std::string::npos &&
                            screen_dump(output).find("VMNewerGuideEnterView") != std::string::npos;
                   });
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* stage :
       {"stage VmpMarkSQLog::startApp", "stage VmpDBManager::sharedInstance",
        "stage VmpDownloadTaskManager::loadAllTask", "stage window", "stage showNewerGuide",
        "stage VmpBootAndExitSQLogManager::launchBootEnd", "velmorin: launched"}) {
    EXPECT_NE(first.output.find(stage), std::string::npos) << stage << "\n" << first.output;
  }
  EXPECT_LT(first.output.find("stage VmpMarkSQLog::startApp"), first.output.find("stage window"));
  // The kernel's ports are announced while the application runs, not at its end.
  static const std::regex ports(
      R"re(velmorin: kernel ui_socket_port=([1-9][0-9]*) web_port=([1-9][0-9]*)\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first.output, m, ports)) << first.output;
  EXPECT_LT(static_cast<std::size_t>(m.position(0)), first.output.find("--- screen ---"))
      << first.output;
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
  const AppRun second = run_velmorin(
      dir.path() / "second.out",
      {"--home", home.string(), "--settings", testbed.settings_path().string(), "--seen-guide",
       "--png", png.string(), "--screen-port", "0"},
      [&testbed](const std::string& output) {
        // The upgrade check asks once the launch ad has ended; by then the
        // home page and the push registration have asked too.
        for (const auto& [log, path] :
             {std::pair{"webapi", "/v7/config/homepage"}, std::pair{"push", "/api/regist.php"},
              std::pair{"webapi", "/update/check_ios.php"}}) {
          if (testbed.read_received(log).find(path) == std::string::npos) return false;
        }
        // The launch picture leaves 1.5 s after the launch ad (on the run
        // loop, so later on a loaded machine): asked on the device screen.
        if (screen_find(output, "Default-Landscape.png") != 404) return false;
        // The answers are on screen: the first banner and a channel's tab.
        const std::string screen = screen_dump(output);
        auto codes = tab_codes(screen);
        for (const char* fixed : {"homePage", "PersonCenter", "more"})
          codes.erase(fixed);
        return screen.find("#" + first_banner_name()) != std::string::npos && !codes.empty();
      });
  ASSERT_EQ(second.status, 0) << second.output;
  for (const char* stage :
       {"stage showLaunchAdvtImg", "stage VmpPlayHistoryManager::loadAllHistorys",
        "stage VMChannelMainController::shareInstance", "stage VMUpGrade::checkUpgrade"}) {
    EXPECT_NE(second.output.find(stage), std::string::npos) << stage << "\n" << second.output;
  }
  const std::string main_screen = screen_of(second.output);
  for (const char* part :
       {"vc=VMNavigationViewController", "vc=VMRootViewController", "#transitionView",
        "vc=VmpHomePageViewController", "VMUISwitchTabBar", "#tab:homePage", "#tab:PersonCenter"}) {
    EXPECT_NE(main_screen.find(part), std::string::npos) << part << "\n" << main_screen;
  }
  EXPECT_EQ(main_screen.find("placeholder:VmpHomePageViewController"), std::string::npos)
      << main_screen;
  EXPECT_EQ(main_screen.find("Default-Landscape.png"), std::string::npos) << main_screen;
  const std::string banner = first_banner_name();
  ASSERT_FALSE(banner.empty());
  EXPECT_NE(main_screen.find("#" + banner), std::string::npos) << banner << "\n" << main_screen;

  // Channel tabs come from the channel list's answer.
  auto codes = tab_codes(main_screen);
  for (const char* fixed : {"homePage", "PersonCenter", "more"})
    codes.erase(fixed);
  EXPECT_FALSE(codes.empty()) << main_screen;

  // The start-up's web-API requests reached the stand-in.
  for (const char* path : {"/v7/config/channel", "/v7/config/homepage"}) {
    EXPECT_FALSE(testbed.wait_received("webapi", path, 1, std::chrono::seconds(30)).empty())
        << path << "\n"
        << testbed.read_received("webapi");
  }

  // Push registration went to the push server with the device's token.
  const auto registered =
      testbed.wait_received("push", "/api/regist.php", 1, std::chrono::seconds(30));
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

// A tapped push message of kind "web" (the stand-in's message 104) opens
// the in-app web page over the application, not the system browser; the
// page closes itself when the application goes to the background.
TEST(VelmorinE2E, AWebPushOpensTheInAppWebPage) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("app-e2e.");
  const VM::ProcessRun run = VM::run_session(dir.path(), testbed,
                                             "wait 首页 60\n"
                                             "open push:104\n"
                                             "wait VMAdvtWebViewController 20\n"
                                             "background\n"
                                             "foreground\n"
                                             "wait-gone VMAdvtWebViewController 10\n"
                                             "quit\n",
                                             VM::SessionOptions().named("webpush").with_args("--seen-guide"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(testbed.wait_received("push", "msgid=104", 1, std::chrono::seconds(60)).empty())
      << testbed.read_received("push");
}

// The kernel's line of tasks and rates every 5 s is a diagnostic line:
// without --diagnostics (a plain scripts/run) the application's output
// stays free of it, with it the line comes. Two applications run side by
// side; the quiet one has had its kernel up for longer than the line's
// period once the told one has written the line twice since.
TEST(VelmorinE2E, TheKernelsLineEveryFiveSecondsComesOnlyWithDiagnostics) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("app-e2e.");
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  const std::string tasks_line = "velmorin: kernel tasks=";
  const auto start = [&](const std::string& name, bool diagnostics) {
    std::vector<std::string> argv = {kVelmorin, "--home", (dir.path() / name).string(), "--settings",
                                     testbed.settings_path().string(), "--seen-guide"};
    if (diagnostics) argv.push_back("--diagnostics");
    return std::make_unique<VM::VmChildProcess>(argv, (dir.path() / (name + ".out")).string());
  };
  auto quiet = start("quiet", false);
  auto told = start("told", true);
  const auto quiet_out = dir.path() / "quiet.out";
  const auto told_out = dir.path() / "told.out";
  std::optional<std::size_t> told_when_quiet_up;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline && !quiet->poll_exit() && !told->poll_exit()) {
    const std::size_t told_lines = count(VM::read_text(told_out), tasks_line);
    if (!told_when_quiet_up &&
        VM::read_text(quiet_out).find("velmorin: kernel ui_socket_port=") != std::string::npos)
      told_when_quiet_up = told_lines;
    if (told_when_quiet_up && told_lines >= *told_when_quiet_up + 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(quiet->stop(std::chrono::seconds(30)), 0);
  EXPECT_EQ(told->stop(std::chrono::seconds(30)), 0);
  const std::string quiet_text = VM::read_text(quiet_out);
  const std::string told_text = VM::read_text(told_out);
  ASSERT_TRUE(told_when_quiet_up) << quiet_text;
  EXPECT_GE(count(told_text, tasks_line), *told_when_quiet_up + 2) << told_text;
  EXPECT_EQ(count(quiet_text, tasks_line), 0u) << quiet_text;
}

} // namespace
