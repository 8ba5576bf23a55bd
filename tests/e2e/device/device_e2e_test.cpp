// The device stand-in through real processes: velmorin runs scripted
// sessions against vmtestbed (the walk a person takes from the first-run
// guide to a channel tab, failures that leave a picture and a dump, parse
// errors naming the line), and its device screen is used from headless
// Chromium, as is a small host's text field.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const std::string kVelmorin = VM_BINARY_DIR "/bin/velmorin";
const std::string kScreenHost = VM_BINARY_DIR "/tests/device_screen_host";
const std::string kBrowserCheck = VM_DEVICE_E2E_DIR "/browser_check.py";

struct ProcessRun {
  int status = -1;
  std::string output;
};

// Runs a shell command in `dir` to its end (`timeout` guards against a hang).
ProcessRun run_in(const fs::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && timeout 300 " + command + " 2>&1";
  ProcessRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe))
    run.output += buffer.data();
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

std::string velmorin(const fs::path& home, const VM::VmTestbed& testbed, const std::string& extra) {
  return kVelmorin + " --home '" + home.string() + "' --settings '" +
         testbed.settings_path().string() + "' " + extra;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// The script's lines as printed, one per step.
std::vector<std::string> step_lines(const std::string& output) {
  std::vector<std::string> lines;
  static const std::regex step(R"re(script: line [0-9]+ [^\n]*)re");
  for (std::sregex_iterator it(output.begin(), output.end(), step), end; it != end; ++it)
    lines.push_back(it->str());
  return lines;
}

size_t colours(const platform::ui::Image& picture) {
  std::set<std::uint32_t> seen;
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 7) {
      const auto p = picture.pixel(x, y);
      seen.insert(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
    }
  }
  return seen.size();
}

// What the demo catalogue's answers name: the home page's first block, a
// tile of it that the banner does not also show, and the first channel.
struct Catalogue {
  std::string block;
  std::string tile;
  std::string channel_code;
};

Catalogue read_catalogue(const fs::path& demo) {
  Catalogue c;
  std::ifstream home(demo / "webapi/config/v7/config/homepage.json");
  const auto page = Poco::JSON::Parser().parse(home).extract<Poco::JSON::Object::Ptr>();
  std::set<std::string> banner;
  if (auto focus = page->getArray("focus")) {
    for (size_t i = 0; i < focus->size(); ++i)
      banner.insert(focus->getObject(static_cast<unsigned>(i))->optValue<std::string>("name", ""));
  }
  const auto block = page->getArray("blocks")->getObject(0);
  c.block = block->getValue<std::string>("name");
  const auto contents = block->getArray("contents");
  for (size_t i = 0; i < contents->size() && c.tile.empty(); ++i) {
    const auto name = contents->getObject(static_cast<unsigned>(i))->getValue<std::string>("name");
    if (!banner.count(name)) c.tile = name;
  }
  std::ifstream channels(demo / "webapi/config/v7/config/channel.json");
  const auto list = Poco::JSON::Parser().parse(channels).extract<Poco::JSON::Object::Ptr>();
  c.channel_code = list->getArray("channels")->getObject(0)->getValue<std::string>("code");
  return c;
}

TEST(DeviceE2E, ScriptedSessionWalksFromTheGuideToAChannelTab) {
  const fs::path demo = VM_BINARY_DIR "/demo";
  ASSERT_TRUE(fs::exists(demo / "stamp"))
      << "the demo catalogue is not built (target demo) in " << demo;
  const Catalogue catalogue = read_catalogue(demo);
  ASSERT_FALSE(catalogue.tile.empty()) << "the first block has no tile of its own";
  VM::VmTestbedOptions options;
  options.extra_args = {"--demo", demo.string()};
  VM::VmTestbed testbed(options);
  VM::VmTempDir dir("device-e2e.");
  write(dir.path() / "walk.vms",
        "# a fresh home: the first-run guide comes up after the launch picture\n"
        "wait guidePages 60\n"
        "swipe 900 384 100 384\n"
        "swipe 900 384 100 384\n"
        "wait closeBtn 5\n"
        "tap closeBtn\n"
        "# the home page with the catalogue's first block and its tiles\n"
        "wait \"" +
            catalogue.block +
            "\" 60\n"
            "wait \"" +
            catalogue.tile +
            "\" 10\n"
            "png home.png\n"
            "tap \"" +
            catalogue.tile +
            "\"\n"
            "wait VMViewControllerMedia 20\n"
            "expect \"" +
            catalogue.tile +
            "\"\n"
            "back\n"
            "wait \"" +
            catalogue.block +
            "\" 20\n"
            "tap tab:" +
            catalogue.channel_code +
            "\n"
            "wait VMChannelDetailController 20\n"
            "expect-not \"" +
            catalogue.block +
            "\"\n"
            "dump screen.txt\n"
            "quit\n");
  const ProcessRun run =
      run_in(dir.path(), velmorin(dir.path() / "home", testbed, "--script walk.vms"));
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = step_lines(run.output);
  ASSERT_EQ(lines.size(), 18u) << run.output;
  static const std::regex ok(R"re(script: line ([0-9]+) (.*): ok \([0-9]+\.[0-9]{2} s\).*)re");
  for (const auto& line : lines)
    EXPECT_TRUE(std::regex_match(line, ok)) << line;
  EXPECT_NE(lines[8].find("script: line 11 tap \"" + catalogue.tile + "\": ok"), std::string::npos)
      << lines[8];
  EXPECT_NE(lines.back().find("script: line 20 quit: ok"), std::string::npos) << lines.back();
  EXPECT_LT(run.output.find("velmorin: launched"), run.output.find("script: line 2 "));

  // The home page was drawn with its pictures, not blank tiles.
  const auto home = platform::ui::Image::load((dir.path() / "home.png").string());
  ASSERT_TRUE(home) << run.output;
  EXPECT_GT(colours(*home), 20u);
  std::ifstream dump(dir.path() / "screen.txt");
  const std::string screen((std::istreambuf_iterator<char>(dump)), {});
  EXPECT_NE(screen.find("#placeholder:VMChannelDetailController"), std::string::npos) << screen;

  // The walk's web-API requests reached the stand-in.
  for (const char* path : {"/v7/config/channel", "/v7/config/homepage"}) {
    EXPECT_FALSE(testbed.wait_received("webapi", path, 1, std::chrono::seconds(10)).empty())
        << path << "\n"
        << testbed.read_received("webapi");
  }
}

TEST(DeviceE2E, FailedStepsSaveTheMomentAndBadScriptsNameTheLine) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("device-e2e.");
  write(dir.path() / "fail.vms", "wait nothing-shows-this 2\nquit\n");
  const ProcessRun failed =
      run_in(dir.path(), velmorin(dir.path() / "home", testbed, "--script fail.vms"));
  EXPECT_EQ(failed.status, 1) << failed.output;
  // At least the limit; a loaded machine may fire the timer later.
  static const std::regex failure(
      R"re(script: line 1 wait "nothing-shows-this" 2: FAILED after [2-9]\.[0-9]{2} s: "nothing-shows-this" is not on screen; saved \./velmorin-failure-line1\.png and \./velmorin-failure-line1\.txt\n)re");
  EXPECT_TRUE(std::regex_search(failed.output, failure)) << failed.output;
  EXPECT_EQ(failed.output.find("script: line 2"), std::string::npos) << failed.output;
  const auto picture =
      platform::ui::Image::load((dir.path() / "velmorin-failure-line1.png").string());
  ASSERT_TRUE(picture) << failed.output;
  EXPECT_EQ(picture->width(), 1024);
  EXPECT_GT(fs::file_size(dir.path() / "velmorin-failure-line1.txt"), 100u);

  write(dir.path() / "bad.vms", "wait 首页\n\nswipe 1 2 3\n");
  const ProcessRun bad =
      run_in(dir.path(), velmorin(dir.path() / "home", testbed, "--script bad.vms"));
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("velmorin: script line 3: swipe needs four numbers: X1 Y1 X2 Y2"),
            std::string::npos)
      << bad.output;

  const ProcessRun piped =
      run_in(dir.path(), "printf 'sleep 0.2\\nquit\\n' | " +
                             velmorin(dir.path() / "home", testbed, "--script -"));
  EXPECT_EQ(piped.status, 0) << piped.output;
  EXPECT_NE(piped.output.find("script: line 2 quit: ok"), std::string::npos) << piped.output;
}

TEST(DeviceE2E, OpenRoutesAPushMessageThroughTheApplication) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("device-e2e.");
  write(dir.path() / "push.vms", "wait 首页 60\nopen push:4711\nsleep 1\nquit\n");
  const ProcessRun run =
      run_in(dir.path(), velmorin(dir.path() / "home", testbed, "--seen-guide --script push.vms"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("script: line 2 open push:4711: ok"), std::string::npos) << run.output;
  // The application fetched the message the push named, as after a tap on
  // the notification.
  EXPECT_FALSE(testbed.wait_received("push", "msgid=4711", 1, std::chrono::seconds(10)).empty())
      << testbed.read_received("push");
}

// The device screen's address once the child has printed it to `log`.
std::string screen_url(const fs::path& log) {
  static const std::regex address(R"re(device screen on (http://127\.0\.0\.1:[0-9]+/))re");
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    if (std::regex_search(text, m, address)) return m[1].str();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a process start
  }
  return {};
}

bool browser_available() {
  return fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver") &&
         std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") == 0;
}

TEST(DeviceE2E, TheApplicationInAHeadlessBrowser) {
  if (!browser_available())
    GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
  VM::VmTestbed testbed;
  VM::VmTempDir dir("device-e2e.");
  const fs::path log = dir.path() / "velmorin.out";
  VM::VmChildProcess app({kVelmorin, "--home", (dir.path() / "home").string(), "--settings",
                          testbed.settings_path().string(), "--seen-guide", "--screen-port", "0"},
                         log.string());
  const std::string url = screen_url(log);
  ASSERT_FALSE(url.empty()) << "no device screen address in " << log;
  const ProcessRun check = run_in(dir.path(), "/usr/bin/python3 " + kBrowserCheck + " app " + url);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("ok: a click on the channel tab opened its page"), std::string::npos)
      << check.output;
}

TEST(DeviceE2E, KeysInTheBrowserReachTheFocusedTextField) {
  if (!browser_available())
    GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
  VM::VmTempDir dir("device-e2e.");
  const fs::path log = dir.path() / "host.out";
  VM::VmChildProcess host({kScreenHost, "0"}, log.string());
  const std::string url = screen_url(log);
  ASSERT_FALSE(url.empty()) << "no device screen address in " << log;
  const ProcessRun check =
      run_in(dir.path(), "/usr/bin/python3 " + kBrowserCheck + " field " + url);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("ok: the button read the field"), std::string::npos) << check.output;
}

} // namespace
