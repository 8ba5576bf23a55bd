// The player used through the device screen in headless Chromium, with
// clicks and two-finger touches that the page itself receives
// (player_browser_check.py): a clarity picked after the list was read for a
// while, and pinches on the small and the full-screen player.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const std::string kCheck = std::string(VM_SOURCE_DIR) + "/tests/e2e/player/player_browser_check.py";

bool browser_available() {
  return fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver") &&
         std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") == 0;
}

// The device screen's address once velmorin has printed it to `log`.
std::string screen_address(const fs::path& log) {
  static const std::regex address(R"re(device screen on (http://127\.0\.0\.1:[0-9]+/))re");
  for (int i = 0; i < 600; ++i) {
    const std::string text = VM::read_text(log);
    std::smatch m;
    if (std::regex_search(text, m, address)) return m[1].str();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a process start
  }
  return {};
}

// The number of the last episode of media `id` in the demo catalogue.
std::string last_episode(const std::string& id) {
  std::ifstream in(VM::kDemoDir / "webapi/media/v5/media/episode" / ("id=" + id + ".json"));
  const auto list = Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>()->getArray("episodes");
  return list->getObject(static_cast<unsigned>(list->size() - 1))->optValue<std::string>("num", "");
}

TEST(PlayerBrowserE2E, ClarityPickedLateAndPinchesThroughTheDevicePage) {
  if (!browser_available()) GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
  ASSERT_TRUE(fs::exists(VM::kDemoDir / "stamp")) << "the demo catalogue is not built (target demo)";
  VM::VmTestbed testbed(VM::demo_testbed_options());
  // No pre-roll before the episode: the ads have tests of their own.
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed));
  const auto tile = VM::first_media_tile();
  ASSERT_TRUE(tile) << "no media tile on the demo's home page";
  const std::string episode = last_episode(tile->id);
  ASSERT_FALSE(episode.empty());

  const fs::path dir = VM::fresh_output_dir("player", "browser");
  const fs::path log = dir / "velmorin.out";
  VM::VmChildProcess app({VM::kVelmorinBinary, "--home", (dir / "home").string(), "--settings",
                          testbed.settings_path().string(), "--seen-guide", "--seen-player-guide",
                          "--screen-port", "0"},
                         log.string());
  const std::string url = screen_address(log);
  ASSERT_FALSE(url.empty()) << "no device screen address in " << log;
  const VM::ProcessRun check = VM::run_in(dir, "/usr/bin/python3 " + kCheck + " " + url + " '" + tile->name +
                                                   "' " + episode + " " + (dir / "shots").string());
  EXPECT_EQ(check.status, 0) << check.output;
  for (const char* step : {"two fingers closing in full screen fitted the picture and left no seek box",
                           "the clarity list picked after 6 s switched the button to 标清"})
    EXPECT_NE(check.output.find(step), std::string::npos) << step << "\n" << check.output;
}

} // namespace
