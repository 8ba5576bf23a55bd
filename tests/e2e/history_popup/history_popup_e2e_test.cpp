// The pop-up watch history as a person reaches it: with three plays in the
// history (two today, one long ago), the home page's "历史" button opens the
// pop-up under itself; the records are grouped "今天" and "更早" with how far
// each was watched; a row opens its media page, and after going back the
// pop-up is still there; edit mode deletes a row; the backdrop closes it.
// The bar's 收藏 and 下载 open the user centre on their rows.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

VM::ProcessRun session(const fs::path& dir, const VM::VmTestbed& testbed, const std::string& script,
                       const std::string& name) {
  return VM::run_session(
      dir, testbed, script,
      VM::SessionOptions().named(name).with_args("--seen-guide").within(std::chrono::seconds(180)));
}

int count_rows(const fs::path& home, const std::string& table) {
  const auto rows = VM::query_app_database(home, "SELECT count(*) FROM " + table);
  return rows.empty() ? -1 : std::stoi(rows.front().front());
}

TEST(HistoryPopupE2E, HomeBarHistoryButtonOpensGroupedRecordsThatOpenTheirPages) {
  VM::VmTestbed testbed(VM::demo_testbed_options());
  // The session's pictures stay in the build's test output.
  const fs::path dir = VM::fresh_output_dir("history_popup", "popup");
  const fs::path home = dir / "home";
  ASSERT_TRUE(VM::session_ok(session(dir, testbed, "wait 热播推荐 60\nquit\n", "first")));
  ASSERT_FALSE(VM::app_database(home).empty());
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(VM::exec_app_database(
                home, "INSERT INTO VmpPlayerHistory_1_0 (serialID, mediaID, mediaName, mediaModel, "
                      "mediaType, poster, still, "
                      "playPositionTime, playRate, startPlaytime, mediaDuration, playRateName, "
                      "serialindex, serialTitle) VALUES "
                      "('100201', 'media-1002', '长河落日', 'media', '1', '', '', '125', '', '" +
                          VM::app_database_time(now - 60) +
                          "', '600', '', '1', '归途'),"
                          "('e2', 'video-9002', '猫咪的一天', 'video', '2', '', '', '-1', '', '" +
                          VM::app_database_time(now - 120) +
                          "', '60', '', '', ''),"
                          "('e3', 'media-1001', '守灯人', 'media', '1', '', '', '30', '', "
                          "'2020-01-02 10:00:00', '0', '', '', '');"),
            "");
  const VM::ProcessRun second = session(dir, testbed,
                                        "wait 热播推荐 60\n"
                                        "tap 历史\n"
                                        "wait watchHistoryPanel 10\n"
                                        "wait 观看历史 5\n"
                                        "expect 今天\n"
                                        "expect 更早\n"
                                        "expect 长河落日-归途\n"
                                        "expect 观看至2分钟\n"
                                        "expect 已看完\n"
                                        "expect 观看少于1分钟\n"
                                        "png popup.png\n"
                                        "dump popup.txt\n"
                                        "tap 长河落日-归途\n"
                                        "wait VMViewControllerMedia 20\n"
                                        "wait episode:1 30\n"
                                        "back\n"
                                        // Back from the media page: home, with the pop-up
                                        // still open (opening a record leaves it).
                                        "wait 热播推荐 20\n"
                                        "wait watchHistoryPanel 10\n"
                                        "tap watchHistoryEdit\n"
                                        "wait 完成 5\n"
                                        "expect 清空\n"
                                        "tap watchHistoryDelete:1\n"
                                        "wait-gone 猫咪的一天 5\n"
                                        "png edited.png\n"
                                        "tap 20 700\n"
                                        "wait-gone watchHistoryPanel 5\n"
                                        // The tab bar takes a tap while the pop-up is open.
                                        "tap 历史\n"
                                        "wait watchHistoryPanel 10\n"
                                        "tap tab:tv\n"
                                        "wait 雾港疑云 20\n"
                                        "expect-not watchHistoryPanel\n"
                                        "quit\n",
                                        "second");
  ASSERT_TRUE(VM::session_ok(second));
  const std::string dump = VM::read_text(dir / "popup.txt");
  EXPECT_NE(dump.find("#watchHistoryPanel"), std::string::npos) << dump;
  // The media page asked for the record's media.
  EXPECT_NE(testbed.read_received("webapi").find("id=1002"), std::string::npos);
  // The deleted record is gone from the table; the long-ago one stays.
  EXPECT_EQ(count_rows(home, "VmpPlayerHistory_1_0 WHERE mediaID = 'video-9002'"), 0);
  EXPECT_EQ(count_rows(home, "VmpPlayerHistory_1_0 WHERE mediaID = 'media-1001'"), 1);
}

// The home bar's other buttons (a published version: the downloads button
// shows): 收藏 opens the user centre on the favourites, 下载 on the downloads;
// the bar names the channel of a channel tab.
TEST(HistoryPopupE2E, HomeBarFavouritesAndDownloadsOpenTheUserCentreRows) {
  VM::VmTestbedOptions options = VM::demo_testbed_options();
  options.review_mode = false;
  VM::VmTestbed testbed(options);
  const fs::path dir = VM::fresh_output_dir("history_popup", "bar");
  const VM::ProcessRun run = session(dir, testbed,
                                     "wait 热播推荐 60\n"
                                     "wait 下载 20\n"
                                     "tap 收藏\n"
                                     "wait VMCollectViewController 20\n"
                                     "png favourites.png\n"
                                     "tap tab:homePage\n"
                                     "wait 热播推荐 20\n"
                                     "tap 下载\n"
                                     "wait VmpDownloadCollectionTableViewController 20\n"
                                     "png downloads.png\n"
                                     "quit\n",
                                     "bar");
  EXPECT_TRUE(VM::session_ok(run));
}

} // namespace
