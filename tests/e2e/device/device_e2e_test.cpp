// The device stand-in through real processes: velmorin runs scripted
// sessions against vmtestbed (the walk a person takes from the first-run
// guide to a channel tab, failures that leave a picture and a dump, parse
// errors naming the line), and its device screen is used from headless
// Chromium, as is a small host's text field.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const std::string kScreenHost = std::string(VM_BINARY_DIR) + "/tests/device_screen_host";
const std::string kBrowserCheck = std::string(VM_SOURCE_DIR) + "/tests/e2e/device/browser_check.py";

using VM::ProcessRun;
using VM::run_in;

using VM::velmorin_command;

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

// What the demo catalogue's answers name: the home page's first block, a
// tile of it that the banner does not also show, the pictures of the
// block's tiles and of the banner (name -> picture address), and the first
// channel (the second tab, after the home page).
struct Catalogue {
  std::string block;
  std::string tile;
  std::map<std::string, std::string> posters;
  std::map<std::string, std::string> banners;
  std::string channel_code;
};

Poco::JSON::Object::Ptr read_json(const fs::path& path) {
  std::ifstream in(path);
  return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
}

Catalogue read_catalogue(const fs::path& demo) {
  Catalogue c;
  const auto page = read_json(demo / "webapi/config/v7/config/homepage.json");
  if (auto focus = page->getArray("focus")) {
    for (size_t i = 0; i < focus->size(); ++i) {
      const auto item = focus->getObject(static_cast<unsigned>(i));
      c.banners[item->optValue<std::string>("name", "")] =
          item->optValue<std::string>("banner", "");
    }
  }
  const auto block = page->getArray("blocks")->getObject(0);
  c.block = block->getValue<std::string>("name");
  const auto contents = block->getArray("contents");
  for (size_t i = 0; i < contents->size(); ++i) {
    const auto item = contents->getObject(static_cast<unsigned>(i));
    const auto name = item->getValue<std::string>("name");
    c.posters[name] = item->optValue<std::string>("poster", "");
    if (c.tile.empty() && !c.banners.count(name)) c.tile = name;
  }
  const auto list = read_json(demo / "webapi/config/v7/config/channel.json");
  c.channel_code = list->getArray("channels")->getObject(0)->getValue<std::string>("code");
  return c;
}

// One view of a tree dump, its frame in window co-ordinates.
struct DumpedView {
  std::string line;
  std::string class_name;
  int depth = 0;
  double x = 0, y = 0, w = 0, h = 0;
  bool hidden = false;
};

// The views of a dump, in order: a view's origin is its superview's plus
// its frame's, less the scrolled offset of a scroll view above it.
std::vector<DumpedView> dumped_views(const std::string& dump) {
  static const std::regex frame(R"re(frame=\((-?[0-9.]+),(-?[0-9.]+),([0-9.]+)x([0-9.]+)\))re");
  static const std::regex offset(R"re(offset=\((-?[0-9.]+),(-?[0-9.]+)\))re");
  std::vector<DumpedView> out;
  std::vector<std::pair<double, double>> origins; // by depth: where a child's frame counts from
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const size_t indent = line.find_first_not_of(' ');
    std::smatch m;
    if (indent == std::string::npos || !std::regex_search(line, m, frame)) continue;
    DumpedView v;
    v.line = line;
    v.depth = int(indent / 2);
    v.class_name = line.substr(indent, line.find(' ', indent) - indent);
    v.hidden = line.find(" hidden") != std::string::npos;
    origins.resize(size_t(v.depth) + 1);
    const auto base = v.depth == 0 ? std::pair<double, double>{0, 0} : origins[size_t(v.depth) - 1];
    v.x = base.first + std::stod(m[1]);
    v.y = base.second + std::stod(m[2]);
    v.w = std::stod(m[3]);
    v.h = std::stod(m[4]);
    std::smatch o;
    double ox = 0, oy = 0;
    if (std::regex_search(line, o, offset)) {
      ox = std::stod(o[1]);
      oy = std::stod(o[2]);
    }
    origins[size_t(v.depth)] = {v.x - ox, v.y - oy};
    out.push_back(v);
  }
  return out;
}

// The colour most pixels of the rectangle have.
std::uint32_t main_colour(const platform::ui::Image& picture, int x0, int y0, int w, int h) {
  std::map<std::uint32_t, int> counts;
  for (int y = std::max(y0, 0); y < std::min(y0 + h, picture.height()); y += 2) {
    for (int x = std::max(x0, 0); x < std::min(x0 + w, picture.width()); x += 2) {
      const auto p = picture.pixel(x, y);
      ++counts[std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b];
    }
  }
  std::uint32_t best = 0;
  int most = -1;
  for (const auto& [colour, n] : counts) {
    if (n > most) {
      most = n;
      best = colour;
    }
  }
  return best;
}

// Two colours that a scaled, re-encoded picture may turn one into another.
bool alike(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 12) return false;
  }
  return true;
}

std::string file_of(const std::string& url) { return url.substr(url.rfind('/') + 1); }

TEST(DeviceE2E, ScriptedSessionWalksFromTheGuideToAChannelTab) {
  const fs::path demo = std::string(VM_BINARY_DIR) + "/demo";
  ASSERT_TRUE(fs::exists(demo / "stamp"))
      << "the demo catalogue is not built (target demo) in " << demo;
  const Catalogue catalogue = read_catalogue(demo);
  ASSERT_FALSE(catalogue.tile.empty()) << "the first block has no tile of its own";
  VM::VmTestbedOptions options;
  options.extra_args = {"--demo", demo.string()};
  VM::VmTestbed testbed(options);
  VM::VmTempDir dir("device-e2e.");
  const std::string block = "\"" + catalogue.block + "\"";
  const std::string tile = "\"" + catalogue.tile + "\"";
  // A fresh home: the first-run guide comes up after the launch picture and
  // is swiped through, the last swipe going past its last page.
  write(dir.path() / "walk.vms", "wait guidePages 60\n"
                                 "swipe 900 384 100 384\n"
                                 "swipe 900 384 100 384\n"
                                 "expect closeBtn\n"
                                 "swipe 900 384 100 384\n"
                                 "wait " +
                                     block +
                                     " 60\n"
                                     "wait " +
                                     tile +
                                     " 10\n"
                                     "wait-pictures 30\n"
                                     "png home.png\n"
                                     "dump home.txt\n"
                                     "tap " +
                                     tile +
                                     "\n"
                                     "wait VMViewControllerMedia 20\n"
                                     "expect " +
                                     tile +
                                     "\n"
                                     "back\n"
                                     "wait " +
                                     block +
                                     " 20\n"
                                     "tap tab:" +
                                     catalogue.channel_code +
                                     "\n"
                                     "wait 推荐 20\n"
                                     "expect-not " +
                                     block +
                                     "\n"
                                     "dump screen.txt\n"
                                     "quit\n");
  const ProcessRun run =
      run_in(dir.path(), velmorin_command(dir.path() / "home", testbed, "--script walk.vms"));
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = step_lines(run.output);
  ASSERT_EQ(lines.size(), 20u) << run.output;
  static const std::regex ok(R"re(script: line ([0-9]+) (.*): ok \([0-9]+\.[0-9]{2} s\).*)re");
  for (const auto& line : lines)
    EXPECT_TRUE(std::regex_match(line, ok)) << line;
  // The pages lie above the guide (which leaves a moment later): the tap
  // reached the tile's button.
  EXPECT_TRUE(std::regex_search(
      lines[10], std::regex("script: line 11 tap " + tile + R"re(: ok .* on Button$)re")))
      << lines[10];
  EXPECT_NE(lines.back().find("script: line 20 quit: ok"), std::string::npos) << lines.back();
  EXPECT_LT(run.output.find("velmorin: launched"), run.output.find("script: line 2 "));

  // The home page: the banner holds the catalogue's banner items with their
  // pictures, and each tile of the first block on screen shows its own
  // poster (its colour at the tile's place in the picture), not a placeholder.
  const auto home = platform::ui::Image::load((dir.path() / "home.png").string());
  ASSERT_TRUE(home) << run.output;
  std::ifstream dumped(dir.path() / "home.txt");
  const std::string tree((std::istreambuf_iterator<char>(dumped)), {});
  const auto views = dumped_views(tree);
  std::set<std::string> pictures;
  size_t banners_seen = 0;
  for (const auto& [name, url] : catalogue.banners) {
    // The carousel keeps views for the items around the shown one only.
    if (tree.find("VmpIVOImageView #" + name + " ") == std::string::npos) continue;
    const auto file = platform::ui::Image::load((demo / "files/pic" / file_of(url)).string());
    ASSERT_TRUE(file) << url;
    const std::string size = std::to_string(file->width()) + "x" + std::to_string(file->height());
    EXPECT_TRUE(std::regex_search(
        tree, std::regex("VmpIVOImageView #" + name + " frame=\\([^)]*\\) image=" + size)))
        << name << " " << size << "\n"
        << tree;
    pictures.insert(file_of(url));
    ++banners_seen;
  }
  EXPECT_GE(banners_seen, 3u) << tree;
  size_t tiles_seen = 0;
  for (size_t i = 0; i + 6 < views.size(); ++i) {
    // A tile: its picture view (framed by a thin border) comes first, its
    // name label a few lines later.
    if (views[i].class_name != "VmpHomePageCellItemView" ||
        !views[i + 1].class_name.starts_with("VmpIVOImageView"))
      continue;
    const auto& picture = views[i + 1];
    std::string name;
    for (size_t k = i + 2; k < views.size() && views[k].depth > views[i].depth; ++k) {
      for (const auto& [tile_name, url] : catalogue.posters) {
        if (views[k].class_name.ends_with("Label") && views[k].line.ends_with("\"" + tile_name + "\""))
          name = tile_name;
      }
    }
    if (name.empty() || picture.y < 0 || picture.y + picture.h > 700 || picture.w < 140 ||
        picture.w > 150)
      continue;
    const auto file = platform::ui::Image::load(
        (demo / "files/pic" / file_of(catalogue.posters.at(name))).string());
    ASSERT_TRUE(file) << name;
    const auto shown =
        main_colour(*home, int(picture.x), int(picture.y), int(picture.w), int(picture.h));
    const auto served = main_colour(*file, 0, 0, file->width(), file->height());
    EXPECT_TRUE(alike(shown, served))
        << name << " at " << picture.x << "," << picture.y << ": shown " << std::hex << shown
        << ", the catalogue's picture " << served;
    pictures.insert(file_of(catalogue.posters.at(name)));
    ++tiles_seen;
  }
  EXPECT_EQ(tiles_seen, catalogue.posters.size() - catalogue.posters.size() % 6) << tree;

  std::ifstream dump(dir.path() / "screen.txt");
  const std::string screen((std::istreambuf_iterator<char>(dump)), {});
  EXPECT_NE(screen.find("#channel:" + catalogue.channel_code), std::string::npos) << screen;

  // Every web-API request of the walk reached the stand-in: the start-up's
  // configuration, the channel list, the home page and the pictures drawn.
  std::vector<std::string> requests = {"/v5/config/init", "/v7/config/channel",
                                       "/v7/config/homepage"};
  for (const auto& file : pictures)
    requests.push_back("GET /demo/pic/" + file);
  for (const auto& path : requests) {
    EXPECT_FALSE(testbed.wait_received("webapi", path, 1, std::chrono::seconds(60)).empty())
        << path << "\n"
        << testbed.read_received("webapi");
  }
}

// The README's example script stays true to the demo catalogue.
TEST(DeviceE2E, TheExampleScriptRunsAgainstTheDemoCatalogue) {
  const fs::path demo = std::string(VM_BINARY_DIR) + "/demo";
  ASSERT_TRUE(fs::exists(demo / "stamp"))
      << "the demo catalogue is not built (target demo) in " << demo;
  const fs::path example = fs::path(VM_SOURCE_DIR) / "tools/velmorin/examples/browse.vms";
  VM::VmTestbedOptions options;
  options.extra_args = {"--demo", demo.string()};
  VM::VmTestbed testbed(options);
  VM::VmTempDir dir("device-e2e.");
  const ProcessRun run =
      run_in(dir.path(), velmorin_command(dir.path() / "home", testbed,
                                  "--script '" + example.lexically_normal().string() + "'"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" quit: ok ("), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(dir.path() / "home.png"));
  EXPECT_TRUE(fs::exists(dir.path() / "channel.txt"));
}

TEST(DeviceE2E, FailedStepsSaveTheMomentAndBadScriptsNameTheLine) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("device-e2e.");
  write(dir.path() / "fail.vms", "wait nothing-shows-this 2\nquit\n");
  const ProcessRun failed =
      run_in(dir.path(), velmorin_command(dir.path() / "home", testbed, "--script fail.vms"));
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
      run_in(dir.path(), velmorin_command(dir.path() / "home", testbed, "--script bad.vms"));
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("velmorin: script line 3: swipe needs four numbers: X1 Y1 X2 Y2"),
            std::string::npos)
      << bad.output;

  const ProcessRun piped =
      run_in(dir.path(), "printf 'sleep 0.2\\nquit\\n' | " +
                             velmorin_command(dir.path() / "home", testbed, "--script -"));
  EXPECT_EQ(piped.status, 0) << piped.output;
  EXPECT_NE(piped.output.find("script: line 2 quit: ok"), std::string::npos) << piped.output;
}

TEST(DeviceE2E, OpenRoutesAPushMessageThroughTheApplication) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("device-e2e.");
  // The script quits once the message's page is up: a quit after a fixed
  // second could come before the message was asked for on a busy machine.
  write(dir.path() / "push.vms", "wait 首页 60\nopen push:104\nwait VMAdvtWebViewController 20\nquit\n");
  const ProcessRun run =
      run_in(dir.path(), velmorin_command(dir.path() / "home", testbed, "--seen-guide --script push.vms"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("script: line 2 open push:104: ok"), std::string::npos) << run.output;
  // The application fetched the message the push named, as after a tap on
  // the notification.
  EXPECT_FALSE(testbed.wait_received("push", "msgid=104", 1, std::chrono::seconds(60)).empty())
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

// The application against a testbed with `options`, its device screen
// driven by browser_check.py `mode` with `args` after the screen's address.
ProcessRun check_app_in_browser(const VM::VmTestbedOptions& options, const std::string& mode,
                                const std::string& args = "") {
  VM::VmTestbed testbed(options);
  VM::VmTempDir dir("device-e2e.");
  const fs::path log = dir.path() / "velmorin.out";
  VM::VmChildProcess app({VM::kVelmorinBinary, "--home", (dir.path() / "home").string(),
                          "--settings", testbed.settings_path().string(), "--seen-guide",
                          "--screen-port", "0"},
                         log.string());
  const std::string url = screen_url(log);
  if (url.empty()) return {-1, "no device screen address in " + log.string()};
  return run_in(dir.path(),
                "/usr/bin/python3 " + kBrowserCheck + " " + mode + " " + url + " " + args);
}

TEST(DeviceE2E, TheApplicationInAHeadlessBrowser) {
  if (!browser_available())
    GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
  const fs::path demo = std::string(VM_BINARY_DIR) + "/demo";
  ASSERT_TRUE(fs::exists(demo / "stamp"))
      << "the demo catalogue is not built (target demo) in " << demo;
  const Catalogue catalogue = read_catalogue(demo);
  VM::VmTestbedOptions options;
  options.extra_args = {"--demo", demo.string()};
  const ProcessRun check = check_app_in_browser(options, "app", "'" + catalogue.tile + "'");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("ok: a click on the tile opened its page"), std::string::npos)
      << check.output;
}

// The music screen is laid out upright and stands on its side on the
// device: the page turns it back as a person turns the device, and a click
// lands where the person sees the button.
TEST(DeviceE2E, TheMusicScreenReadsUprightInTheBrowserAndTakesItsTaps) {
  if (!browser_available())
    GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
  if (!fs::exists(VM::kDemoDir / "stamp"))
    GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  const ProcessRun check = check_app_in_browser(VM::demo_testbed_options(), "music");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("ok: clicks on the play button as shown paused the song"),
            std::string::npos)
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

// The screen starts again on its port while the page is open in a tab: the
// tab's input channel opens again (with a token of the new run) and its
// clicks tap as before.
TEST(DeviceE2E, ATabLeftOpenTapsAgainAfterTheScreenStartsAgain) {
  if (!browser_available())
    GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
  VM::VmTempDir dir("device-e2e.");
  const ProcessRun check =
      run_in(dir.path(), "/usr/bin/python3 " + kBrowserCheck + " restart " + kScreenHost);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("ok: after the screen started again, a click in the tab left open"),
            std::string::npos)
      << check.output;
}

} // namespace
