// The related dialog of the full-screen player as a person uses it: the
// demo's first home media plays on its page; in full screen the bar's
// "推荐" button slides in the related media, two a row; a tap on the first
// one opens that media's page, which asks for its profile and plays it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;
// The second of the demo's first home media's related media (testbed/demo:
// the media that follows it in the catalogue first, then the media page's
// long media, then those after).
const std::string kRelatedName = "灯塔十二夜";
const std::string kRelatedId = "5001";

// The full-screen panel hides itself 5 s after the last touch, except while
// one of its side panels is open, and a tap on the video, taken 0.3 s later
// as a single tap, shows or hides it. Taps on the video bring it shown with
// its 5 s ahead whichever way it stood (a tap and a wait for the panel to
// go or come looked before the tap had landed). The small player's panel
// the same way.
const std::string kShowPanel = "tap-until 512 300 recommendBtn 20\n";
const std::string kShowSmallPanel = "tap-until 100 150 zoomInBtn 20\n";

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(PlayerRelatedE2E, RelatedDialogOpensARelatedMedia) {
  ASSERT_TRUE(fs::exists(kDemo / "stamp"))
      << "the demo catalogue is not built (target demo) in " << kDemo;
  // The second related media: the first row's right-hand place.
  const std::string relates = VM::read_text(kDemo / "webapi/media/v5/media/relate/id=1001.json");
  const auto first = relates.find("\"name\"");
  ASSERT_NE(first, std::string::npos) << relates;
  ASSERT_EQ(relates.find("\"name\"", first + 1), relates.find("\"name\": \"" + kRelatedName + "\""))
      << "the demo's related list changed order\n"
      << relates;
  VM::VmTestbed testbed(VM::demo_testbed_options());
  // No ads: the pre-roll would hold the panel hidden.
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed));
  const fs::path dir = VM::fresh_output_dir("player_related", "related");
  // The related panel lies at the right edge, 337 points wide, under the bar
  // (66 points): its first row's right-hand media is at about (925, 180).
  const VM::ProcessRun r = VM::run_session(dir, testbed,
                                           "wait 热播推荐 60\n"
                                           "tap 97 520\n"
                                           "wait episode:3 30\n"
                                           "wait 播放中 120\n" +
                                               kShowSmallPanel + "tap zoomInBtn\n" + kShowPanel +
                                               "tap recommendBtn\n"
                                               "wait relatedPanel 3\n"
                                               "wait \"" +
                                               kRelatedName +
                                               "\" 5\n"
                                               "wait-pictures 10\n"
                                               "png related.png\n"
                                               "dump related.txt\n" +
                                               // The panel may have hidden by now (and
                                               // closed the related panel) or not: it
                                               // is opened again, the pictures now at
                                               // hand, for the tap.
                                               kShowPanel +
                                               "tap recommendBtn\n"
                                               "wait \"" +
                                               kRelatedName +
                                               "\" 5\n"
                                               // The panel slides in.
                                               "wait-still 5\n"
                                               "tap 925 180\n"
                                               "wait-gone relatedPanel 10\n"
                                               "wait media:" +
                                               kRelatedId +
                                               " 20\n"
                                               "wait 播放中 120\n"
                                               "png opened.png\n"
                                               "quit\n",
                                           VM::SessionOptions()
                                               .with_args("--seen-guide --seen-player-guide")
                                               .within(std::chrono::seconds(300)));
  ASSERT_TRUE(VM::session_ok(r));
  // Four related media, two a row: two rows in the panel.
  const std::string dump = VM::read_text(dir / "related.txt");
  const auto panel = dump.find("#relatedPanel");
  ASSERT_NE(panel, std::string::npos) << dump;
  const std::string inPanel = dump.substr(panel, dump.find("#backBtn", panel) - panel);
  EXPECT_EQ(count_of(inPanel, "VMCellRelate "), 2) << inPanel;
  EXPECT_EQ(count_of(inPanel, "VMMediaRelate "), 4) << inPanel;
  EXPECT_NE(inPanel.find("\"" + kRelatedName + "\""), std::string::npos);
  // The related media's page asked for its profile and played its first episode.
  const std::string webapi = testbed.read_received("webapi");
  EXPECT_NE(webapi.find("/v5/media/profile?"), std::string::npos) << webapi;
  EXPECT_NE(webapi.find("id=" + kRelatedId), std::string::npos) << webapi;
  EXPECT_NE(webapi.find("id=" + kRelatedId + "01"), std::string::npos)
      << "its first episode's play\n"
      << webapi;
}

// A one-episode film played to its end: its page plays its first related
// title, which leads on to another (the demo's related lists start with the
// title that follows), not back to the film that ended, so the page does not
// swap back and forth between two titles.
TEST(PlayerRelatedE2E, AFilmsEndPlaysTheTitleThatFollowsIt) {
  ASSERT_TRUE(fs::exists(kDemo / "stamp"))
      << "the demo catalogue is not built (target demo) in " << kDemo;
  const std::string film = "2001", next = "2002";
  auto first_related = [](const std::string& id) {
    const std::string relates =
        VM::read_text(kDemo / ("webapi/media/v5/media/relate/id=" + id + ".json"));
    const auto at = relates.find("\"id\": \"", relates.find("\"medias\""));
    return at == std::string::npos ? std::string()
                                   : relates.substr(at + 7, relates.find('"', at + 7) - at - 7);
  };
  ASSERT_EQ(first_related(film), next);
  const std::string after = first_related(next);
  EXPECT_FALSE(after.empty() || after == film) << "the title after " << next << " is " << after;
  VM::VmTestbed testbed(VM::demo_testbed_options());
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed));
  const fs::path dir = VM::fresh_output_dir("player_related", "film_end");
  // Full screen, a drag across the picture seeks two minutes on: the film's
  // end, which its page answers with the title that follows.
  const VM::ProcessRun r = VM::run_session(dir, testbed,
                                           "wait 远山的回声 60\n"
                                           "tap 远山的回声\n"
                                           "wait media:2001 30\n"
                                           "wait 播放中 120\n" +
                                               kShowSmallPanel + "tap zoomInBtn\n" + kShowPanel +
                                               "swipe 20 400 1000 400\n"
                                               "wait media:2002 120\n"
                                               "wait 播放中 120\n"
                                               "png next.png\n"
                                               "quit\n",
                                           VM::SessionOptions()
                                               .with_args("--seen-guide --seen-player-guide")
                                               .within(std::chrono::seconds(300)));
  ASSERT_TRUE(VM::session_ok(r));
  const std::string webapi = testbed.read_received("webapi");
  EXPECT_NE(webapi.find("id=" + next + "01"), std::string::npos)
      << "the next title's episode played\n"
      << webapi;
}

} // namespace
