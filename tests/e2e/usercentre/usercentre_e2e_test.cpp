// The user centre as a person reaches it: velmorin runs scripted sessions
// against vmtestbed. Every menu row opens its page (a picture of each); the
// password login answers the stand-in's accounts (a name in the login area,
// the service's messages for a wrong password and an expired token) and
// logging out from the settings empties the login area; the switches and
// the simultaneous-download number survive a restart; history and
// favourites rows written into the application's database are listed,
// grouped and deleted; a favourite made on a media page is listed and
// deleted in edit mode; clearing the picture caches empties their folder;
// feedback thanks after a failed POST as after a good one;
// logging out forgets the session's cookies; guess-you-like opens its
// live, album and web items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "platform/ui/Image.h"

namespace {

namespace fs = std::filesystem;

// A session on a home past the first-run guide.
VM::ProcessRun session(const fs::path& dir, const VM::VmTestbed& testbed, const std::string& script) {
  return VM::run_session(dir, testbed, script,
                         VM::SessionOptions().with_args("--seen-guide").within(std::chrono::seconds(240)));
}

// The dump line of the view named `name`.
std::string dump_line(const std::string& dump, const std::string& name) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.find("#" + name + " ") != std::string::npos || line.find("#" + name + "\n") != std::string::npos ||
        line.ends_with("#" + name))
      return line;
  }
  return {};
}

TEST(UserCentreE2E, MenuPagesLoginsAndSettingsAcrossARestart) {
  // The service says this version is published: all five rows are offered.
  VM::VmTestbedOptions options;
  options.config_json =
      R"({"webapi": {"answers": [{"path": "/v5/config/quillmoor", "mode": "top", "payload": {"quillmoor": "0"}}]}})";
  VM::VmTestbed testbed(options);
  VM::VmTempDir dir("usercentre-e2e.");
  // The update server fails: the about page's check answers "no newer version".
  testbed.set_fault({"/update/check_ios.php", VM::FaultKind::kStatus, 500, "webapi", 0});
  // Each row opens its page; settings leads to the download number, feedback
  // and about; the switches change; then the three password logins.
  const VM::ProcessRun first = session(dir.path(), testbed,
                                   "wait tab:PersonCenter 60\n"
                                   "tap tab:PersonCenter\n"
                                   "wait VmpGuessULikeViewController 20\n"
                                   "wait 点击登录\n"
                                   "wait 无法获取数据请稍后重试 20\n"
                                   "png guess.png\n"
                                   "tap 观看记录\n"
                                   "wait VmpHistoryViewController\n"
                                   "wait 无观看记录\n"
                                   "png history.png\n"
                                   "tap 我的收藏\n"
                                   "wait VMCollectViewController\n"
                                   "wait 暂无收藏影片\n"
                                   "png collect.png\n"
                                   "tap 下载管理\n"
                                   "wait VmpDownloadCollectionTableViewController\n"
                                   "png downloads.png\n"
                                   "tap 基础设置\n"
                                   "wait VMSettingViewController\n"
                                   "wait 允许移动网络下载\n"
                                   "png settings.png\n"
                                   "tap 同时下载任务数\n"
                                   "wait VMDownloadNumViewController\n"
                                   "png downloadnum.png\n"
                                   "tap downloadNum:1\n"
                                   "wait 清除图片缓存\n"
                                   "tap switch:downloadInBackSwitch\n"
                                   "wait switch:downloadIn3GSwitch 10\n"
                                   "tap switch:downloadIn3GSwitch\n"
                                   "wait 打开后将可以在3G/4G网络下进行下载，会耗费流量，确认要打开吗？\n"
                                   "tap 确定\n"
                                   "wait 问题反馈 10\n"
                                   "tap 问题反馈\n"
                                   "wait VMFeedbackViewController\n"
                                   "png feedback.png\n"
                                   "back\n"
                                   "wait 关于 10\n"
                                   "tap 关于\n"
                                   "wait VMAboutViewController\n"
                                   "wait 已是最新版本\n"
                                   "png about.png\n"
                                   "back\n"
                                   "wait 同时下载任务数\n"
                                   "dump settings-before.txt\n"
                                   "tap loginArea\n"
                                   "wait VelmorinLoginViewController\n"
                                   "tap userNameField\n"
                                   "type demo\n"
                                   "tap passWordField\n"
                                   "type wrong-password\n"
                                   "tap loginButton\n"
                                   "wait 用户名或密码错误\n"
                                   "png login-wrong.png\n"
                                   "dump login.txt\n"
                                   "back\n"
                                   "wait loginArea 10\n"
                                   "tap loginArea\n"
                                   "wait userNameField 10\n"
                                   "tap userNameField\n"
                                   "type demo\n"
                                   "tap passWordField\n"
                                   "type demo123\n"
                                   "tap loginButton\n"
                                   "wait 演示用户 20\n"
                                   "expect-not VelmorinLoginViewController\n"
                                   "png account.png\n"
                                   "quit\n");
  ASSERT_TRUE(VM::session_ok(first));
  for (const char* png : {"guess.png", "history.png", "collect.png", "downloads.png", "settings.png",
                          "downloadnum.png", "feedback.png", "about.png", "account.png"})
    EXPECT_TRUE(fs::exists(dir.path() / png)) << png;
  // The password is neither drawn, dumped, logged by the application nor
  // logged by the stand-in; the login went out with the login form's parameters.
  const std::string dumped = VM::read_text(dir.path() / "login.txt");
  EXPECT_EQ(dumped.find("wrong-password"), std::string::npos);
  {
    std::istringstream lines(first.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("script: line", 0) != 0) {
        EXPECT_EQ(line.find("demo123"), std::string::npos) << line;
      }
    }
  }
  const std::string api = testbed.read_received("webapi");
  EXPECT_NE(api.find("GET /v5/user/login?"), std::string::npos) << api;
  EXPECT_NE(api.find("up=***"), std::string::npos) << api;
  EXPECT_NE(api.find("plattype=velmorin"), std::string::npos) << api;
  EXPECT_NE(api.find("code=730594"), std::string::npos) << api;
  EXPECT_EQ(api.find("ZGVtbzEyMw"), std::string::npos) << "Base64 of the password in the log";
  const std::string before = VM::read_text(dir.path() / "settings-before.txt");
  EXPECT_NE(dump_line(before, "switch:downloadInBackSwitch").find(" off"), std::string::npos) << before;
  EXPECT_NE(dump_line(before, "switch:downloadIn3GSwitch").find(" on"), std::string::npos) << before;

  // A restart: the login, the switches and the number are as they were left;
  // logging out from the settings empties the login area. The update server
  // now offers a newer version: the launch check prompts once (later), the
  // about page's check prompts again.
  testbed.clear_faults();
  testbed.set_answers("webapi", R"([{"path": "/update/check_ios.php", "mode": "top", "payload": {"version": "2.1.0",
      "url": "http%3A%2F%2Fapps.store.invalid%2Fvelmorin", "flag": "prompt", "info": "更快的启动"}}])");
  const VM::ProcessRun second = session(dir.path(), testbed,
                                    "wait tab:PersonCenter 60\n"
                                    "wait 立即更新 20\n"
                                    "expect 更快的启动\n"
                                    "tap 以后再说\n"
                                    "wait-gone 立即更新\n"
                                    "tap tab:PersonCenter\n"
                                    "wait 演示用户 20\n"
                                    "wait 无法获取数据请稍后重试 20\n"
                                    "tap 基础设置\n"
                                    "wait 同时下载任务数\n"
                                    "dump settings-after.txt\n"
                                    "tap 关于\n"
                                    "wait VMAboutViewController\n"
                                    "wait 立即更新 20\n"
                                    "png about-upgrade.png\n"
                                    "tap 以后再说\n"
                                    "wait-gone 立即更新\n"
                                    "back\n"
                                    "wait 同时下载任务数\n"
                                    "tap 退出登录\n"
                                    "wait 确定要退出登录吗？\n"
                                    "tap 确定\n"
                                    "wait 点击登录\n"
                                    "expect-not 退出登录\n"
                                    "tap loginArea\n"
                                    "wait VelmorinLoginViewController\n"
                                    "expect demo\n"
                                    "quit\n");
  ASSERT_TRUE(VM::session_ok(second));
  const std::string after = VM::read_text(dir.path() / "settings-after.txt");
  EXPECT_NE(dump_line(after, "switch:downloadInBackSwitch").find(" off"), std::string::npos) << after;
  EXPECT_NE(dump_line(after, "switch:downloadIn3GSwitch").find(" on"), std::string::npos) << after;
  EXPECT_NE(after.find("\"1\""), std::string::npos) << after;
}

// The ad server's log lines from line `from` on that ask for a delivery.
std::vector<std::string> deliveries(const VM::VmTestbed& testbed, size_t from) {
  std::vector<std::string> out;
  std::istringstream in(testbed.read_received("adserver"));
  size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (n >= from && line.find("GET /deliver/") != std::string::npos) out.push_back(line);
  }
  return out;
}

size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The service left a session cookie in the cookie jar; the requests that
// send cookies (the demo's ad deliveries: the icon ad's on each return to
// the front, the launch ad's at a start) carry it while the user is logged
// in, and none carries it once the user has logged out, at the next start.
TEST(UserCentreE2E, LoggingOutForgetsTheSessionCookies) {
  if (!fs::exists(VM::kDemoDir / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  VM::VmTestbed testbed(VM::demo_testbed_options());
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed)); // asked for, answered with no ad
  VM::VmTempDir dir("usercentre-e2e.");
  const fs::path jar = dir.path() / "home" / "Documents" / "VmpCookie.txt";
  fs::create_directories(jar.parent_path());
  {
    std::ofstream out(jar);
    out << "# Netscape HTTP Cookie File\n\n127.0.0.1\tFALSE\t/\tFALSE\t0\tvmsession\tdemo-10001\n";
  }
  const auto options = [](const char* name) { return VM::SessionOptions().named(name).with_args("--seen-guide"); };
  auto child = VM::start_session(dir.path(), testbed,
                                 "wait tab:PersonCenter 60\n"
                                 "tap tab:PersonCenter\n"
                                 "wait 点击登录 20\n" +
                                     std::string(VM::kDemoLogin) +
                                     "background\n"
                                     "foreground\n"
                                     "wait 不会出现的文字 600\n",
                                 options("login"));
  const auto carried = testbed.wait_received("adserver", "vmsession=demo-10001", 1, std::chrono::seconds(60));
  child->stop();
  ASSERT_FALSE(carried.empty()) << "no request sent the jar's cookie\n"
                                << testbed.read_received("adserver") << VM::read_text(dir.path() / "login.out");
  EXPECT_TRUE(VM::failed_steps(VM::read_text(dir.path() / "login.out")).empty());

  const VM::ProcessRun logout = session(dir.path(), testbed,
                                        "wait tab:PersonCenter 60\n"
                                        "tap tab:PersonCenter\n"
                                        "wait 演示用户 20\n"
                                        "tap 基础设置\n"
                                        "wait 退出登录\n"
                                        "tap 退出登录\n"
                                        "wait 确定要退出登录吗？\n"
                                        "tap 确定\n"
                                        "wait 点击登录\n"
                                        "quit\n");
  ASSERT_TRUE(VM::session_ok(logout));
  EXPECT_EQ(VM::read_text(jar).find("vmsession"), std::string::npos) << "the jar still holds the session cookie";

  const size_t from = line_count(testbed.read_received("adserver"));
  const size_t asked = deliveries(testbed, 0).size();
  child = VM::start_session(dir.path(), testbed,
                            "wait tab:PersonCenter 60\n"
                            "background\n"
                            "foreground\n"
                            "wait 不会出现的文字 600\n",
                            options("again"));
  testbed.wait_received("adserver", "GET /deliver/", static_cast<int>(asked) + 1, std::chrono::seconds(60));
  child->stop();
  const auto after = deliveries(testbed, from);
  ASSERT_FALSE(after.empty()) << testbed.read_received("adserver");
  for (const auto& line : after) EXPECT_EQ(line.find("vmsession"), std::string::npos) << line;
}

// Guess-you-like of the demo catalogue (published: the row is offered):
// its live item opens the live programme page, its album the album list,
// its web item the in-app web page.
TEST(UserCentreE2E, GuessYouLikeOpensLiveAlbumAndWebItems) {
  if (!fs::exists(VM::kDemoDir / "stamp")) GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  VM::VmTestbedOptions options = VM::demo_testbed_options();
  options.review_mode = false;
  VM::VmTestbed testbed(options);
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed));
  VM::VmTempDir dir("usercentre-e2e.");
  // One session an item: open the user centre, tap the item, see its page.
  struct Case {
    const char* item;
    const char* page;
  };
  for (const Case c : {Case{"演示直播", "VmpViewControllerLiveMeida"}, Case{"冬日片单", "VMMediaSpecialDetailListController"},
                       Case{"冬日活动页", "VMAdvtWebViewController"}}) {
    SCOPED_TRACE(c.page);
    const VM::ProcessRun run = session(dir.path(), testbed,
                                       std::string("wait tab:PersonCenter 60\n"
                                                   "tap tab:PersonCenter\n"
                                                   "wait VmpGuessULikeViewController 20\n"
                                                   "wait ") + c.item + " 20\n"
                                       "tap " + c.item + "\n"
                                       "wait " + c.page + " 20\n"
                                       "quit\n");
    EXPECT_TRUE(VM::session_ok(run));
  }
}

TEST(UserCentreE2E, HistoryFavouritesCacheAndFeedback) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("usercentre-e2e.");
  ASSERT_TRUE(VM::session_ok(session(dir.path(), testbed, "wait tab:PersonCenter 60\nquit\n")));
  const fs::path home = dir.path() / "home";
  const std::string now = VM::app_database_time(std::time(nullptr));
  EXPECT_EQ(VM::exec_app_database(home,
           "INSERT INTO VmpPlayerHistory_1_0 (serialID, mediaID, mediaName, mediaModel, mediaType, poster, still, "
           "playPositionTime, playRate, startPlaytime, mediaDuration, playRateName, serialindex, serialTitle) VALUES "
           "('e1', 'media-9001', '长河落日', 'media', '1', '', '', '30', '', '" + now + "', '120', '', '12', '归途'),"
           "('e2', 'video-9002', '猫咪的一天', 'video', '2', '', '', '-1', '', '" + now + "', '60', '', '', ''),"
           "('e3', 'media-9003', '守灯人', 'media', '1', '', '', '15', '', '2020-01-02 10:00:00', '0', '', '', '');"
           "INSERT INTO VMCollectInformation (mid, createTime, updateInfo, mediaName, mediaType, programType, "
           "mediaModel, isNew, isEnd, picture) VALUES "
           "('9101', '1700000000.0', '全集', '山海经', '1', '1', 'mplay', 0, '1', '');"),
            "");
  // A picture cache of 2 MiB, as the picture loader keeps it.
  const fs::path images = dir.path() / "home" / "Library" / "Caches" / "images";
  fs::create_directories(images);
  std::ofstream(images / "0123456789abcdef") << std::string(2 << 20, 'p');
  // The first feedback POST fails with 500, the second goes through.
  testbed.set_fault({"/v5/user/feedback", VM::FaultKind::kStatus, 500, "webapi", 1});

  // In review mode (the fixtures' status) the menu has three rows.
  const VM::ProcessRun run = session(dir.path(), testbed,
                                 "wait tab:PersonCenter 60\n"
                                 "tap tab:PersonCenter\n"
                                 "wait VmpHistoryViewController 20\n"
                                 "expect-not 猜你喜欢\n"
                                 "expect-not 下载管理\n"
                                 "tap loginArea\n"
                                 "wait VelmorinLoginViewController\n"
                                 "tap userNameField\n"
                                 "type expired\n"
                                 "tap passWordField\n"
                                 "type expired123\n"
                                 "tap loginButton\n"
                                 "wait 登录已过期，请重新登录\n"
                                 "back\n"
                                 "wait 观看记录 10\n"
                                 "tap 观看记录\n"
                                 "wait 今天 20\n"
                                 "wait 更早\n"
                                 "expect \"长河落日 12 归途\"\n"
                                 "expect 已观看25%\n"
                                 "expect 已观看完\n"
                                 "expect 已观看0%\n"
                                 "png history-seeded.png\n"
                                 "tap historyEditButton\n"
                                 "wait 全部删除\n"
                                 "tap \"delete:长河落日 12 归途\"\n"
                                 "expect-not \"长河落日 12 归途\"\n"
                                 "expect 猫咪的一天\n"
                                 "wait 全部删除 10\n"
                                 "tap 全部删除\n"
                                 "wait 您确定要清空观看记录吗？\n"
                                 "tap 清空\n"
                                 "wait 无观看记录\n"
                                 "tap 我的收藏\n"
                                 "wait 山海经 20\n"
                                 "expect \"  全集\"\n"
                                 "tap collectEditButton\n"
                                 "wait delete:山海经 10\n"
                                 "tap delete:山海经\n"
                                 "wait 暂无收藏影片\n"
                                 "tap 基础设置\n"
                                 "wait 2MB 20\n"
                                 "tap 清除图片缓存\n"
                                 "wait 0MB 20\n"
                                 "tap 问题反馈\n"
                                 "wait VMFeedbackViewController\n"
                                 "tap submitBtn\n"
                                 "wait 需要填写问题描述\n"
                                 // Each prompt gone before the next is asked for: a
                                 // prompt queued behind one on screen shows only for
                                 // the time between the two requests.
                                 "wait-gone 需要填写问题描述\n"
                                 "tap problemDescriptionTextView\n"
                                 "type 画面卡顿\n"
                                 "tap contactWayTextField\n"
                                 "type 12ab\n"
                                 "tap submitBtn\n"
                                 "wait 请您填写正确的联系方式\n"
                                 "wait-gone 请您填写正确的联系方式\n"
                                 "back\n"
                                 "wait 问题反馈 10\n"
                                 "tap 问题反馈\n"
                                 "wait VMFeedbackViewController\n"
                                 "tap problemDescriptionTextView\n"
                                 "type 播放时画面卡顿\n"
                                 "tap contactWayTextField\n"
                                 "type 13812345678\n"
                                 "tap submitBtn\n"
                                 // The failed POST ends as a good one would.
                                 "wait thanksView 20\n"
                                 "expect-not submitBtn\n"
                                 "back\n"
                                 "wait 问题反馈 10\n"
                                 "tap 问题反馈\n"
                                 "wait VMFeedbackViewController\n"
                                 "tap problemDescriptionTextView\n"
                                 "type 播放时画面卡顿\n"
                                 "tap contactWayTextField\n"
                                 "type 13812345678\n"
                                 "tap submitBtn\n"
                                 "wait thanksView 20\n"
                                 "png feedback-thanks.png\n"
                                 "quit\n");
  ASSERT_TRUE(VM::session_ok(run));
  // Clearing emptied the picture loader's folder.
  EXPECT_FALSE(fs::exists(images / "0123456789abcdef"));
  EXPECT_TRUE(fs::is_empty(images));
  // The first POST met the 500 (the faults log holds it), the second reached
  // the service with the seven keys; nothing was sent for the empty
  // description or the bad contact.
  EXPECT_NE(testbed.read_received("faults").find("POST /v5/user/feedback"), std::string::npos);
  const std::string api = testbed.read_received("webapi");
  std::size_t posts = 0;
  for (std::size_t at = api.find("POST /v5/user/feedback"); at != std::string::npos;
       at = api.find("POST /v5/user/feedback", at + 1)) {
    ++posts;
    const std::string line = api.substr(at, api.find('\n', at) - at);
    for (const char* key : {"uid=", "token=", "question=", "contact=13812345678", "fudid=", "ua=", "sve="})
      EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
  }
  EXPECT_EQ(posts, 1u) << api;
}

// The access code typed as feedback: the form's debug-file sender sends the
// kernel's log by FTP into the report server's "user_report" (the FTP
// stand-in logs it stored, whole), and the form posts the code as feedback too.
TEST(UserCentreE2E, TheAccessCodeSendsTheKernelLogToTheReportServer) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("usercentre-e2e.");
  const fs::path log = dir.path() / "home" / "Documents" / "VelmorinService.log";
  fs::create_directories(log.parent_path());
  const std::string lines = "901|kernel started|1700000000\n902|task added|1700000001\n";
  std::ofstream(log) << lines;
  const VM::ProcessRun run = session(dir.path(), testbed,
                                     "wait tab:PersonCenter 60\n"
                                     "tap tab:PersonCenter\n"
                                     "wait 基础设置 20\n"
                                     "tap 基础设置\n"
                                     "wait 问题反馈\n"
                                     "tap 问题反馈\n"
                                     "wait VMFeedbackViewController\n"
                                     "tap problemDescriptionTextView\n"
                                     "type 8056508\n"
                                     "tap submitBtn\n"
                                     "wait thanksView 20\n"
                                     "wait-gone 发送调试信息中，请稍候... 20\n"
                                     "expect-not 发送失败\n"
                                     "quit\n");
  ASSERT_TRUE(VM::session_ok(run));
  const auto stored = testbed.wait_received("ftp", "\tstored\tuser_report/", 1, std::chrono::seconds(30));
  ASSERT_EQ(stored.size(), 1u) << testbed.read_received("ftp");
  static const std::regex line(R"re(\tstored\tuser_report/[0-9]+_VelmorinService\.log\t([0-9]+))re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(stored[0], m, line)) << stored[0];
  EXPECT_EQ(std::stoul(m[1].str()), lines.size());
  EXPECT_NE(testbed.read_received("webapi").find("question=8056508"), std::string::npos);
}

} // namespace

namespace {

// A favourite made on a media page: the centre bar's button stores the media
// (its id, the "mplay" model); the favourites page lists it and, after a
// restart, its edit mode deletes it.
TEST(UserCentreE2E, FavouriteFromTheMediaPageThenDeletedInEditMode) {
  VM::VmTestbed testbed(VM::demo_testbed_options());
  const fs::path dir = VM::fresh_output_dir("usercentre", "favourite");
  const fs::path home = dir / "home";
  // The demo's first home media.
  const std::string media = "守灯人";
  const VM::ProcessRun first = session(dir, testbed,
                                       "wait 热播推荐 60\n"
                                       "tap 97 520\n"
                                       "wait episode:3 30\n"
                                       "wait mediaFavBtn 10\n"
                                       "tap mediaFavBtn\n"
                                       "wait 收藏成功 5\n"
                                       "wait mediaFavedBtn 5\n"
                                       "png favoured.png\n"
                                       "back\n"
                                       "wait tab:PersonCenter 20\n"
                                       "tap tab:PersonCenter\n"
                                       "wait 我的收藏 20\n"
                                       "wait-gone promptMask 20\n"
                                       "tap 我的收藏\n"
                                       "wait VMCollectViewController 10\n"
                                       "wait " + media + " 10\n"
                                       "wait-pictures 20\n"
                                       "png favourites.png\n"
                                       "quit\n");
  ASSERT_TRUE(VM::session_ok(first));
  EXPECT_EQ(VM::query_app_database_lines(home, "SELECT mid, mediaName, mediaModel FROM VMCollectInformation"),
            (std::vector<std::string>{"1001|" + media + "|mplay"}));

  const VM::ProcessRun second = session(dir, testbed,
                                        "wait tab:PersonCenter 60\n"
                                        "tap tab:PersonCenter\n"
                                        "wait 我的收藏 20\n"
                                        "wait-gone promptMask 20\n"
                                        "tap 我的收藏\n"
                                        "wait " + media + " 10\n"
                                        "tap collectEditButton\n"
                                        "wait delete:" + media + " 10\n"
                                        "tap delete:" + media + "\n"
                                        "wait 暂无收藏影片 10\n"
                                        "png favourites-empty.png\n"
                                        "quit\n");
  ASSERT_TRUE(VM::session_ok(second));
  EXPECT_TRUE(VM::query_app_database_lines(home, "SELECT mid FROM VMCollectInformation").empty());
}

// Pictures of the pages as a person sees them: the title bars' back buttons
// are arrows (not grey squares), the login and submit buttons are their
// rounded pictures with nothing orange at their corners, and the bookings'
// empty picture ends above its two lines.
TEST(UserCentreE2E, BackArrowsButtonsAndEmptyStatesAreDrawnWhole) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("usercentre-look-e2e.");
  const VM::ProcessRun run = session(dir.path(), testbed,
                                     "wait tab:PersonCenter 60\n"
                                     "tap tab:PersonCenter\n"
                                     "wait 点击登录 10\n"
                                     "tap 点击登录\n"
                                     "wait loginButton 20\n"
                                     "wait-still\n"
                                     "png login.png\n"
                                     "tap back\n"
                                     "wait-gone loginButton\n"
                                     "tap 基础设置\n"
                                     "wait 问题反馈 10\n"
                                     "tap 问题反馈\n"
                                     "wait submitBtn 20\n"
                                     "wait-still\n"
                                     "png feedback.png\n"
                                     "tap tab:live\n"
                                     "wait liveRecommendTable 20\n"
                                     "wait-gone promptMask 20\n"
                                     "tap 预约\n"
                                     "wait 暂无预约节目 20\n"
                                     "dump bookings.txt\n"
                                     "quit\n");
  ASSERT_TRUE(VM::session_ok(run)) << run.output;
  const auto login = platform::ui::Image::load((dir.path() / "login.png").string());
  const auto feedback = platform::ui::Image::load((dir.path() / "feedback.png").string());
  ASSERT_TRUE(login && feedback);
  const auto orange = [](platform::ui::Rgba8 c) { return c.r > 230 && c.g > 90 && c.g < 130 && c.b < 30; };
  // The back button (0, 20.5, 80, 46): the old picture was a grey square.
  int grey = 0;
  for (int y = 21; y < 66; ++y)
    for (int x = 0; x < 80; ++x) {
      const auto c = login->pixel(x, y);
      grey += std::abs(c.r - 158) < 12 && std::abs(c.g - 163) < 12 && std::abs(c.b - 171) < 12 ? 1 : 0;
    }
  EXPECT_LT(grey, 40) << "the back button is a grey block";
  // The login button (297, 240, 400, 46): its corners show the page.
  EXPECT_FALSE(orange(login->pixel(298, 241)));
  EXPECT_FALSE(orange(login->pixel(695, 284)));
  // The submit button: (0, 280, 440, 48) in the form at (166, 23) of the
  // scroller under the 67-point title bar of the pane at x 252.
  EXPECT_FALSE(orange(feedback->pixel(419, 371)));
  EXPECT_FALSE(orange(feedback->pixel(856, 416)));
  const std::string bookings = VM::read_text(dir.path() / "bookings.txt");
  const auto at = bookings.find("#liveOrderNoData");
  ASSERT_NE(at, std::string::npos);
  std::smatch picture;
  const std::string after = bookings.substr(at);
  ASSERT_TRUE(std::regex_search(after, picture, std::regex(R"(ImageView frame=\([0-9.]+,0,[0-9.]+x([0-9.]+)\))")));
  EXPECT_LE(std::stod(picture[1]), 112) << "the empty picture runs under 暂无预约节目";

  // A fresh home: the first-run guide's last page shows no light text at the
  // foot of its enter button (385, 633, 240, 64), whose round corners and
  // edges let the page number drawn there peek out.
  VM::VmTempDir fresh("usercentre-guide-e2e.");
  const VM::ProcessRun guide = VM::run_session(fresh.path(), testbed,
                                               "wait guidePages 60\n"
                                               "swipe 900 384 100 384\n"
                                               "swipe 900 384 100 384\n"
                                               "expect closeBtn\n"
                                               "wait-still\n"
                                               "png guide.png\n"
                                               "quit\n",
                                               VM::SessionOptions().within(std::chrono::seconds(240)));
  ASSERT_TRUE(VM::session_ok(guide)) << guide.output;
  const auto last = platform::ui::Image::load((fresh.path() / "guide.png").string());
  ASSERT_TRUE(last);
  int light = 0;
  for (int y = 688; y < 712; ++y) // the button's bottom rows and the page under it
    for (int x = 470; x < 555; ++x) {
      const auto c = last->pixel(x, y);
      light += c.r > 180 && c.g > 180 && c.b > 180 ? 1 : 0;
    }
  EXPECT_EQ(light, 0) << "text shows under the enter button";
}

} // namespace
