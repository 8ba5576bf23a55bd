// The user centre's one-time picture refreshes through real processes: a
// watch-history row and a favourite with stale pictures, the user centre
// opened (its history page loads with it and asks at once; the favourites
// page asks when it is opened),
// the media profile asked for at the demo's web API and its still stored in
// both rows; a second start of the application asks nothing (once per
// installation).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(PlayerHistoryE2E, HistoryAndFavouritePicturesAreRefreshedOnceFromTheWebApi) {
  if (!fs::exists(VM::kDemoDir / "stamp"))
    GTEST_SKIP() << "the demo catalogue is not built (target demo)";
  VM::VmTestbed testbed(VM::demo_testbed_options());
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed));
  VM::VmTempDir dir("player-history-e2e.");
  const fs::path home = dir.path() / "home";
  ASSERT_TRUE(
      VM::session_ok(VM::run_session(dir.path(), testbed, std::string(VM::kPastTheGuide) + "quit\n",
                                     VM::SessionOptions().named("first"))));
  const std::string now = VM::app_database_time(std::time(nullptr));
  ASSERT_EQ(
      VM::exec_app_database(
          home,
          "INSERT INTO VmpPlayerHistory_1_0 (serialID, mediaID, mediaName, mediaModel, "
          "mediaType, poster, still, playPositionTime, playRate, startPlaytime, mediaDuration, "
          "playRateName, serialindex, serialTitle) VALUES ('e1', 'media-1001', '守灯人', "
          "'media', '1', '', 'http://gone/still.jpg', '30', '', '" +
              now +
              "', '120', '', '1', '');"
              "INSERT INTO VMCollectInformation (mid, createTime, updateInfo, mediaName, "
              "mediaType, programType, mediaModel, isNew, isEnd, picture) VALUES ('1001', "
              "'1700000000.0', '', '守灯人', '1', '1', 'mplay', 0, '0', "
              "'http://gone/picture.jpg');"),
      "");
  const std::size_t before = count(testbed.read_received("webapi"), "/v5/media/profile?");
  // The machine's own network: like Wi-Fi when it is not a mobile link.
  const std::string open = "wait tab:PersonCenter 60\n"
                           "tap tab:PersonCenter\n"
                           "wait VmpHistoryViewController 20\n";
  const VM::ProcessRun run =
      VM::run_session(dir.path(), testbed,
                      open + "wait-log \"history: picture refresh asks for 1 records\" 20\n"
                             "wait-log \"history: still of media-1001 refreshed\" 30\n"
                             "wait-still 5\n"
                             "tap 我的收藏\n"
                             "wait VMCollectViewController 20\n"
                             "wait-log \"favourites: still of 1001 refreshed\" 30\n"
                             "quit\n",
                      VM::SessionOptions().named("refresh").with_diagnostics());
  ASSERT_TRUE(VM::session_ok(run));
  const auto still = VM::query_app_database(
      home, "SELECT still FROM VmpPlayerHistory_1_0 WHERE mediaID='media-1001'");
  ASSERT_EQ(still.size(), 1u);
  EXPECT_NE(still[0][0].find("/demo/pic/s_1001.jpg"), std::string::npos) << still[0][0];
  const auto picture =
      VM::query_app_database(home, "SELECT picture FROM VMCollectInformation WHERE mid='1001'");
  ASSERT_EQ(picture.size(), 1u);
  EXPECT_NE(picture[0][0].find("/demo/pic/s_1001.jpg"), std::string::npos) << picture[0][0];
  // One ask each: the history's and the favourites'.
  const std::size_t afterRefresh = count(testbed.read_received("webapi"), "/v5/media/profile?");
  EXPECT_EQ(afterRefresh, before + 2);

  const VM::ProcessRun again = VM::run_session(
      dir.path(), testbed, open + "quit\n", VM::SessionOptions().named("again").with_diagnostics());
  ASSERT_TRUE(VM::session_ok(again));
  EXPECT_EQ(again.output.find("history: picture refresh asks"), std::string::npos) << again.output;
  EXPECT_EQ(count(testbed.read_received("webapi"), "/v5/media/profile?"), afterRefresh);
}

} // namespace
