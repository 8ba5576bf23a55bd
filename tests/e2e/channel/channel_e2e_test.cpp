// The channel pages through real processes: vmtestbed serves the demo
// catalogue, velmorin runs scripted sessions that open every channel of the
// tab bar and of the "更多" pop-up, one page of each template, the album
// lists and the home page's tiles of every kind, and a page that fails and
// is retried. What the pages asked for is read back from the stand-in's
// received/webapi.log; every page's picture is kept in the test output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;
const fs::path kOutput = std::string(VM_BINARY_DIR) + "/tests/channel-e2e";

// Keeps the session's pictures (and, on failure, its failure picture and dump).
void keepPictures(const fs::path& dir, const std::string& prefix) {
  fs::create_directories(kOutput);
  for (const auto& entry : fs::directory_iterator(kOutput)) {
    if (entry.path().filename().string().starts_with(prefix + "-")) fs::remove(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto ext = entry.path().extension();
    if (ext == ".png" || (ext == ".txt" && entry.path().filename().string().starts_with("velmorin-failure"))) {
      fs::copy_file(entry.path(), kOutput / (prefix + "-" + entry.path().filename().string()),
                    fs::copy_options::overwrite_existing);
    }
  }
}

// The web-API request targets of any of `paths`, in order, without the
// parameters every request carries.
std::vector<std::string> requests(const VM::VmTestbed& testbed, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::istringstream in(testbed.read_received("webapi"));
  static const std::regex common("&(cl|si|uc|ve|fudid)=[^&\t ]*|(cl|si|uc|ve|fudid)=[^&\t ]*&");
  for (std::string line; std::getline(in, line);) {
    for (const auto& path : paths) {
      const auto at = line.find("GET " + path + "?");
      if (at == std::string::npos) continue;
      std::string target = line.substr(at + 4);
      target = target.substr(0, target.find_first_of("\t "));
      out.push_back(std::regex_replace(target, common, ""));
      break;
    }
  }
  return out;
}

std::vector<std::string> requests(const VM::VmTestbed& testbed, const std::string& path) {
  return requests(testbed, std::vector<std::string>{path});
}

// Adds an answer switch to the web-API stand-in (its own admin address).
void setWebApiAnswer(const VM::VmTestbed& testbed, const std::string& rule) {
  const std::string line = "curl -s -f -X POST --data-binary '" + rule + "' http://127.0.0.1:" +
                           std::to_string(testbed.port("webapi")) + "/__vmtestbed/answers";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

class ChannelE2E : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
    testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
    // The behaviour log is switched on by the log-upload configuration.
    setWebApiAnswer(*testbed, R"({"path": "/app/config/", "mode": "top", "payload": {"flag": "1"}})");
  }

  std::unique_ptr<VM::VmTestbed> testbed;
  VM::VmTempDir dir{"channel-e2e."};
};

TEST_F(ChannelE2E, EveryChannelOpensItsPageFromTheTabBarAndTheMorePopUp) {
  const VM::ProcessRun run = VM::run_session(dir.path(), *testbed,
                            std::string(VM::kPastTheGuide) +
                                "tap tab:tv\nwait 雾港疑云 20\nwait-pictures 20\npng tv.png\n"
                                "tap tab:movie\nwait 孤岛信号 20\nwait-pictures 20\npng movie.png\n"
                                "tap tab:cartoon\nwait 小狐狸找朋友 20\nwait-pictures 20\npng cartoon.png\n"
                                "tap tab:ugc\nwait 清晨的菜市场 20\nwait-pictures 20\npng ugc.png\n"
                                "tap tab:variety\nwait 厨房大作战 20\nwait-pictures 20\npng variety.png\n"
                                // The live page's spinner holds taps until its list is in.
                                "tap tab:live\nwait VMChannelLiveController 20\nwait 演示直播 20\nwait-gone promptMask 20\npng live.png\n"
                                "tap tab:more\nwait 音乐 10\npng more.png\n"
                                "tap 音乐\nwait channel:music 20\nwait 海边的灯 20\nwait-pictures 20\npng music.png\n"
                                "tap 海边的灯\nwait VMMusicPlayerViewController 20\nexpect 海边的灯\n"
                                "png music_player.png\nback\n"
                                // The hot-apps tab (last on the bar) opens the hot-apps web page.
                                "wait tab:agc 10\ntap tab:agc\nwait channel:web 20\nwait-gone promptMask 20\npng hot_apps.png\n"
                                "tap tab:more\nwait 猜你喜欢 10\ntap 猜你喜欢\nwait 换一批 20\nwait 周末歌会 20\nwait-pictures 20\npng personal.png\n"
                                "tap tab:more\nwait 专题 10\ntap 专题\nwait channel:web 20\npng web_channel.png\n"
                                "quit\n");
  keepPictures(dir.path(), "channels");
  ASSERT_EQ(run.status, 0) << run.output;
  // Each channel page asked for its first page by the channel's identifier.
  const std::vector<std::string> expected = {"/v5/media/recommend?channel=1&pg=1", "/v5/media/recommend?channel=2&pg=1",
                                             "/v5/media/recommend?channel=3&pg=1", "/v5/media/recommend?channel=5&pg=1"};
  EXPECT_EQ(requests(*testbed, "/v5/media/recommend"), expected);
  EXPECT_EQ(requests(*testbed, "/v5/video/subtitle"), std::vector<std::string>{"/v5/video/subtitle?channel=4"});
  EXPECT_EQ(requests(*testbed, "/v5/video/recommend"), std::vector<std::string>{"/v5/video/recommend?channel=4&pg=1"});
  EXPECT_FALSE(testbed->wait_received("webapi", "GET /v5/music/list", 1).empty());
}

// A channel page's navigation bar carries the home bar's items: search and
// history open from it; every channel tile opens a media page that plays.
TEST_F(ChannelE2E, ChannelBarOpensSearchAndHistoryAndEveryKindOfTilePlays) {
  const VM::ProcessRun run = VM::run_session(dir.path(), *testbed,
                            std::string(VM::kPastTheGuide) +
                                "tap tab:tv\nwait 雾港疑云 20\nwait 搜索 10\nexpect 历史\nexpect 收藏\npng tv_bar.png\n"
                                "tap 搜索\nwait VmpSearchViewController 10\npng search.png\ntap back\n"
                                "wait-gone VmpSearchViewController 10\n"
                                "tap 历史\nwait watchHistoryPanel 10\nwait 观看历史 5\npng history.png\n"
                                "tap 20 700\nwait-gone watchHistoryPanel 5\n"
                                // Tiles of the long-video channels and of the short videos play.
                                "tap 雾港疑云\nwait VMViewControllerMedia 20\nwait 播放中 120\n"
                                "expect-not 无法获取数据\npng tv_tile.png\nback\n"
                                "wait tab:cartoon 10\ntap tab:cartoon\nwait 森林音乐会 20\ntap 森林音乐会\nwait VMViewControllerMedia 20\n"
                                "wait 播放中 120\nback\n"
                                "wait tab:ugc 10\ntap tab:ugc\nwait 清晨的菜市场 20\ntap 清晨的菜市场\nwait VMViewControllerMedia 20\n"
                                "wait 播放中 120\npng ugc_tile.png\nback\n"
                                "quit\n");
  keepPictures(dir.path(), "channel-bar");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(requests(*testbed, "/v5/media/profile"),
            (std::vector<std::string>{"/v5/media/profile?id=ch1_01", "/v5/media/profile?id=ch3_02"}));
}

TEST_F(ChannelE2E, LongVideoTemplatePagesPageFilterSwitchPeriodsAndOpenAlbums) {
  const VM::ProcessRun run = VM::run_session(
      dir.path(), *testbed,
      std::string(VM::kPastTheGuide) +
          // Recommended: 40 items at 13 a page, paged in by scrolling.
          "tap tab:tv\nwait 雾港疑云 20\nwait-pictures 20\npng recommend.png\n"
          "scroll down\nscroll down\nscroll down\nscroll down\nscroll down\nwait 盐田往事 20\n"
          "scroll down\nscroll down\nwait 松林谜案 20\nscroll down\nwait 海上明珠 20\nwait-pictures 20\npng recommend_paged.png\n"
          // A tap on the status bar takes the list back to its top.
          "expect-not 雾港疑云\ntap 512 10\nwait 雾港疑云 5\n"
          // All items: the filter panel opens by itself; a region narrows the list.
          "tap 全部\nwait 香港 20\nwait 春江明月 20\npng all_filter.png\n"
          "tap 香港\nwait 破晓时分 20\nexpect-not 青石巷\nwait-pictures 20\npng all_hong_kong.png\n"
          // A touch below the open panel, once it has opened, closes it.
          "expect filteView\nwait-still\ntap 512 700\nwait-gone filteView 5\npng all_closed.png\n"
          // Albums: a section of album tiles; an album opens its list.
          "tap 专辑\nwait 本周热门 20\nwait-pictures 20\npng albums.png\n"
          "tap 剧集专辑\nwait 导语 20\nwait-pictures 20\npng album_list.png\nback\nwait 本周热门 20\n"
          // The chart by period.
          "tap 排行\nwait 今日 20\nwait-pictures 20\npng rank_daily.png\n"
          "tap 本周\nwait 海上明珠 20\nwait-pictures 20\npng rank_weekly.png\n"
          // A tile opens the media page through the channel page.
          "tap 海上明珠\nwait VMViewControllerMedia 20\nexpect media:ch1_40\nback\n"
          "quit\n");
  keepPictures(dir.path(), "long-video");
  ASSERT_EQ(run.status, 0) << run.output;
  // Everything the channel page's tabs asked for, in order: the recommended
  // list's four pages (40 items at 13 a page) once each, the filters by
  // channel code, page 1 with the defaults, then with the choice, the
  // albums, the album's list, the chart by period.
  const auto all = requests(*testbed, {"/v5/media/recommend", "/v5/media/filters", "/v5/media/retrieval",
                                        "/v5/media/album", "/v5/media/topic", "/v5/media/top"});
  EXPECT_EQ(all, (std::vector<std::string>{
                     "/v5/media/recommend?channel=1&pg=1", "/v5/media/recommend?channel=1&pg=2",
                     "/v5/media/recommend?channel=1&pg=3", "/v5/media/recommend?channel=1&pg=4",
                     "/v5/media/filters?channel=tv", "/v5/media/retrieval?area=0&cat=0&channel=1&order=hot&pg=1&year=0",
                     "/v5/media/retrieval?area=2&cat=0&channel=1&order=hot&pg=1&year=0",
                     "/v5/media/album?channel=1&pg=1", "/v5/media/topic?id=a11&pg=1",
                     "/v5/media/top?channel=1&rank=daily", "/v5/media/top?channel=1&rank=weekly"}));
}

TEST_F(ChannelE2E, ShortVideoChannelShowsSubChannelsAndTheFilterListFromMore) {
  const VM::ProcessRun run = VM::run_session(dir.path(), *testbed,
                            std::string(VM::kPastTheGuide) +
                                "tap tab:ugc\nwait 清晨的菜市场 20\nwait 海报推荐 20\nwait-pictures 20\npng recommend.png\n"
                                "tap 排行\nwait 公园里的松鼠 20\nwait-pictures 20\npng top.png\ndump top.txt\n"
                                "tap 专辑\nwait 新鲜短片 20\nwait-pictures 20\npng album.png\n"
                                "tap 专题\nwait 短片专题 20\nwait-pictures 20\npng topics.png\n"
                                "tap 萌宠\nwait 猫咪的一天 20\nwait-pictures 20\npng subchannel.png\n"
                                "tap moreButton\nwait 三步做蛋糕 20\nwait 香港 20\nwait-pictures 20\n"
                                "png filter_list.png\n"
                                "tap 一分钟折纸鹤\nwait VMViewControllerMedia 20\nexpect media:sv02\nback\n"
                                "quit\n");
  keepPictures(dir.path(), "short-video");
  ASSERT_EQ(run.status, 0) << run.output;
  // The chart's first row starts under the 51-point sub-channel bar below
  // the 64-point navigation bar, not behind them.
  std::ifstream dump(dir.path() / "top.txt");
  const std::string tree((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
  EXPECT_NE(tree.find("offset=(0,-115) inset=115,0,0,0"), std::string::npos) << tree;
  // In the order the session used the tabs; the sub-channel page asks by
  // the sub-channel's own identifier, the filter list by channel code, then
  // its first page with the defaults.
  EXPECT_EQ(requests(*testbed, {"/v5/video/subtitle", "/v5/video/recommend", "/v5/video/top", "/v5/video/album",
                                "/v5/video/topics", "/v5/video/subchannel", "/v5/video/filters",
                                "/v5/video/retrieval"}),
            (std::vector<std::string>{"/v5/video/subtitle?channel=4", "/v5/video/recommend?channel=4&pg=1",
                                      "/v5/video/top?channel=4&pg=1", "/v5/video/album?channel=4&pg=1",
                                      "/v5/video/topics?channel=4&pg=1", "/v5/video/subchannel?id=s5&pg=1",
                                      "/v5/video/filters?channel=ugc",
                                      "/v5/video/retrieval?area=0&cat=0&channel=4&order=hot&pg=1&year=0"}));
}

// The ad server's report targets (without query strings), in order.
std::vector<std::string> adReports(const VM::VmTestbed& testbed) {
  std::vector<std::string> out;
  std::istringstream in(testbed.read_received("adserver"));
  static const std::regex target(R"(GET (/(sdk/)?report/[^?\t ]*))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, target)) out.push_back(m[1]);
  }
  return out;
}

std::size_t countOf(const std::vector<std::string>& all, const std::string& item) {
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), item));
}

TEST_F(ChannelE2E, HomeTilesOfEveryKindOpenTheirTargetsAndWriteTheBehaviourLog) {
  // The ad configuration comes with the first start and serves the next;
  // no launch ad, so the home page comes at once.
  const std::string noAds = "curl -s -f -X POST --data-binary '[]' http://127.0.0.1:" +
                            std::to_string(testbed->port("adserver")) + "/__vmtestbed/deliver/0";
  ASSERT_EQ(std::system(noAds.c_str()), 0) << noAds;
  // (The icon ad shows once the configuration, asked again on the return
  // to the foreground, has come.)
  const VM::ProcessRun first =
      VM::run_session(dir.path(), *testbed,
                      std::string(VM::kPastTheGuide) + "background\nforeground\nwait iconAd 30\nquit\n",
                      VM::SessionOptions().named("first"));
  ASSERT_EQ(first.status, 0) << first.output;
  const VM::ProcessRun run = VM::run_session(
      dir.path(), *testbed,
      "wait 热播推荐 60\n"
      // The banner: its ad opens the in-app web page, a catalogue item its media page.
      // The banner turns by itself: an item is tapped when its caption's
      // second line shows it is the current one ("演示广告": one of the two
      // ads, "年度大剧": the catalogue's item at position 2).
      "wait 演示广告 40\ntap 400 200\nwait VMAdvtWebViewController 20\n"
      "wait-gone advtWebLoading 20\npng banner_ad.png\ntap shutdownbtn\nwait-gone VMAdvtWebViewController 20\n"
      "wait 年度大剧 40\ntap 400 200\nwait VMViewControllerMedia 20\nexpect media:1001\nback\n"
      "wait 长河落日\ntap 长河落日\nwait VMViewControllerMedia 20\npng media.png\nback\n"
      "wait 热播推荐 20\nscroll down\nwait 猫咪的一天 20\n"
      "tap 猫咪的一天\nwait VMViewControllerMedia 20\npng video.png\nback\n"
      "wait 猫咪的一天 20\nscroll down\nwait 演示直播 20\n"
      // The live page's spinner holds taps until its programmes are in
      // (one of them is on the air whatever the time of day), and a
      // spinner's clear mask takes taps until it has gone.
      "tap 演示直播\nwait VmpViewControllerLiveMeida 20\nwait 正在直播 20\nwait-gone promptMask 20\npng live.png\n"
      "back\n"
      "wait 冬日片单 20\ntap 冬日片单\nwait VMAdvtWebViewController 20\n"
      "wait-gone advtWebLoading 20\npng web.png\ntap shutdownbtn\n"
      "wait-gone VMAdvtWebViewController 20\n"
      "wait 演示直播 20\ntap 萌宠合集\nwait VMViewControllerMedia 20\npng topic.png\nback\n"
      // The album tile (its second line tells it from the web tile of the same name).
      "wait 演示直播 20\ntap 窝在家里看\nwait 导语 20\nwait 适合冬天的温暖故事。 20\nwait-pictures 20\n"
      "png album.png\nback\n"
      "wait 演示直播 20\n"
      // A block title opens its channel's tab.
      "tap more:直播与专题\nwait VMChannelLiveController 20\nwait 演示直播 20\n"
      "quit\n",
      VM::SessionOptions().named("home"));
  keepPictures(dir.path(), "home");
  ASSERT_EQ(run.status, 0) << run.output;
  // The web tile's page and the banner ad's page load their addresses with
  // the client's marks.
  EXPECT_EQ(requests(*testbed, "/demo/pages/winter.html"),
            std::vector<std::string>(2, "/demo/pages/winter.html?vmcli=iphone&vmver=2.0.9.2"))
      << testbed->read_received("webapi");
  EXPECT_EQ(requests(*testbed, "/v5/media/topic"), std::vector<std::string>{"/v5/media/topic?id=88&pg=1"});
  std::string log;
  for (const auto& entry : fs::directory_iterator(dir.path() / "home/Library/Caches/UBLog")) {
    std::ifstream in(entry.path());
    log += std::string((std::istreambuf_iterator<char>(in)), {});
  }
  for (const char* line : {"首页->焦点图->2", "首页->热播推荐->1002|长河落日", "首页->短视频精选->v301|猫咪的一天",
                           "首页->直播与专题->live1|演示直播", "首页->直播与专题->w1|冬日片单",
                           "首页->直播与专题->t149|萌宠合集", "首页->直播与专题->88|冬日片单", "直播与专题->更多"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // Ads write no behaviour-log line; each reports its click once.
  EXPECT_EQ(log.find("焦点图->1"), std::string::npos) << log;
  EXPECT_EQ(log.find("焦点图->3"), std::string::npos) << log;
  EXPECT_EQ(log.find("冬日好物推荐"), std::string::npos) << log;
  const auto reports = adReports(*testbed);
  EXPECT_EQ(countOf(reports, "/report/focus_a/click") + countOf(reports, "/report/focus_b/click"), 1u)
      << testbed->read_received("adserver");
  // The first ad is the banner's first item: its view is reported.
  EXPECT_GE(countOf(reports, "/report/focus_a/view/0"), 1u);
}

TEST_F(ChannelE2E, AFailedPageShowsTheRetryCoverAndRetryLoadsIt) {
  // The movie channel's first recommended page fails once.
  setWebApiAnswer(*testbed, R"({"path": "/v5/media/recommend", "mode": "raw", "body": "<html>", "times": 1})");
  const VM::ProcessRun run = VM::run_session(dir.path(), *testbed,
                            std::string(VM::kPastTheGuide) +
                                "tap tab:movie\nwait 重试 20\nexpect 无法获取数据请稍后重试\npng failed.png\n"
                                "tap 重试\nwait 孤岛信号 20\nexpect-not 重试\nwait-pictures 20\npng retried.png\n"
                                "quit\n");
  keepPictures(dir.path(), "failure");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(requests(*testbed, "/v5/media/recommend"),
            (std::vector<std::string>{"/v5/media/recommend?channel=2&pg=1", "/v5/media/recommend?channel=2&pg=1"}));
}

TEST_F(ChannelE2E, TwoReturnsWhileTheHomeAnswerIsOnItsWayLeaveNoWaitingMask) {
  // Each return to the foreground reloads the home page under its waiting
  // mask; both reloads are held at the stand-in until the second return,
  // so the second asks while the first is on its way. Both answers arrive
  // and the mask goes, on any machine.
  testbed->set_fault({"/v7/config/homepage", VM::FaultKind::kHold, 0, "webapi", 3});
  testbed->release_held("webapi", "/v7/config/homepage");
  const std::string script = std::string(VM::kPastTheGuide) +
                             "background\nforeground\nbackground\nforeground\n"
                             "wait-gone promptMask 20\ntap tab:movie\nwait 孤岛信号 20\nquit\n";
  const auto release = [this] { testbed->release_held("webapi", "/v7/config/homepage", 2); };
  const VM::ProcessRun run =
      VM::run_session(dir.path(), *testbed, script,
                      VM::SessionOptions().each_line(VM::on_steps(script, {{"foreground", 2, release}})));
  keepPictures(dir.path(), "returns");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(requests(*testbed, "/v7/config/homepage").size(), 3u);
}

} // namespace
