// The ads on the screens outside the player through real processes: vmtestbed
// serves the demo catalogue and its ad server stand-in; velmorin runs scripted
// sessions in one application home. The first session stores the ad
// configuration; the next start shows the launch ad with its ring counting
// down, then the home page with the banner's ads and the tab bar's icon ad.
// The ad server's log tells which placements were asked and which view and
// click reports arrived.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const std::string kVelmorin = VM_BINARY_DIR "/bin/velmorin";
const fs::path kDemo = VM_BINARY_DIR "/demo";
const fs::path kOutput = VM_BINARY_DIR "/tests/ads-screens-e2e";

struct SessionRun {
  int status = -1;
  std::string output;
};

SessionRun runScript(const fs::path& dir, const VM::VmTestbed& testbed, const std::string& name,
                     const std::string& script) {
  {
    std::ofstream out(dir / (name + ".vms"));
    out << script;
  }
  const std::string line = "cd '" + dir.string() + "' && timeout 300 " + kVelmorin + " --seen-guide --home '" +
                           (dir / "home").string() + "' --settings '" + testbed.settings_path().string() +
                           "' --script " + name + ".vms 2>&1";
  SessionRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe))
    run.output += buffer.data();
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

void keepPictures(const fs::path& dir) {
  fs::create_directories(kOutput);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto ext = entry.path().extension();
    if (ext == ".png" || ext == ".txt") {
      fs::copy_file(entry.path(), kOutput / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
}

// The ad server's request targets in order, without query strings.
std::vector<std::string> adRequests(const VM::VmTestbed& testbed) {
  std::vector<std::string> out;
  std::istringstream in(testbed.read_received("adserver"));
  static const std::regex target(R"(GET (/[^?\t ]*))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, target)) out.push_back(m[1]);
  }
  return out;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& all, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& s : all)
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  return out;
}

class AdsScreensE2E : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    testbed = std::make_unique<VM::VmTestbed>(options);
    // The first start keeps the ad configuration for the next one.
    const SessionRun first = runScript(dir.path(), *testbed, "first",
                                       "wait 热播推荐 60\n"
                                       "background\nforeground\nwait iconAd 30\nquit\n");
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_FALSE(testbed->wait_received("adserver", "GET /deliver/1", 10).empty());
  }

  std::unique_ptr<VM::VmTestbed> testbed;
  VM::VmTempDir dir{"ads-screens-e2e."};
};

TEST_F(AdsScreensE2E, LaunchAdCountsDownReportsThenTheHomePageShowsBannerAdsAndTheIcon) {
  const SessionRun run = runScript(dir.path(), *testbed, "launch",
                                   // The ring shows the seconds left over the ad's picture.
                                   "wait launchAdRing 30\npng launch_ad.png\n"
                                   "expect-not 热播推荐\n"
                                   "wait 热播推荐 30\nwait iconAd 30\nwait-pictures 30\n"
                                   "png home.png\ndump home_tree.txt\n"
                                   "quit\n");
  keepPictures(dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto asked = adRequests(*testbed);
  // Second start: the launch, icon and banner placements asked.
  for (const char* path : {"/deliver/0", "/deliver/1", "/deliver/2"}) {
    EXPECT_FALSE(withPrefix(asked, path).empty()) << path;
  }
  // Every second shown of the 3-second launch ad, then its end, once each and in order.
  EXPECT_EQ(withPrefix(asked, "/report/launch/"),
            (std::vector<std::string>{"/report/launch/view/0", "/report/launch/view/1", "/report/launch/view/2",
                                      "/report/launch/view/end"}));
  // The icon reported once it was on screen (in each of the two sessions).
  EXPECT_EQ(withPrefix(asked, "/report/icon/view/0").size(), 2u);
  // The banner: the ads at positions 1 and 3 once each, the second ad for position 1 never.
  std::ifstream tree(dir.path() / "home_tree.txt");
  const std::string dump((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
  EXPECT_EQ(withPrefix(asked, "/report/focus_dup/").size(), 0u);
  EXPECT_EQ(dump.find("focus_dup"), std::string::npos);
}

TEST_F(AdsScreensE2E, IconAdGoesInTheBackgroundAndALateAnswerCreatesNone) {
  // Icon answers take 2 s from here on: the request of the next activation is
  // answered while the application is in the background.
  testbed->set_fault({"/deliver/1", VM::FaultKind::kDelay, 2000, "adserver", 2});
  const SessionRun run = runScript(dir.path(), *testbed, "icon",
                                   "wait 热播推荐 60\n"
                                   "background\nexpect-not iconAd\n"
                                   "foreground\nbackground\n"
                                   // Longer than the delayed answer: it arrives in the background.
                                   "sleep 3\n"
                                   "expect-not iconAd\n"
                                   "foreground\nwait iconAd 30\npng icon.png\nquit\n");
  keepPictures(dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
}

} // namespace
