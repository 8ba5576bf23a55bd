// The log-upload switch, the behaviour log's files and the crash-log files.

#include "app/CommonService/VMCrashHandler.h"
#include "app/CommonService/VMCrashManager.h"
#include "app/CommonService/VMLogUploadDistribute.h"
#include "app/CommonService/VMRequestEntity.h"
#include "app/CommonService/VMUBLogManager.h"
#include "app/CommonService/VmpStatsTestSupport.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_File.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

using namespace vmp_test;
namespace fs = std::filesystem;

namespace {

class LogsTest : public StatsTest {
protected:
  // The managers are process-wide singletons; releasing them keeps one test's switch, paths and
  // reporter from reaching the next.
  ~LogsTest() override {
    VMUBLogManager::releaseInstance();
    VMCrashManager::releaseInstance();
    VMLocalFilePathManager::releaseInstance();
  }
  // A folder that cannot be listed counts as empty, so tests can ask before anything was written.
  std::vector<std::string> ubFiles() {
    return VMUtility_File::GetAllFiles(VMLocalFilePathManager::sharedInstance()->ubLogSavingPath())
        .value_or(std::vector<std::string>{});
  }
  // Turns the log on through the real path: ask for the configuration, wait until the request is
  // out, answer flag "1", then wait until the answer is handled. A failed ASSERT here leaves only
  // this helper, not the calling test.
  void enableBehaviourLog() {
    auto manager = VMUBLogManager::sharedInstance();
    manager->getUploadConfig();
    manager->waitUntilIdle();
    m_api.answer(FakeWebApi::success(pf::Value(pf::Dictionary{{"flag", "1"}})));
    manager->waitUntilIdle();
    ASSERT_TRUE(manager->canUpload());
  }
  // A manual clock whose wall time is the given local time.
  std::shared_ptr<platform::ManualClock> clockAtLocal(int year, int month, int day, int hour,
                                                      int minute, int second) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2015 is stored as 115 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const double t = static_cast<double>(std::mktime(&local));
    return std::make_shared<platform::ManualClock>(platform::TimePoint(std::chrono::hours(1)),
                                                   platform::foundation::Date{t});
  }
};

} // namespace

// Separates two outcomes: whether a body parses at all, and whether it enables the log. The flag
// may be text or a number, but one nested under "data" parses and still does not enable it.
TEST_F(LogsTest, OnlyATopLevelFlagOfOneEnablesTheLog) {
  struct Case {
    const char* body;
    bool parsed;
    bool enables;
  } cases[] = {
      {R"({"flag":"1"})", true, true},
      {R"({"flag":1})", true, true},
      {R"({"flag":"0"})", true, false},
      {"{}", true, false},
      {"not json", false, false},
      {"[1]", false, false},
      {R"({"retcode":"200","data":{"flag":"1"}})", true, false},
  };
  VMNetWorkServiceLogUpload service;
  // Feeds a finished request straight into NetworkReturn, with no network; state 0 stands for
  // success and is what a parse failure must change.
  auto run = [&](int state, const char* body) {
    auto request = std::make_shared<VMRequestEntity>();
    request->returnClass = &VMCheckUBLogUploadResult::entityClass();
    request->responseString = body;
    request->responseEntity->requestState = state;
    service.NetworkReturn(request);
    return request->responseEntity;
  };
  for (const auto& c : cases) {
    const auto r = run(0, c.body);
    EXPECT_EQ(r->requestDesc, "getInfoFromNet");
    EXPECT_EQ(r->requestState == 0, c.parsed) << c.body;
    if (!c.parsed) {
      ASSERT_TRUE(r->error);
      EXPECT_EQ(r->error->domain, "parse data failed");
      EXPECT_FALSE(r->returnObj);
      continue;
    }
    auto result = std::dynamic_pointer_cast<VMCheckUBLogUploadResult>(r->returnObj);
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->enablesLog(), c.enables) << c.body;
  }
  // A request that already carries state 2 must keep it and get no object, even though "{}" parses
  // in the table above.
  const auto cancelled = run(2, "{}");
  EXPECT_EQ(cancelled->requestState, 2);
  EXPECT_FALSE(cancelled->returnObj);
}

// The line and the report pass requested before any answer must leave no file, and a flag of "0"
// must keep it so for later lines.
TEST_F(LogsTest, NothingIsWrittenOrSentBeforeTheSwitchSaysSo) {
  auto manager = VMUBLogManager::sharedInstance();
  manager->addAUBLog("首页->下载");
  manager->reportUBLog();
  manager->getUploadConfig();
  manager->waitUntilIdle();
  m_api.answer(FakeWebApi::success(pf::Value(pf::Dictionary{{"flag", "0"}})));
  manager->waitUntilIdle();
  manager->addAUBLog("x");
  manager->waitUntilIdle();
  EXPECT_FALSE(manager->canUpload());
  EXPECT_TRUE(ubFiles().empty());
  m_api.answer(FakeWebApi::failure());
  manager->waitUntilIdle();
  EXPECT_FALSE(manager->canUpload());
}

// Crosses midnight: the clock starts at 23:59:59 on 9 March and moves on one second, so the first
// line belongs to the 20150309 file and the next two to 20150310. Network status 2 must appear as
// "3G/GPRS" and 1 as "wifi".
TEST_F(LogsTest, LinesGoToTheFileOfTheirOwnDay) {
  platform::ScopedClock scoped(clockAtLocal(2015, 3, 9, 23, 59, 59));
  auto clock = std::static_pointer_cast<platform::ManualClock>(platform::Clock::current());
  enableBehaviourLog();
  auto manager = VMUBLogManager::sharedInstance();
  m_status = 2;
  manager->addAUBLog("首页->焦点图->3");
  // The first line must be written before the clock and the status change, or it could take the
  // new day and network.
  manager->waitUntilIdle();
  clock->advance_seconds(1);
  m_status = 1;
  manager->addAUBLog("a");
  manager->addAUBLog("b");
  manager->waitUntilIdle();
  const auto files = ubFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].ends_with("_20150309.log")) << files[0];
  EXPECT_TRUE(files[1].ends_with("_20150310.log")) << files[1];
  EXPECT_EQ(files[0].rfind("ub_ipad_", 0), 0u);
  const std::string folder = VMLocalFilePathManager::sharedInstance()->ubLogSavingPath() + "/";
  EXPECT_EQ(read_file(folder + files[0]),
            "[info][action][3G/GPRS][20150309235959]首页->焦点图->3\n");
  EXPECT_EQ(read_file(folder + files[1]),
            "[info][action][wifi][20150310000000]a\n[info][action][wifi][20150310000000]b\n");
}

// With today set to 10 March 2015, that day's log stays as it is, the logs of the 9th and 8th are
// zipped, and the log of the 7th and the zip of the 1st are deleted. Names without a date are
// zipped too, whatever their age.
TEST_F(LogsTest, PassSkipsTodayZipsRecentDaysAndDeletesOldOnes) {
  platform::ScopedClock scoped(clockAtLocal(2015, 3, 10, 12, 0, 0));
  const std::string folder = VMLocalFilePathManager::sharedInstance()->ubLogSavingPath() + "/";
  VMUtility_File::createDirectory(folder);
  for (const char* name :
       {"ub_ipad_1_ID_20150310.log", "ub_ipad_1_ID_20150309.log", "ub_ipad_1_ID_20150308.log",
        "ub_ipad_1_ID_20150307.log", "ub_ipad_1_ID_20150301.log.zip", "ub_ipad_1_ID_20150309x.zip",
        "nounderscore.log", "a_short.log"})
    write_file(folder + name, "line\n");
  VmpUBLogReporter reporter;
  const auto zips = reporter.collect();
  std::vector<std::string> names;
  for (const auto& z : zips)
    names.push_back(fs::path(z).filename().string());
  // Today's log must not be in the list handed to the uploader, while the zip that was already
  // there must be.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "a_short.log.zip", "nounderscore.log.zip", "ub_ipad_1_ID_20150308.log.zip",
                       "ub_ipad_1_ID_20150309.log.zip", "ub_ipad_1_ID_20150309x.zip"}));
  EXPECT_EQ(ubFiles(), (std::vector<std::string>{
                           "a_short.log.zip", "nounderscore.log.zip",
                           "ub_ipad_1_ID_20150308.log.zip", "ub_ipad_1_ID_20150309.log.zip",
                           "ub_ipad_1_ID_20150309x.zip", "ub_ipad_1_ID_20150310.log"}));
  EXPECT_EQ(VmpUBLogReporter::dateOfName("ub_x_20150309.log"), "20150309");
  // The part after the last underscore is "short", which is no date, so the result is empty text.
  EXPECT_EQ(VmpUBLogReporter::dateOfName("a_short.log"), "");
}

// The log is switched on first, so that only the network status can be what holds the pass back.
// Status 2 is tried on the behaviour log and status 3 on the crash reporter.
TEST_F(LogsTest, CellularOrNoNetworkStartsNoPass) {
  enableBehaviourLog();
  m_status = 2;
  VMUBLogManager::sharedInstance()->reportUBLog();
  VMUBLogManager::sharedInstance()->waitUntilIdle();
  EXPECT_FALSE(VMUBLogManager::sharedInstance()->logReporter().isReported());
  m_status = 3;
  VMCrashLogReporter crash;
  crash.report();
  EXPECT_FALSE(crash.isUploading());
}

TEST_F(LogsTest, CrashFileNamesCountTheFolderAndHoldNoColonOrSpace) {
  // This is midnight UTC at the start of 2015. Both crashes share it, so the time text cannot tell
  // their names apart and only the trailing count does: _0 in the empty folder, then _1.
  const platform::foundation::Date when{1420070400.0};
  const auto first = VMCrashHandler::saveCrashLog("crash one", when);
  ASSERT_TRUE(first);
  const auto second = VMCrashHandler::saveCrashLog("crash two", when);
  ASSERT_TRUE(second);
  const std::string a = fs::path(*first).filename().string();
  const std::string b = fs::path(*second).filename().string();
  EXPECT_EQ(a.rfind("iPad_3.2.1_", 0), 0u);
  EXPECT_TRUE(a.ends_with("_" + VMCrashHandler::currentTimeString(when, true) + "_0.log.zip")) << a;
  EXPECT_TRUE(b.ends_with("_1.log.zip")) << b;
  EXPECT_EQ(a.find(':'), std::string::npos);
  EXPECT_EQ(a.find(' '), std::string::npos);
  // unzip -p writes the packed text to standard output, which proves that the zip holds the crash
  // text itself.
  EXPECT_EQ(run("unzip -p '" + *first + "'"), "crash one");
  EXPECT_EQ(VMCrashManager::sharedInstance()->logReporter().crashLogPaths().size(), 2u);
}

namespace {

// Stands in for the crash component: it hands out a fixed report or a load error, and counts
// purges so that a test can see that each pass cleared the report.
class FakeComponent : public VmpCrashReporterComponent {
public:
  bool hasPendingCrashReport() override { return pending; }
  std::optional<std::string> loadPendingCrashReportData(std::string* error) override {
    if (failLoad) {
      *error = "unreadable";
      return std::nullopt;
    }
    return std::string("component report");
  }
  void purgePendingCrashReport() override {
    pending = false;
    ++purges;
  }
  bool enableCrashReporter(std::string*) override { return true; }
  bool pending = true;
  bool failLoad = false;
  int purges = 0;
};

} // namespace

// A report that cannot be read must still be purged. The first pass saves one zip and purges once;
// the second fails to load, so the purge count reaches 2 while the number of files stays at 1.
TEST_F(LogsTest, ComponentReportIsSavedAndPurgedEvenWhenLoadingFails) {
  auto manager = VMCrashManager::sharedInstance();
  auto component = std::make_shared<FakeComponent>();
  manager->setCrashReporterComponent(component);
  manager->handleCrashReport();
  EXPECT_EQ(component->purges, 1);
  ASSERT_EQ(manager->logReporter().crashLogPaths().size(), 1u);
  EXPECT_EQ(run("unzip -p '" + manager->logReporter().crashLogPaths()[0] + "'"),
            "component report");
  component->failLoad = true;
  manager->handleCrashReport();
  EXPECT_EQ(component->purges, 2);
  EXPECT_EQ(manager->logReporter().crashLogPaths().size(), 1u);
}
