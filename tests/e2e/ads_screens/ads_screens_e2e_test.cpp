// The ads on the screens outside the player through real processes: vmtestbed
// serves the demo catalogue and its ad server stand-in; velmorin runs scripted
// sessions in one application home. The first session stores the ad
// configuration; the next start shows the launch ad with its ring counting
// down, then the home page with the banner's ads and the tab bar's icon ad.
// The ad server's log tells which placements were asked and which view and
// click reports arrived.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = std::string(VM_BINARY_DIR) + "/demo";
const fs::path kOutput = std::string(VM_BINARY_DIR) + "/tests/ads-screens-e2e";

using VM::ProcessRun;

ProcessRun runScript(const fs::path& dir, const VM::VmTestbed& testbed, const std::string& name,
                     const std::string& script, VM::LineHandler onLine = {}) {
  return VM::run_session(dir, testbed, script,
                         VM::SessionOptions()
                             .named(name)
                             .with_args("--seen-guide")
                             .with_diagnostics()
                             .each_line(std::move(onLine)));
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

// What the home banner shows in a dump: its page count and current page,
// the scroll offset and the items of the previous, current and next page
// (the last view drawn at each of the three page positions).
struct BannerWindow {
  int pages = 0;
  int page = -1;
  int offset = -1;
  std::vector<std::string> shown;
};

BannerWindow bannerWindow(const std::string& dump) {
  BannerWindow w;
  std::smatch m;
  if (std::regex_search(dump, m, std::regex(R"(VmpPageControl [^\n]*page=(\d+)/(\d+))"))) {
    w.page = std::stoi(m[1]);
    w.pages = std::stoi(m[2]);
  }
  const auto flow = dump.find("VmpPageFlowView");
  if (flow == std::string::npos) return w;
  const std::string block = dump.substr(flow, dump.find("VmpPageControl", flow) - flow);
  if (std::regex_search(block, m, std::regex(R"(ScrollView [^\n]*offset=\((\d+),0\))"))) w.offset = std::stoi(m[1]);
  std::map<int, std::string> byX;
  static const std::regex item(R"(VmpIVOImageView #(\S+) frame=\((\d+),0,)");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), item); it != std::sregex_iterator(); ++it) {
    byX[std::stoi((*it)[2])] = (*it)[1];
  }
  for (int x : {0, 799, 1598}) w.shown.push_back(byX.count(x) ? byX[x] : "");
  return w;
}

class AdsScreensE2E : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    testbed = std::make_unique<VM::VmTestbed>(options);
    // The first start keeps the ad configuration for the next one.
    const ProcessRun first = runScript(dir.path(), *testbed, "first",
                                       "wait 热播推荐 60\n"
                                       "background\nforeground\nwait iconAd 30\n"
                                       // The icon's view report reaches the ad server before the quit.
                                       "wait-log /report/icon/view/0 30\nquit\n");
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_FALSE(
        testbed->wait_received("adserver", "GET /deliver/1", 1, std::chrono::seconds(60)).empty());
  }

  // How many requests to the ad server so far start with `prefix`.
  std::size_t count(const std::string& prefix) const { return withPrefix(adRequests(*testbed), prefix).size(); }

  std::unique_ptr<VM::VmTestbed> testbed;
  VM::VmTempDir dir{"ads-screens-e2e."};
};

TEST_F(AdsScreensE2E, LaunchAdCountsDownReportsThenTheHomePageShowsBannerAdsAndTheIcon) {
  const ProcessRun run = runScript(dir.path(), *testbed, "launch",
                                   // The ring shows the seconds left over the ad's picture.
                                   "wait launchAdRing 30\npng launch_ad.png\ndump launch_tree.txt\n"
                                   "wait-changed launchAdRing 5\ndump launch_tree_later.txt\n"
                                   "expect-not 热播推荐\n"
                                   "wait 热播推荐 30\nwait iconAd 30\nwait-log /report/icon/view/0 30\nwait-pictures 30\n"
                                   "dump banner_tree.txt\npng home.png\n"
                                   "quit\n");
  keepPictures(dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto asked = adRequests(*testbed);
  for (const char* path : {"/deliver/0", "/deliver/1", "/deliver/2"}) {
    EXPECT_FALSE(withPrefix(asked, path).empty()) << path;
  }
  // The launch ad's picture is the one made for this screen (1024*768), not
  // a portrait one squeezed into the landscape ad area.
  EXPECT_FALSE(testbed->wait_received("webapi", "/demo/ads/launch_1024x768.jpg").empty())
      << testbed->read_received("webapi");
  // The ring started at the ad's 3 seconds.
  std::ifstream launchTree(dir.path() / "launch_tree.txt");
  const std::string launch((std::istreambuf_iterator<char>(launchTree)), std::istreambuf_iterator<char>());
  EXPECT_NE(launch.find("#launchAdRing frame=(948,30,46x46) \""), std::string::npos) << launch;
  // ... and counts down.
  const auto ringSeconds = [&](const char* file) {
    std::ifstream in(dir.path() / file);
    const std::string tree((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    return std::regex_search(tree, m, std::regex(R"re(#launchAdRing [^\n]*"(\d+)")re")) ? std::stoi(m[1]) : -1;
  };
  const int ringFirst = ringSeconds("launch_tree.txt");
  const int ringLater = ringSeconds("launch_tree_later.txt");
  EXPECT_GE(ringFirst, 1);
  EXPECT_LE(ringFirst, 3);
  EXPECT_GE(ringLater, 0);
  EXPECT_LT(ringLater, ringFirst);
  // Every second shown of the 3-second launch ad, then its end, once each and in order.
  EXPECT_EQ(withPrefix(asked, "/report/launch/"),
            (std::vector<std::string>{"/report/launch/view/0", "/report/launch/view/1", "/report/launch/view/2",
                                      "/report/launch/view/end"}));
  // The icon reported once it was on screen, in each of the two sessions.
  EXPECT_EQ(withPrefix(asked, "/report/icon/view/0").size(), 2u);
  // The banner: the catalogue's 5 items with the picture ads at positions 1
  // and 3, once each; the second picture ad for position 1 never, nor any
  // video ad (no screen asks the focus-video placement).
  std::ifstream bannerTree(dir.path() / "banner_tree.txt");
  const std::string banner((std::istreambuf_iterator<char>(bannerTree)), std::istreambuf_iterator<char>());
  const std::vector<std::string> merged = {"焦点图广告", "守灯人", "焦点图广告二", "星河夜航",
                                           "演示直播", "萌宠合集", "冬日片单"};
  const int n = static_cast<int>(merged.size());
  const BannerWindow window = bannerWindow(banner);
  ASSERT_EQ(window.pages, n) << banner;
  ASSERT_EQ(window.offset, 799) << "the banner was turning: " << banner;
  const auto at = [&](int i) { return merged[static_cast<std::size_t>((i + n) % n)]; };
  EXPECT_EQ(window.shown, (std::vector<std::string>{at(window.page - 1), at(window.page), at(window.page + 1)}))
      << banner;
  EXPECT_EQ(banner.find("重复焦点图"), std::string::npos);
  EXPECT_EQ(banner.find("频道视频广告"), std::string::npos);
  EXPECT_EQ(banner.find("首页视频广告"), std::string::npos);
  // The first ad is in sight first and reports its view.
  EXPECT_FALSE(withPrefix(asked, "/report/focus_a/view/0").empty());
  EXPECT_TRUE(withPrefix(asked, "/report/focus_dup/").empty());
}

// A tap on the launch ad opens its page over the application (white whole,
// nothing of the page below showing above its bar); closing the page leads
// to the home page. The tap and the shortened showing are reported.
TEST_F(AdsScreensE2E, TappingTheLaunchAdOpensItsPageThenTheHomePage) {
  const ProcessRun run = runScript(dir.path(), *testbed, "launch_tap",
                                   "wait launchAdRing 30\n"
                                   "tap launchAdView\n"
                                   "wait VMAdvtWebViewController 10\n"
                                   "wait 冬日片单 20\n"
                                   "png launch_ad_page.png\n"
                                   "dump launch_ad_page.txt\n"
                                   "tap shutdownbtn\n"
                                   "wait-gone VMAdvtWebViewController 10\n"
                                   "wait 热播推荐 30\n"
                                   "expect-not launchAdRing\n"
                                   "png launch_ad_home.png\n"
                                   // The tap's report has left before the quit.
                                   "wait-log /report/launch/click 30\n"
                                   "quit\n");
  keepPictures(dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto asked = adRequests(*testbed);
  EXPECT_EQ(withPrefix(asked, "/report/launch/click").size(), 1u) << testbed->read_received("adserver");
  EXPECT_EQ(withPrefix(asked, "/report/launch/view/end").size(), 1u);
  std::ifstream tree(dir.path() / "launch_ad_page.txt");
  const std::string dump((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_search(dump, std::regex(R"(#VMAdvtWebViewController frame=\(0,0,1024x768\) bg=#ffffff)")))
      << dump.substr(0, 4000);
  // The page was asked of the web server the ad links to.
  EXPECT_FALSE(testbed->wait_received("webapi", "/demo/pages/winter.html").empty());
}

// The focus-video and feed placements serve pages that ask for them; the
// home page asks neither: the banner holds no video ad, the tiles no feed
// ad, and the ad server never hears of placements 3 and 4.
TEST_F(AdsScreensE2E, TheHomePageAsksNoFocusVideoOrFeedAds) {
  const ProcessRun run = runScript(dir.path(), *testbed, "no_video_feed",
                                   "wait 热播推荐 60\nwait-pictures 30\nexpect-not focusVideoAd\n"
                                   "scroll down\nwait 猫咪的一天 20\nexpect-not 冬日好物推荐\n"
                                   "png home_no_feed.png\nquit\n");
  keepPictures(dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto asked = adRequests(*testbed);
  EXPECT_FALSE(withPrefix(asked, "/deliver/2").empty()) << testbed->read_received("adserver");
  for (const char* path : {"/deliver/3", "/deliver/4", "/sdk/partner/slot/", "/report/focus_video", "/report/feed"})
    EXPECT_TRUE(withPrefix(asked, path).empty()) << path << "\n" << testbed->read_received("adserver");
  EXPECT_EQ(testbed->read_received("webapi").find("/demo/ads/frontpage_video.mp4"), std::string::npos);
}

TEST_F(AdsScreensE2E, IconAdGoesInTheBackgroundAndALateAnswerCreatesNone) {
  // The ad server holds the next two icon answers. The first (at the start)
  // is let go at once and shows the icon; the second, asked at the return
  // to the foreground, only once the application is in the background
  // again: it comes late on any machine.
  testbed->set_fault({"/deliver/1", VM::FaultKind::kHold, 0, "adserver", 2});
  testbed->release_held("adserver", "/deliver/1");
  const std::string script =
      "wait 热播推荐 60\nwait iconAd 30\n"
      "background\nexpect-not iconAd\n"
      "foreground\nbackground\n"
      // The held answer has come and been dropped.
      "wait-log \"icon ad: an answer that came while the application was not active\" 60\n"
      "expect-not iconAd\n"
      "foreground\nwait iconAd 30\n"
      // The home page reloads on the return: its waiting prompt
      // holds every tap until the answer is in.
      "wait-gone promptMask 20\npng icon.png\n"
      // A tap opens the icon's page, which closes back to the home page.
      "tap iconAd\nwait VMAdvtWebViewController 10\nwait 冬日片单 20\n"
      "tap shutdownbtn\nwait-gone VMAdvtWebViewController 10\n"
      // The tap's report is sent on its own; the page can open and close
      // within 10 ms, and a quit before the report left would lose it.
      "wait-log /report/icon/click 30\nquit\n";
  const auto release = [this] { testbed->release_held("adserver", "/deliver/1"); };
  const ProcessRun run = runScript(dir.path(), *testbed, "icon", script,
                                   VM::on_steps(script, {{"background", 2, release}}));
  keepPictures(dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  // Both held answers were asked for in this session.
  EXPECT_GE(withPrefix(adRequests(*testbed), "/deliver/1").size(), 3u) << testbed->read_received("adserver");
  EXPECT_FALSE(
      testbed->wait_received("adserver", "GET /report/icon/click", 1, std::chrono::seconds(60))
          .empty())
      << testbed->read_received("adserver") << "\nthe session:\n"
      << run.output;
}

} // namespace
