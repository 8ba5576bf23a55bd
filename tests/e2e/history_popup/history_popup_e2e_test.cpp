// The pop-up watch history as a person reaches it: with three plays in the
// history (two today, one long ago), the home page's "历史" button opens the
// pop-up under itself; the records are grouped "今天" and "更早" with how far
// each was watched; a row opens its media page, and after going back the
// pop-up is still there; edit mode deletes a row; the backdrop closes it.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = VM_BINARY_DIR "/demo";

VM::ProcessRun session(const fs::path& dir, const VM::VmTestbed& testbed, const std::string& script,
                       const std::string& name) {
  return VM::run_session(dir, testbed, script,
                         VM::SessionOptions().named(name).with_args("--seen-guide").within(std::chrono::seconds(180)));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path database(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home / "Documents"))
    if (entry.path().filename().string().ends_with(".db.sqlite")) return entry.path();
  return {};
}

void exec_sql(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(handle);
  ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

int count_rows(const fs::path& db, const std::string& table) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* stmt = nullptr;
  int n = -1;
  if (sqlite3_prepare_v2(handle, ("SELECT count(*) FROM " + table).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    n = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return n;
}

std::string local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void expect_all_ok(const VM::ProcessRun& run) {
  ASSERT_EQ(run.status, 0) << run.output;
  static const std::regex failed(R"re(script: line [0-9]+ .*FAILED.*)re");
  EXPECT_FALSE(std::regex_search(run.output, failed)) << run.output;
}

TEST(HistoryPopupE2E, HomeBarHistoryButtonOpensGroupedRecordsThatOpenTheirPages) {
  ASSERT_TRUE(fs::exists(kDemo / "stamp")) << "the demo catalogue is not built (target demo) in " << kDemo;
  VM::VmTestbedOptions options;
  options.extra_args = {"--demo", kDemo.string()};
  VM::VmTestbed testbed(options);
  // The session's pictures stay in the build's test output.
  struct OutputDir {
    fs::path p = fs::path(VM_BINARY_DIR) / "test-output" / "history_popup";
    OutputDir() {
      fs::remove_all(p);
      fs::create_directories(p);
    }
    const fs::path& path() const { return p; }
  } dir;
  expect_all_ok(session(dir.path(), testbed, "wait 热播推荐 60\nquit\n", "first"));
  const fs::path db = database(dir.path() / "home");
  ASSERT_FALSE(db.empty());
  const std::time_t now = std::time(nullptr);
  exec_sql(db,
           "INSERT INTO VmpPlayerHistory_1_0 (serialID, mediaID, mediaName, mediaModel, mediaType, poster, still, "
           "playPositionTime, playRate, startPlaytime, mediaDuration, playRateName, serialindex, serialTitle) VALUES "
           "('100201', 'media-1002', '长河落日', 'media', '1', '', '', '125', '', '" + local_time(now - 60) +
               "', '600', '', '1', '归途'),"
           "('e2', 'video-9002', '猫咪的一天', 'video', '2', '', '', '-1', '', '" + local_time(now - 120) +
               "', '60', '', '', ''),"
           "('e3', 'media-1001', '守灯人', 'media', '1', '', '', '30', '', '2020-01-02 10:00:00', '0', '', '', '');");
  const VM::ProcessRun second = session(dir.path(), testbed,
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
                                        "wait watchHistoryPanel 10\n"
                                        "tap watchHistoryEdit\n"
                                        "wait 完成 5\n"
                                        "expect 清空\n"
                                        "tap watchHistoryDelete:1\n"
                                        "wait-gone 猫咪的一天 5\n"
                                        "png edited.png\n"
                                        "tap 20 700\n"
                                        "wait-gone watchHistoryPanel 5\n"
                                        "quit\n",
                                        "second");
  expect_all_ok(second);
  const std::string dump = read_file(dir.path() / "popup.txt");
  EXPECT_NE(dump.find("#watchHistoryPanel"), std::string::npos) << dump;
  // The media page asked for the record's media.
  EXPECT_NE(testbed.read_received("webapi").find("id=1002"), std::string::npos);
  // The deleted record is gone from the table; the long-ago one stays.
  EXPECT_EQ(count_rows(db, "VmpPlayerHistory_1_0 WHERE mediaID = 'video-9002'"), 0);
  EXPECT_EQ(count_rows(db, "VmpPlayerHistory_1_0 WHERE mediaID = 'media-1001'"), 1);
}

} // namespace
