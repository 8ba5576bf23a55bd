// Downloads as a person chooses them on the media page: the page's download
// button opens the download choice, the first two episodes are chosen at
// "高清" and confirmed; the user centre's downloads row lists the media with
// both episodes, whose downloads reach 100 % from the media-server
// stand-in. After a restart with the media servers answering 404, one of
// them plays from its file in the local-media screen (its film moves) to
// its end, and the screen's back button leaves it.
// With the settings' simultaneous-download number at 1, three episodes
// chosen together download one at a time. A download still running when the
// application quits goes on by itself at the next start; after it, a crash
// and a login, every file and folder of the home is the user's alone.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kDemo = std::string(VM_BINARY_DIR) + "/demo";
// The demo's first home media (testbed/demo/catalogue.py) and its first two episodes.
const std::string kMedia = "守灯人";
const std::vector<std::string> kEpisodeIds = {"100101", "100102"};
const std::vector<std::string> kEpisodes = {"风暴之夜", "旧航海日志"};

// The full-screen panel hides itself 5 s after the last touch and a tap on
// the video shows or hides it: taps bring it shown, its 5 s ahead.
const std::string kShowPanel = "tap-until 512 300 backBtn 20\n";

// From the home page to the media page of its first media, then its
// download choice, where the episode that plays comes chosen.
const std::string kOpenDownloadChoice = "wait 热播推荐 60\n"
                                        "tap 97 520\n"
                                        "wait episode:3 30\n"
                                        "wait mediaDownloadBtn 10\n"
                                        "tap mediaDownloadBtn\n"
                                        "wait 请选择要下载的剧集 10\n"
                                        "wait 确定(1) 10\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The files and folders under `home` that another local account may open.
std::vector<std::string> open_to_others(const fs::path& home) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec || fs::is_symlink(status)) continue;
    if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.permissions()));
      found.push_back(std::string(mode) + " " + fs::relative(it->path(), home).string());
    }
  }
  return found;
}

// Pixels that differ between two pictures in the band where the film is.
int changed_pixels(const fs::path& a_png, const fs::path& b_png) {
  return VM::changed_pixels(a_png, b_png, 0, 200, 1024, 360);
}

class MediaDownloadE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp")) << "the demo catalogue is not built (target demo) in " << kDemo;
    ASSERT_NE(read_file(kDemo / "webapi/media/v5/media/episode/id=1001.json").find(kEpisodes[1]), std::string::npos)
        << "the demo's first media is not the one this test chooses from";
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    // The service says this version is published (not under review): the
    // page and the user centre offer downloads.
    options.config_json =
        R"({"webapi": {"answers": [{"path": "/v5/config/quillmoor", "mode": "top", "payload": {"quillmoor": "0"}}]}})";
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    // No ads: a pre-roll ending while the choice is open would close it.
    ASSERT_EQ(VM::run_in(fs::temp_directory_path(), "curl -sf -X DELETE http://127.0.0.1:" +
                                                        std::to_string(m_testbed->port("adserver")) +
                                                        "/__vmtestbed/deliver")
                  .status,
              0);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(VM_BINARY_DIR) / "test-output" / "media_download" / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }

  VM::ProcessRun session(const std::string& name, const std::string& script) {
    return VM::run_session(m_dir, *m_testbed, script,
                           VM::SessionOptions()
                               .named(name)
                               .with_args("--seen-guide --seen-player-guide")
                               .within(std::chrono::seconds(360)));
  }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  fs::path m_dir;
};

// The session's script and the line of its last step (a wait that is never
// met, which keeps the page open while the test watches the downloads).
struct KeptOpen {
  std::string script;
  int last_line = 0;
};

KeptOpen kept_open(const std::string& steps) {
  KeptOpen k{steps + "wait 不会出现的文字 600\n", 0};
  for (const char c : k.script) k.last_line += c == '\n';
  return k;
}

TEST_F(MediaDownloadE2E, ChosenOnTheMediaPageFinishedOnTheDownloadScreensPlayedOffline) {
  const VM::ProcessRun first = session("choose",
                                       kOpenDownloadChoice +
                                       "tap clarity:hd\n"
                                       "wait episode:2 10\n"
                                       "tap episode:2\n"
                                       "wait 确定(2) 5\n"
                                       "png choice.png\n"
                                       "tap downloadConfirm\n"
                                       "wait 下载任务添加成功！ 10\n"
                                       "back\n"
                                       "wait tab:PersonCenter 20\n"
                                       "tap tab:PersonCenter\n"
                                       "wait 下载管理 20\n"
                                       "wait-gone promptMask 20\n"
                                       "tap 下载管理\n"
                                       "wait VmpDownloadCollectionTableViewController 10\n"
                                       "wait \"download:" + kMedia + "\" 10\n"
                                       "wait 共下载2集 20\n"
                                       "wait 已下载100% 240\n"
                                       "png collection.png\n"
                                       "tap \"download:" + kMedia + "\"\n"
                                       "wait VmpDownloadSerailTableViewController 5\n"
                                       "wait \"download:" + kEpisodes[0] + "\" 5\n"
                                       "wait \"download:" + kEpisodes[1] + "\" 5\n"
                                       "png episodes.png\n"
                                       "dump episodes.txt\n"
                                       "quit\n");
  ASSERT_TRUE(VM::session_ok(first));
  // Both episodes at the chosen clarity, finished (state 4).
  const auto rows = VM::query_app_database_lines(m_dir / "home", "SELECT episodeId, clarityCode, downloadState FROM Media ORDER BY episodeId");
  ASSERT_EQ(rows, (std::vector<std::string>{kEpisodeIds[0] + "|hd|4", kEpisodeIds[1] + "|hd|4"})) << first.output;
  EXPECT_EQ(count_of(read_file(m_dir / "episodes.txt"), "已下载100%"), 2) << "each episode's row says 100 %";
  EXPECT_FALSE(m_testbed->read_received("media").empty()) << "the films came from the media-server stand-in";

  // Offline: both media servers answer 404; the last episode downloaded plays from
  // its file (at the end of the first, the second would follow).
  for (const char* service : {"media_server", "media_dialect"}) {
    VM::Fault fault;
    fault.service = service;
    fault.prefix = "/";
    fault.kind = VM::FaultKind::kNotFound;
    m_testbed->set_fault(fault);
  }
  const VM::ProcessRun second = session("offline",
                                        "wait tab:PersonCenter 60\n"
                                        "tap tab:PersonCenter\n"
                                        "wait 下载管理 20\n"
                                        "wait-gone promptMask 20\n"
                                        "tap 下载管理\n"
                                        "wait \"download:" + kMedia + "\" 10\n"
                                        "tap \"download:" + kMedia + "\"\n"
                                        "wait VmpDownloadSerailTableViewController 5\n"
                                        "tap \"download:" + kEpisodes[1] + "\"\n"
                                        "wait VmpLocalMediaViewController 10\n"
                                        "wait-gone 即将播放 30\n"
                                        "png offline1.png\n" +
                                        kShowPanel +
                                        "png offline2.png\n"
                                        // A drag across the picture seeks two minutes
                                        // on: the film ends. The bar shows play, not
                                        // pause, and its back button leaves the screen.
                                        "swipe 20 400 1000 400\n"
                                        "wait 视频已播放完，点击重新播放 60\n" +
                                        kShowPanel +
                                        "png ended.png\n"
                                        "expect playBtn\n"
                                        "expect-not pauseBtn\n"
                                        "tap backBtn\n"
                                        "wait VmpDownloadSerailTableViewController 10\n"
                                        "quit\n");
  ASSERT_TRUE(VM::session_ok(second));
  EXPECT_GT(changed_pixels(m_dir / "offline1.png", m_dir / "offline2.png"), 200) << "the film did not move offline";
}

// The settings' number of simultaneous downloads set to 1, then all three
// episodes chosen on the media page: the download manager runs one while
// the others wait, and all three still reach the end.
TEST_F(MediaDownloadE2E, OneDownloadAtATimeWhenTheSettingsSayOne) {
  const KeptOpen session = kept_open(std::string("wait tab:PersonCenter 60\n"
                                     "tap tab:PersonCenter\n"
                                     "wait 基础设置 20\n"
                                     "wait-gone promptMask 20\n"
                                     "tap 基础设置\n"
                                     "wait 同时下载任务数 10\n"
                                     "tap 同时下载任务数\n"
                                     "wait VMDownloadNumViewController 10\n"
                                     "png downloadnum.png\n"
                                     "tap downloadNum:1\n"
                                     "wait-gone VMDownloadNumViewController 10\n"
                                     "tap tab:homePage\n") +
                                     kOpenDownloadChoice +
                                     // Both clarities of the media are offered.
                                     "expect clarity:tv\n"
                                     "expect clarity:hd\n"
                                     "tap clarity:hd\n"
                                     "wait episode:2 10\n"
                                     "tap episode:2\n"
                                     "wait episode:3 10\n"
                                     "tap episode:3\n"
                                     "wait 确定(3) 5\n"
                                     "tap downloadConfirm\n"
                                     "wait 下载任务添加成功！ 10\n");
  auto child = VM::start_session(
      m_dir, *m_testbed, session.script,
      VM::SessionOptions().named("one").with_args("--seen-guide --seen-player-guide"));
  // The Media table's states while the downloads run: 1 downloading, 3 waiting, 4 finished.
  int most_running = 0;
  bool seen_waiting_behind_one = false;
  std::vector<std::vector<std::string>> rows;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    rows = VM::query_app_database(m_dir / "home", "SELECT episodeId, downloadState FROM Media ORDER BY episodeId");
    int running = 0, waiting = 0, finished = 0;
    for (const auto& row : rows) {
      running += row[1] == "1";
      waiting += row[1] == "3";
      finished += row[1] == "4";
    }
    most_running = std::max(most_running, running);
    seen_waiting_behind_one = seen_waiting_behind_one || (running == 1 && waiting >= 1);
    if (rows.size() == 3 && finished == 3) break;
    if (child->poll_exit()) break;
  }
  child->stop();
  const std::string output = read_file(m_dir / "one.out");
  for (const int line : VM::failed_steps(output)) EXPECT_EQ(line, session.last_line) << output;
  ASSERT_EQ(rows.size(), 3u) << output;
  for (const auto& row : rows) EXPECT_EQ(row[1], "4") << row[0] << " did not finish";
  EXPECT_EQ(most_running, 1) << "more than one download ran at once";
  EXPECT_TRUE(seen_waiting_behind_one) << "no episode was seen waiting behind a running one";
}

// A download still running when the application quits goes on by itself at
// the next start, with the network up and unchanged: no screen is opened
// until it has finished, and the download screen then says 100 %.
TEST_F(MediaDownloadE2E, ARunningDownloadGoesOnAfterARestart) {
  // The media servers are silent: the chosen episode is added to the kernel
  // and runs, but no byte of it arrives before the application quits.
  for (const char* service : {"media_server", "media_dialect"}) {
    VM::Fault fault;
    fault.service = service;
    fault.prefix = "/";
    fault.kind = VM::FaultKind::kSilence;
    m_testbed->set_fault(fault);
  }
  const KeptOpen first = kept_open(kOpenDownloadChoice + "tap downloadConfirm\n"
                                                         "wait 下载任务添加成功！ 10\n");
  auto child = VM::start_session(m_dir, *m_testbed, first.script,
                                 VM::SessionOptions().named("left").with_args("--seen-guide --seen-player-guide"));
  // Running (1) and added to the kernel (addState 1).
  std::vector<std::string> rows;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    rows = VM::query_app_database_lines(m_dir / "home", "SELECT episodeId, downloadState, addState FROM Media");
    if (rows == std::vector<std::string>{kEpisodeIds[0] + "|1|1"} || child->poll_exit()) break;
  }
  child->stop(); // the application quits as on SIGTERM
  const std::string output = read_file(m_dir / "left.out");
  for (const int line : VM::failed_steps(output)) EXPECT_EQ(line, first.last_line) << output;
  ASSERT_EQ(rows, std::vector<std::string>{kEpisodeIds[0] + "|1|1"}) << output;

  // The next start: the film arrives without a tap, then the screen shows it.
  m_testbed->clear_faults();
  const KeptOpen second = kept_open("wait 热播推荐 60\n");
  child = VM::start_session(m_dir, *m_testbed, second.script,
                            VM::SessionOptions().named("again").with_args("--seen-guide --seen-player-guide"));
  const auto until = std::chrono::steady_clock::now() + 240s;
  for (; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    rows = VM::query_app_database_lines(m_dir / "home", "SELECT episodeId, downloadState FROM Media");
    if (rows == std::vector<std::string>{kEpisodeIds[0] + "|4"} || child->poll_exit()) break;
  }
  // It crashes: the crash reporter writes its report on the way down.
  ::kill(child->pid(), SIGSEGV);
  std::optional<int> crashed;
  for (const auto bound = std::chrono::steady_clock::now() + 60s;
       !(crashed = child->poll_exit()) && std::chrono::steady_clock::now() < bound;)
    std::this_thread::sleep_for(50ms);
  child->stop();
  const std::string again = read_file(m_dir / "again.out");
  for (const int line : VM::failed_steps(again)) EXPECT_EQ(line, second.last_line) << again;
  ASSERT_EQ(rows, std::vector<std::string>{kEpisodeIds[0] + "|4"}) << "the download did not go on by itself\n"
                                                                    << again;
  EXPECT_EQ(crashed, 128 + SIGSEGV) << again;
  // The next start, with a login.
  const VM::ProcessRun shown = session("shown", "wait tab:PersonCenter 60\n"
                                                "tap tab:PersonCenter\n"
                                                "wait 下载管理 20\n"
                                                "wait-gone promptMask 20\n" +
                                                std::string(VM::kDemoLogin) +
                                                "tap 下载管理\n"
                                                "wait \"download:" + kMedia + "\" 10\n"
                                                "wait 已下载100% 10\n"
                                                "quit\n");
  EXPECT_TRUE(VM::session_ok(shown)) << shown.output;
  // The cookies of the login, the film, the database, the crash report and
  // the kernel's files: none is open to another local account.
  EXPECT_EQ(open_to_others(m_dir / "home"), std::vector<std::string>{});
}

} // namespace
