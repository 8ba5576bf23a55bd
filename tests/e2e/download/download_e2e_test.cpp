// Downloads as a person makes them: velmorin plays an episode of the demo
// catalogue, the player's download dialog chooses two episodes, the player
// switches to the second episode and is left; the user centre's history names
// that episode, its downloads row lists the media, whose two downloads reach
// 100 % from the media-server stand-ins, and a finished episode plays in the
// local-media screen (its episode list switches to the other one). After a
// restart with both media servers answering 404, the downloaded episode still
// plays (the pictures move), and the other one is deleted: its tile and its
// row are gone. The demo's pre-roll ads play as a person meets them (before
// the first film of a run and every third after it).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = std::string(VM_BINARY_DIR) + "/demo";
using VM::ProcessRun;

Poco::JSON::Object::Ptr read_json(const fs::path& path) {
  std::ifstream in(path);
  return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
}

// Pixels that differ between two pictures in the band where the film is.
int changed_pixels(const fs::path& a_png, const fs::path& b_png) {
  return VM::changed_pixels(a_png, b_png, 0, 200, 1024, 360);
}

class DownloadE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp"))
        << "the demo catalogue is not built (target demo) in " << kDemo;
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    // The service says this version is published: the user centre offers its
    // downloads row (review mode hides it).
    options.config_json =
        R"({"webapi": {"answers": [{"path": "/v5/config/quillmoor", "mode": "top", "payload": {"quillmoor": "0"}}]}})";
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(VM_BINARY_DIR) / "test-output" / "download" / info->name();
    // Several runs at once (hunting a rare fault under load) each keep their
    // own output: VM_E2E_RUN=3 writes to <name>.3.
    if (const char* run = std::getenv("VM_E2E_RUN"); run != nullptr && *run != '\0') m_dir += "." + std::string(run);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }

  // The first media tile of the home page (not the banner's) with two
  // episodes or more, and the names of its first two episodes.
  void find_media() {
    const auto home = read_json(kDemo / "webapi/config/v7/config/homepage.json");
    const auto blocks = home->getArray("blocks");
    for (size_t b = 0; b < blocks->size() && m_tile.empty(); ++b) {
      const auto block = blocks->getObject(static_cast<unsigned>(b));
      const auto contents = block->getArray("contents");
      for (size_t i = 1; i < contents->size(); ++i) {
        const auto item = contents->getObject(static_cast<unsigned>(i));
        if (item->optValue<std::string>("template", "") != "mplay") continue;
        const auto episodes = read_json(kDemo / "webapi/media/v5/media/episode" /
                                        ("id=" + item->getValue<std::string>("id") + ".json"));
        const auto list = episodes->getArray("episodes");
        if (list->size() < 2) continue;
        m_block = block->getValue<std::string>("name");
        m_tile = item->getValue<std::string>("name");
        m_media = episodes->getValue<std::string>("name");
        for (unsigned e = 0; e < 2; ++e) {
          m_episode_ids.push_back(list->getObject(e)->getValue<std::string>("id"));
          m_episode_names.push_back(list->getObject(e)->getValue<std::string>("name"));
        }
        break;
      }
    }
  }

  ProcessRun session(const std::string& script) {
    return VM::run_session(m_dir, *m_testbed, script,
                           VM::SessionOptions()
                               .with_args("--seen-guide --seen-player-guide")
                               .with_diagnostics()
                               .within(std::chrono::seconds(400)));
  }

  fs::path shot(const std::string& name) const { return m_dir / name; }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  fs::path m_dir;
  std::string m_block, m_tile, m_media;
  std::vector<std::string> m_episode_ids, m_episode_names;
};

// The full-screen panel hides itself 5 s after the last touch and a tap on
// the video shows or hides it: taps bring it shown, its 5 s ahead.
const std::string kShowPanel = "tap-until 512 300 backBtn 20\n";
// Every play begins with the demo's pre-roll (an ad, or an answer without
// one); the film's screens are looked at once the ads have given way.
const std::string kAfterPreroll = "wait-log \"pre-roll: over\" 90\n";
// The application's log line when the ads give way.
const char* const kPrerollOver = "pre-roll: over, the film starts";

TEST_F(DownloadE2E, PlayerDownloadsPlayOfflineAndDelete) {
  find_media();
  ASSERT_FALSE(m_tile.empty()) << "no media of two episodes on the home page";
  const std::string& ep1 = m_episode_names[0];
  const std::string& ep2 = m_episode_names[1];

  // The play, the download dialog (the episode that plays is chosen at
  // first), the second episode from the episode list, then off the page.
  const std::string first = "wait \"" + m_block +
                            "\" 60\n"
                            "tap \"" +
                            m_tile +
                            "\"\n" +
                            kAfterPreroll +
                            "wait 播放中 120\n"
                            "tap-until 100 150 zoomInBtn 20\n"
                            "tap zoomInBtn\n" +
                            kShowPanel +
                            "tap downloadBtn\n"
                            "wait downloadPanel 3\n"
                            "wait 开始下载（1） 3\n"
                            "tap dlEpisode:2\n"
                            "wait 开始下载（2） 3\n"
                            "wait-still 5\n"
                            "png dlpanel.png\n"
                            "tap startDownloadBtn\n"
                            "wait-gone downloadPanel 3\n"
                            "tap videoListBtn\n"
                            "wait episodePanel 3\n"
                            "tap episode:2\n"
                            "wait 即将播放 20\n" +
                            kAfterPreroll +
                            "wait 播放中 60\n"
                            // Long enough for a position to keep.
                            "sleep 4\n" +
                            kShowPanel +
                            "tap backBtn\n"
                            "wait zoomInBtn 5\n"
                            "back\n"
                            "wait \"" +
                            m_block +
                            "\" 20\n"
                            // The history names the second episode.
                            "tap tab:PersonCenter\n"
                            "wait 下载管理 20\n"
                            "wait-gone promptMask 20\n"
                            "tap 观看记录\n"
                            "wait VmpHistoryViewController\n"
                            "wait \"" +
                            ep2 +
                            "\" 10\n"
                            "expect-not \"" +
                            ep1 +
                            "\"\n"
                            "png history.png\n"
                            // The downloads row: the media's tile, then 100 %.
                            "tap 下载管理\n"
                            "wait VmpDownloadCollectionTableViewController\n"
                            "wait 共下载2集 20\n"
                            "png collection-progress.png\n"
                            "wait 已下载100% 240\n"
                            "png collection.png\n"
                            "tap \"download:" +
                            m_media +
                            "\"\n"
                            "wait VmpDownloadSerailTableViewController 5\n"
                            "png episodes.png\n"
                            "tap \"download:" +
                            ep1 +
                            "\"\n"
                            "wait VmpLocalMediaViewController 10\n" +
                            kAfterPreroll +
                            "wait-gone 即将播放 30\n"
                            "png local1.png\n"
                            "sleep 3\n"
                            "png local2.png\n" +
                            kShowPanel +
                            "tap videoListBtn\n"
                            "wait localEpisodePanel 3\n"
                            // The list slides in.
                            "wait-still 5\n"
                            "png localepisodes.png\n"
                            "tap localEpisode:2\n"
                            "wait-gone localEpisodePanel 5\n" +
                            kAfterPreroll +
                            "wait-gone 即将播放 30\n" +
                            kShowPanel +
                            "tap backBtn\n"
                            "wait VmpDownloadSerailTableViewController 10\n"
                            "quit\n";
  const ProcessRun r1 = session(first);
  ASSERT_TRUE(VM::session_ok(r1));
  // The pre-roll was asked for, and gave way once for each of the four plays.
  EXPECT_FALSE(m_testbed->wait_received("adserver", "/deliver/5").empty());
  size_t prerolls = 0;
  for (size_t at = r1.output.find(kPrerollOver); at != std::string::npos;
       at = r1.output.find(kPrerollOver, at + 1))
    ++prerolls;
  EXPECT_EQ(prerolls, 4u) << r1.output;
  EXPECT_GT(changed_pixels(shot("local1.png"), shot("local2.png")), 200)
      << "the downloaded film did not move";
  const auto rows = VM::query_app_database_lines(m_dir / "home",
                          "select episodeId, downloadState, hashId from Media order by episodeId");
  ASSERT_EQ(rows.size(), 2u) << r1.output;
  std::vector<fs::path> folders;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].substr(0, rows[i].find('|')), m_episode_ids[i]);
    EXPECT_NE(rows[i].find("|4|"), std::string::npos) << rows[i];
    // The kernel keeps a download in a folder named by its hash.
    folders.push_back(m_dir / "home/Documents/velmorinVideo" /
                      rows[i].substr(rows[i].rfind('|') + 1));
    EXPECT_TRUE(fs::exists(folders.back())) << folders.back();
  }

  // Offline: both media servers answer 404. The first episode plays from
  // its file; the second is deleted from the episode screen.
  for (const char* service : {"media_server", "media_dialect"}) {
    VM::Fault fault;
    fault.service = service;
    fault.prefix = "/";
    fault.kind = VM::FaultKind::kNotFound;
    m_testbed->set_fault(fault);
  }
  const std::string second = "wait \"" + m_block +
                             "\" 60\n"
                             "tap tab:PersonCenter\n"
                             "wait 下载管理 20\n"
                             "wait-gone promptMask 20\n"
                             "tap 下载管理\n"
                             "wait \"download:" +
                             m_media +
                             "\" 10\n"
                             "tap \"download:" +
                             m_media +
                             "\"\n"
                             "wait VmpDownloadSerailTableViewController 5\n"
                             "tap \"download:" +
                             ep1 +
                             "\"\n"
                             "wait VmpLocalMediaViewController 10\n" +
                             kAfterPreroll +
                             "wait-gone 即将播放 30\n"
                             "png offline1.png\n"
                             "sleep 3\n"
                             "png offline2.png\n" +
                             kShowPanel +
                             "tap backBtn\n"
                             "wait VmpDownloadSerailTableViewController 10\n"
                             "tap episodeEditButton\n"
                             "wait \"delete:" +
                             ep2 +
                             "\" 3\n"
                             "tap \"delete:" +
                             ep2 +
                             "\"\n"
                             "wait-gone \"download:" +
                             ep2 +
                             "\" 10\n"
                             "png deleted.png\n"
                             "quit\n";
  const ProcessRun r2 = session(second);
  ASSERT_TRUE(VM::session_ok(r2));
  EXPECT_GT(changed_pixels(shot("offline1.png"), shot("offline2.png")), 200)
      << "the film did not move offline";
  const auto left = VM::query_app_database_lines(m_dir / "home", "select episodeId from Media");
  EXPECT_EQ(left, std::vector<std::string>{m_episode_ids[0]});
  // The first episode's file stays. The second one's folder goes when the
  // kernel carries out the removal, which the session's end may overtake:
  // not checked here.
  EXPECT_TRUE(fs::exists(folders[0])) << folders[0];
}

} // namespace
