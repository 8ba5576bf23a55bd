// Search, live TV, music and the QR scanner through velmorin's scripted
// sessions against vmtestbed and the demo catalogue.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;

using VM::ProcessRun;
using VM::run_in;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The state button of the first programme `days` from today in the demo's
// guide (programme ids carry the day in the service's zone, UTC+8).
std::string firstProgramme(int days) {
  const std::time_t at = std::time(nullptr) + 8 * 3600 + days * 86400;
  std::tm tm{};
  ::gmtime_r(&at, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return std::string("programState:p") + buf + "_0";
}

class SearchLiveE2E : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "stamp"))
      GTEST_SKIP() << "the demo catalogue is not built (target demo)";
    m_testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
  }

  void TearDown() override {
    // A failed case (or any, with VM_KEEP_E2E set) leaves its pictures,
    // dumps and home behind to look at.
    if (HasFailure() || std::getenv("VM_KEEP_E2E")) {
      m_dir.keep();
      std::printf("kept %s\n", m_dir.path().c_str());
    }
  }

  // Runs `script` in velmorin with the test's home; the session must pass.
  // `onLine`: each line of its output as it comes.
  ProcessRun session(const std::string& name, const std::string& script,
                     VM::LineHandler onLine = {}) {
    ProcessRun run = VM::run_session(m_dir.path(), *m_testbed, script,
                                     VM::SessionOptions()
                                         .named(name)
                                         .with_diagnostics()
                                         .within(std::chrono::seconds(240))
                                         .each_line(std::move(onLine)));
    EXPECT_EQ(run.status, 0) << name << "\n" << run.output;
    std::ofstream(m_dir.path() / (name + ".out")) << run.output;
    return run;
  }
  // The search keywords ("q") of the web API's requests of `path`, in order.
  std::vector<std::string> asked(const std::string& path) const {
    std::vector<std::string> out;
    std::istringstream in(m_testbed->read_received("webapi"));
    static const std::regex q(R"re([?&]q=([^&\t ]*))re");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("GET " + path + "?");
      if (at == std::string::npos) continue;
      std::smatch m;
      const std::string target = line.substr(at);
      out.push_back(std::regex_search(target, m, q) ? unescape(m[1].str()) : std::string("-"));
    }
    return out;
  }
  void expectPicture(const std::string& name) {
    const auto picture = platform::ui::Image::load((m_dir.path() / name).string());
    ASSERT_TRUE(picture) << name;
    EXPECT_EQ(picture->width(), 1024);
    EXPECT_EQ(picture->height(), 768);
  }

  // The demo's live channel's hash (its segments' folder on the media servers).
  static std::string liveHash() {
    const std::string catalogue = read(kDemo / "catalogue.json");
    static const std::regex hash(R"re("live"\s*:\s*\{[^}]*"hash"\s*:\s*"([0-9a-fA-F]{40})")re");
    std::smatch m;
    return std::regex_search(catalogue, m, hash) ? m[1].str() : std::string();
  }
  // The movie's place on the programme page (the player at the top left),
  // from a session's picture.
  std::optional<platform::ui::Image> movieOf(const std::string& name) const {
    const auto picture = platform::ui::Image::load((m_dir.path() / name).string());
    if (!picture) return std::nullopt;
    return picture->cropped(platform::ui::Rect{0, kMovieTop, 710, kMovieHeight});
  }
  // Distinct colours of a picture: a film's picture has many, a flat view one.
  static std::size_t colours(const platform::ui::Image& picture) {
    std::set<std::uint32_t> seen;
    for (int y = 0; y < picture.height(); y += 2)
      for (int x = 0; x < picture.width(); x += 2) {
        const auto p = picture.pixel(x, y);
        seen.insert(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
      }
    return seen.size();
  }
  // Points inside the live channel page's two sort segments, clear of their
  // titles: in the middle of the navigation bar (20 to 64).
  static constexpr int kSegmentMiddle = 42;
  static constexpr double kRecommendSegmentX = 436;
  static constexpr double kOrderSegmentX = 524;
  static constexpr double kMovieTop = 64;
  static constexpr double kMovieHeight = 348;

  std::unique_ptr<VM::VmTestbed> m_testbed;
  VM::VmTempDir m_dir{"search-e2e."};
};

TEST_F(SearchLiveE2E, TypingSearchesAndALateAnswerOfAnEarlierKeywordIsNotShown) {
  session("first", std::string(VM::kPastTheGuide) + "tap 搜索\n"
                                                    "wait 热门搜索 20\n"
                                                    "wait 守灯人 20\n"
                                                    "png search_start.png\n"
                                                    "tap searchField\n"
                                                    "type \"abc \"\n"
                                                    "wait 小熊的四季 20\n"
                                                    "png search_tips.png\n"
                                                    "return\n"
                                                    "wait 导演：林远 20\n"
                                                    "wait-pictures 20\n"
                                                    "png search_media.png\n"
                                                    "tap segment:video\n"
                                                    "wait 柴犬跳水 20\n"
                                                    "wait-pictures 20\n"
                                                    "png search_video.png\n"
                                                    "quit\n");
  // One suggestion request a key (they run side by side, so the log's order may differ).
  const auto tips = asked("/v5/search/suggestions");
  const std::set<std::string> typed(tips.begin(), tips.end());
  EXPECT_EQ(typed, (std::set<std::string>{"a", "ab", "abc", "abc "}))
      << m_testbed->read_received("webapi");
  EXPECT_EQ(asked("/v5/search/media"), std::vector<std::string>{"abc"});
  EXPECT_EQ(asked("/v5/search/video"), std::vector<std::string>{"abc"});
  for (const char* png :
       {"search_start.png", "search_tips.png", "search_media.png", "search_video.png"})
    expectPicture(png);

  // A second opening: the history starts with "abc " (as typed). The
  // stand-in holds the first keyword's long-video answer until the second
  // keyword's long videos show, so that it comes in late whatever the
  // machine's pace, and is dropped. The second keyword's short-video answer
  // (asked at the tap on its tab) comes 3.5 s late, the prompt shown.
  m_testbed->set_fault({"/v5/search/media", VM::FaultKind::kHold, 0, "webapi", 1});
  m_testbed->set_fault({"/v5/search/video", VM::FaultKind::kDelay, 3500, "webapi", 1});
  const std::string second =
      "wait 热播推荐 60\n"
      "tap 搜索\n"
      "wait 搜索历史 20\n"
      "dump history.txt\n"
      "tap searchField\n"
      "type 长河落日\n"
      "return\n"
      // The search bar comes with the first search.
      "wait segment:video 10\n"
      "tap searchField\n"
      "wait searchClear 5\n"
      "tap searchClear\n"
      "type 守灯人\n"
      "return\n"
      "wait 导演：林远 20\n"
      // The first keyword's answer came in after the second's and went unused.
      "wait-log search: a late media reply for \"长河落日\" dropped 60\n"
      "tap segment:video\n"
      "wait 暂无相关影片 20\n"
      "tap segment:media\n"
      "expect 导演：林远\n"
      "expect-not 导演：陈凯\n"
      "png search_late.png\n"
      "quit\n";
  const auto releaseFirst = [this] { m_testbed->release_held("webapi", "/v5/search/media"); };
  session("second", second, VM::on_steps(second, {{"wait 导演：林远 20", 1, releaseFirst}}));
  // The history panel's first row: its left half's label is the newest record.
  const std::string history = read(m_dir.path() / "history.txt");
  const auto row = history.find("VmpSearchTipHistoryLabel");
  ASSERT_NE(row, std::string::npos) << history;
  std::istringstream lines(history.substr(row));
  std::string first;
  static const std::regex label(R"re(^\s*Label [^"]*"([^"]*)")re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, label)) {
      first = m[1].str();
      break;
    }
  }
  EXPECT_EQ(first, "abc ") << history;
  // Each keyword asked once (the log lists them as answered: the late one last).
  const auto searched = asked("/v5/search/media");
  EXPECT_EQ(std::multiset<std::string>(searched.begin(), searched.end()),
            (std::multiset<std::string>{"abc", "长河落日", "守灯人"}))
      << m_testbed->read_received("webapi");
  EXPECT_NE(m_testbed->read_received("faults").find("/v5/search/media"), std::string::npos);
}

// The box after ×: the suggestions and their page-wide shade go and stay
// gone, typing searches again, and the back button answers, also while
// suggestions are shown.
TEST_F(SearchLiveE2E, TheBoxAndBackWorkAfterClearing) {
  const ProcessRun run =
      session("clear", std::string(VM::kPastTheGuide) + "tap 搜索\n"
                                                        "wait 热门搜索 20\n"
                                                        "tap searchField\n"
                                                        "type abc\n"
                                                        "wait searchTips 20\n"
                                                        "tap searchClear\n"
                                                        "wait-gone searchTips 10\n"
                                                        "expect-not searchShade\n"
                                                        "tap searchField\n"
                                                        "type 守灯人\n"
                                                        "return\n"
                                                        "wait 导演：林远 20\n"
                                                        "tap searchField\n"
                                                        "wait searchClear 5\n"
                                                        "tap searchClear\n"
                                                        "type abc\n"
                                                        "wait searchTips 20\n"
                                                        "png search_clear_tips.png\n"
                                                        "tap back\n"
                                                        "wait-gone VmpSearchViewController 10\n"
                                                        "quit\n");
  EXPECT_TRUE(VM::failed_steps(run.output).empty()) << run.output;
  expectPicture("search_clear_tips.png");
  // The emptied box is asked for too, with an empty "q" (its empty answer
  // leaves the list and the shade hidden).
  const auto tips = asked("/v5/search/suggestions");
  EXPECT_NE(std::find(tips.begin(), tips.end(), std::string()), tips.end())
      << m_testbed->read_received("webapi");
}

TEST_F(SearchLiveE2E, LiveChannelGuideBookingsAndTheirLimit) {
  const ProcessRun run = session("book", std::string(VM::kPastTheGuide) +
                                             "tap tab:live\n"
                                             "wait 推荐 20\n"
                                             "wait 演示直播 20\n"
                                             "tap 演示直播\n"
                                             "wait 五天后 30\n"
                                             // A week of days: yesterday to five days on.
                                             "expect day:6\n"
                                             "expect-not day:7\n"
                                             "wait 正在直播 20\n"
                                             "png live_page.png\n"
                                             "tap day:2\n"
                                             "wait " +
                                             firstProgramme(1) +
                                             " 20\n"
                                             "tap " +
                                             firstProgramme(1) +
                                             "\n"
                                             "wait 已预约 10\n"
                                             "png live_booked.png\n"
                                             "back\n"
                                             "wait 推荐 20\n"
                                             "tap sortSegment:1\n"
                                             "wait 夜间剧场 20\n"
                                             "expect 未开播\n"
                                             "png live_bookings.png\n"
                                             // Back to the recommend tab: it loads again.
                                             "tap sortSegment:0\n"
                                             "wait-gone promptMask 20\n"
                                             "wait 演示直播 20\n"
                                             "png live_recommend_again.png\n"
                                             "quit\n");
  // The booking scheduled its reminder.
  EXPECT_NE(run.output.find("scheduled for"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("您预约的节目夜间剧场即将开始"), std::string::npos) << run.output;
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/v5/live/epgdate").empty());
  EXPECT_FALSE(m_testbed->wait_received("webapi", "datecode=").empty());
  for (const char* png : {"live_page.png", "live_booked.png", "live_bookings.png"})
    expectPicture(png);
  // The recommend tab asked for its list each time it came into view.
  const std::string asked = m_testbed->read_received("webapi");
  std::size_t recommendLists = 0;
  for (std::size_t at = asked.find("GET /v5/live/list?"); at != std::string::npos;
       at = asked.find("GET /v5/live/list?", at + 1)) {
    if (asked.substr(at, asked.find('\n', at) - at).find("use_focus=1") != std::string::npos)
      ++recommendLists;
  }
  EXPECT_GE(recommendLists, 2u) << asked;
  // The sort segments: the chosen one on the pressed picture, the other on
  // the bar's own light colour.
  const auto segmentAt = [&](const std::string& png, double x) {
    const auto picture = platform::ui::Image::load((m_dir.path() / png).string());
    return picture ? picture->pixel(static_cast<int>(x), kSegmentMiddle) : platform::ui::Rgba8{};
  };
  const auto pressed = [](platform::ui::Rgba8 p) { return p.r < 160 || p.g < 160 || p.b < 160; };
  EXPECT_TRUE(pressed(segmentAt("live_bookings.png", kOrderSegmentX)));
  EXPECT_FALSE(pressed(segmentAt("live_bookings.png", kRecommendSegmentX)));
  EXPECT_TRUE(pressed(segmentAt("live_recommend_again.png", kRecommendSegmentX)));
  EXPECT_FALSE(pressed(segmentAt("live_recommend_again.png", kOrderSegmentX)));

  // 44 more bookings of programmes to come make 45: one more is refused.
  std::string database;
  for (const auto& e : fs::recursive_directory_iterator(m_dir.path() / "home")) {
    if (!e.is_regular_file()) continue;
    const auto probe = run_in(m_dir.path(), "sqlite3 '" + e.path().string() +
                                                "' 'select count(*) from VMLiveOrder'");
    if (probe.status == 0 && probe.output.find("1") == 0) database = e.path().string();
  }
  ASSERT_FALSE(database.empty()) << "no database with the booking";
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  std::string sql = "BEGIN;";
  for (int i = 0; i < 44; ++i) {
    const long long start = now + 3 * 86400 + i * 60;
    sql += "INSERT INTO "
           "VMLiveOrder(programid,liveid,livename,timestamp,endtimestamp,time,name,status) VALUES("
           "'seed" +
           std::to_string(i) + "','live1','演示直播','" + std::to_string(start) + "','" +
           std::to_string(start + 3600) + "','08:00','seed','4');";
  }
  sql += "COMMIT;";
  ASSERT_EQ(run_in(m_dir.path(), "sqlite3 '" + database + "' \"" + sql + "\"").status, 0);
  session("limit", "wait 热播推荐 60\n"
                   "tap tab:live\n"
                   "wait 演示直播 20\n"
                   "tap 演示直播\n"
                   "wait 五天后 30\n"
                   // The guide's loading mask holds taps until today's list is in.
                   "wait 正在直播 20\n"
                   "tap day:3\n"
                   "wait " +
                       firstProgramme(2) +
                       " 20\n"
                       "tap " +
                       firstProgramme(2) +
                       "\n"
                       "wait 您的预约已经达到上限 10\n"
                       "png live_limit.png\n"
                       "expect-not 已预约\n"
                       "quit\n");
}

// The live channel page: its carousel's web item opens the ad web page
// (the item of another template is not shown); then the channel plays
// through the kernel's live road: the kernel fetches the channel's segments
// from its media server and the picture on the programme page moves on.
TEST_F(SearchLiveE2E, TheLiveChannelPlaysThroughTheKernelAndItsPictureMoves) {
  const std::string hash = liveHash();
  ASSERT_FALSE(hash.empty());
  const ProcessRun run =
      session("play", std::string(VM::kPastTheGuide) +
                          "tap tab:live\n"
                          "wait 冬日直播活动 20\n"
                          "wait-gone promptMask 20\n"
                          // The carousel opens only its middle item: the web item,
                          // second, is brought there before the carousel turns by itself.
                          "swipe 760 200 260 200\n"
                          "tap 512 200\n"
                          "wait VMAdvtWebViewController 20\n"
                          "wait-gone advtWebLoading 20\n"
                          "png live_web_item.png\n"
                          "tap shutdownbtn\n"
                          "wait-gone VMAdvtWebViewController 20\n"
                          "expect-not 不显示的条目\n"
                          "png live_channel.png\n"
                          "tap 演示直播\n"
                          "wait VmpViewControllerLiveMeida 20\n"
                          // The channel plays in the player screen after its pre-roll.
                          "wait playerMovie 150\n"
                          "wait-gone 正在缓冲 60\n"
                          // Each picture is taken once the film has moved since the last.
                          "wait-changed playerMovie 30\n"
                          "png live_frame1.png\n"
                          "wait-changed playerMovie 30\n"
                          "png live_frame2.png\n"
                          "wait-changed playerMovie 30\n"
                          "png live_frame3.png\n"
                          "quit\n");
  EXPECT_FALSE(m_testbed->wait_received("webapi", "GET /demo/pages/winter.html?from=live").empty())
      << m_testbed->read_received("webapi");
  // The player opened the kernel's task; the kernel, not the player, read
  // the channel's segments from the media server.
  EXPECT_NE(run.output.find("play: kernel task added"), std::string::npos) << run.output;
  const std::string media = m_testbed->read_received("media");
  EXPECT_NE(media.find("/livestream/" + hash + "/ch_"), std::string::npos) << media.substr(0, 2000);
  const auto f1 = movieOf("live_frame1.png"), f2 = movieOf("live_frame2.png"),
             f3 = movieOf("live_frame3.png");
  ASSERT_TRUE(f1 && f2 && f3);
  // Pictures of the film (its test picture, not a flat colour), each a new one.
  for (const auto* f : {&*f1, &*f2, &*f3})
    EXPECT_GT(colours(*f), 20u);
  EXPECT_NE(*f1, *f2);
  EXPECT_NE(*f2, *f3);
  for (const char* png : {"live_channel.png", "live_web_item.png"})
    expectPicture(png);
}

TEST_F(SearchLiveE2E, MusicPlaysNextPreviousAndARemoteNext) {
  session("music", std::string(VM::kPastTheGuide) +
                       "tap 更多\n"
                       "wait moreItem:music 10\n"
                       "tap moreItem:music\n"
                       // The music channel's page lists the songs; a song opens the player.
                       "wait 海边的灯 30\n"
                       "wait-pictures 20\n"
                       "tap 海边的灯\n"
                       "wait VMMusicPlayerViewController 20\n"
                       "wait 00:02 20\n"
                       "png music_playing.png\n"
                       "tap musicNext\n"
                       "wait 星河夜曲 10\n"
                       "wait 00:01 20\n"
                       "remote next\n"
                       "wait 夜航船歌 10\n"
                       "wait 00:01 20\n"
                       "tap musicPrevious\n"
                       "wait 星河夜曲 10\n"
                       "png music_previous.png\n"
                       "quit\n");
  // The third song is played through its play list.
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/v5/music/playlist?id=m3").empty());
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/demo/music/m3.mp3").empty());
  // The cover of the song moved to is kept in the cache under its file name,
  // the very picture the catalogue serves; the first song's, played without
  // a move, is not.
  const fs::path covers = m_dir.path() / "home/Library/Caches/musicImage";
  const std::string served = read(kDemo / "files/pic/p_m2.jpg");
  ASSERT_FALSE(served.empty());
  EXPECT_TRUE(read(covers / "p_m2.jpg") == served)
      << "the cached cover differs from the served picture";
  EXPECT_FALSE(fs::exists(covers / "p_m1.jpg"));
  for (const char* png : {"music_playing.png", "music_previous.png"})
    expectPicture(png);
}

// A code of another site is answered with an alert and scanning goes on
// after its button; the service's share code then opens its media.
TEST_F(SearchLiveE2E, AForeignCodeIsRefusedAndAShareCodeOpensItsMediaAtItsEpisode) {
  const std::string code = "http://m.velmorin.invalid/play?mid=1001&pos=2";
  const auto made = run_in(
      m_dir.path(), "qrencode -s 8 -m 4 -o share.png '" + code +
                        "' && "
                        "qrencode -s 8 -m 4 -o other.png 'http://elsewhere.invalid/play?mid=1001'");
  ASSERT_EQ(made.status, 0) << "qrencode (scripts/setup installs it): " << made.output;
  const ProcessRun run =
      session("scan", std::string(VM::kPastTheGuide) + "camera other.png\n"
                                                       "open velmorin://scan\n"
                                                       "wait 扫一扫 20\n"
                                                       "wait 请扫描Velmorin网提供的二维码 20\n"
                                                       "png scan_foreign.png\n"
                                                       "camera share.png\n"
                                                       "wait 确定 10\n"
                                                       "tap 确定\n"
                                                       "wait media:1001 20\n"
                                                       "wait 播放中 60\n"
                                                       "png scan_media.png\n"
                                                       "quit\n");
  // Each code read with the network up sounds the read sound.
  EXPECT_NE(run.output.find("sound: system sound 1052"), std::string::npos) << run.output;
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/v5/media/episode?").empty());
  // The play starts at the code's episode.
  EXPECT_FALSE(m_testbed->wait_received("webapi", "&id=100102&").empty())
      << m_testbed->read_received("webapi");
  for (const char* png : {"scan_foreign.png", "scan_media.png"})
    expectPicture(png);
  // The viewfinder (218 points square, 82 from the top) shows what the camera
  // sees: the code's black and white modules, not a dark preview.
  const auto scanned = platform::ui::Image::load((m_dir.path() / "scan_foreign.png").string());
  ASSERT_TRUE(scanned);
  int light = 0, dark = 0;
  for (int y = 82; y < 82 + 218; y += 3)
    for (int x = 403; x < 403 + 218; x += 3) {
      const auto p = scanned->pixel(x, y);
      const int level = (p.r + p.g + p.b) / 3;
      light += level > 120;
      dark += level < 40;
    }
  EXPECT_GT(light, 500) << "the viewfinder shows no light part of the code";
  EXPECT_GT(dark, 500) << "the viewfinder shows no dark part of the code";
}

} // namespace
