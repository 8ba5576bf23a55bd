// Statistics reports, behaviour-log and crash-log uploads against vmtestbed,
// and a crashing child process.

#include "app/CommonService/VMCrashHandler.h"
#include "app/CommonService/VMCrashManager.h"
#include "app/CommonService/VMUBLogManager.h"
#include "app/CommonService/VmpLivePlayReportMgr.h"
#include "app/CommonService/VmpPlayReportMgr.h"
#include "app/CommonService/VmpStatsTestSupport.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_File.h"
#include "platform/RunLoop.h"
#include "testbed/support/VmTestbed.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include "vm_test_dirs.h"

extern char** environ;

using namespace vmp_test;
namespace fs = std::filesystem;

namespace {

class DbStatsIntegration : public StatsTest {
protected:
  // The base fixture and m_tb are built before this body runs, so the servers are up and the
  // settings file exists when it is loaded.
  DbStatsIntegration() {
    VM::settings_reset(); // the statistics fixture's hosts give way to the stand-ins
    VM::settings_load_file(m_tb.settings_path().string());
    m_sender->setHttpSender({}); // the real request queue
  }
  // The body runs before m_tb and the base fixture's members are destroyed, so pump() still has
  // the servers and the singletons to work with. Releasing the singletons afterwards keeps one
  // test's paths and reporters from reaching the next.
  ~DbStatsIntegration() override {
    pump();
    VMUBLogManager::releaseInstance();
    VMCrashManager::releaseInstance();
    VMLocalFilePathManager::releaseInstance();
  }
  // Targets ("/path?query") the statistics sink received, in order.
  std::vector<std::string> sinkTargets(size_t expected) {
    // The "GET /" filter guarantees that the search for "GET " below finds a match in each line.
    // The wait is limited to ten seconds; callers check the count themselves before they index the
    // result.
    const auto lines = m_tb.wait_received("app_stats", "GET /", static_cast<int>(expected),
                                          std::chrono::milliseconds(10000));
    std::vector<std::string> out;
    for (const auto& line : lines) {
      const auto get = line.find("GET ");
      out.push_back(line.substr(get + 4));
    }
    return out;
  }
  // The kernel records full URLs and the sink only paths with queries, so this prefix is what has
  // to be cut off before the two can be compared.
  std::string hostPart() const { return "http://127.0.0.1:" + std::to_string(m_tb.port("app_stats")); }

  VM::VmTestbed m_tb;
};

// Runs `argv` and waits for it; the raw wait status.
int runChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which must stay unchanged until the spawn has
  // returned. The null added below ends the list for posix_spawn.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal to this process can interrupt the wait, so EINTR means asking again. On another error
  // status stays 0, which reads as a normal exit and not as a crash.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string vmlogtool() { return std::string(VM_BINARY_DIR) + "/bin/vmlogtool"; }

} // namespace

TEST_F(DbStatsIntegration, ScriptedPlayReportsReachTheSinkInPinnedKeyOrder) {
  // The blank, the ampersand and the Chinese text are there to show that values are
  // percent-encoded: an unescaped "&" in episodeId would split the query into another key.
  VmpPlayStartInfo info;
  info.playPos = 0;
  info.mediaId = "m 1";
  info.episodeId = "e&1";
  info.hashId = "0123456789ABCDEF0123456789ABCDEF01234567";
  info.clarity = "hd";
  info.channelID = "电影";
  {
    VmpPlayReportMgr mgr(info);
    mgr.validate = true;
    // The clock moves only through advance_seconds, so each gap between the calls below turns up
    // as an exact number of milliseconds in a report.
    mgr.onPlayStart(info.hashId, "hd", "127.0.0.1");
    m_clock->advance_seconds(1.5);
    mgr.onPlayBufferOK();
    mgr.onPlayDrag(30, 60, 300);
    m_clock->advance_seconds(2);
    // This buffering belongs to the drag: it yields the dbuffer report and does not count among
    // the stalls.
    mgr.onPlayBuffering(300);
    mgr.onPlayBufferOK();
    mgr.onPlayBuffering(320); // a short stall
    m_clock->advance_seconds(0.3);
    mgr.onPlayBufferOK();
    mgr.onPlayBuffering(400); // a long stall
    m_clock->advance_seconds(12);
    mgr.onPlayBufferOK();
    mgr.onPlayBuffering(450); // a stall the stop ends
    m_clock->advance_seconds(5);
    // The stop comes while a stall is open, so it has to close that stall first: the third "stuck"
    // report precedes "playtm" in the expected order.
    mgr.onPlayStop(451, VmpPlayReportMgrBase::kUserQuit);
  }
  {
    VmpLivePlayReportMgr live("cctv5");
    live.onPlayStart("", "hd", "127.0.0.1");
    m_clock->advance_seconds(1);
    live.onPlayStop(0, VmpPlayReportMgrBase::kReplaced);
  }
  const std::vector<std::string> expectedPaths = {
      "/ecom_mobile/play",  "/ecom_mobile/fbuffer", "/ecom_mobile/dbuffer", "/ecom_mobile/stuck",
      "/ecom_mobile/stuck", "/ecom_mobile/stuck",   "/ecom_mobile/playtm",  "/ecom_mobile/liveplay"};
  const auto kernel = m_kernel->texts();
  // ASSERT rather than EXPECT, because the fixed indexes 1 and 6 below need the full list.
  ASSERT_EQ(kernel.size(), expectedPaths.size());
  auto targets = sinkTargets(expectedPaths.size());
  ASSERT_EQ(targets.size(), expectedPaths.size());
  // HTTP requests run side by side: compare as sets, order from the kernel's list.
  std::vector<std::string> fromKernel;
  for (const auto& text : kernel) {
    // rfind with position 0 matches only at the start, so this is a prefix test, and it makes the
    // substr on the next line valid.
    ASSERT_EQ(text.rfind(hostPart(), 0), 0u) << text;
    fromKernel.push_back(text.substr(hostPart().size()));
  }
  std::vector<std::string> sortedTargets = targets, sortedKernel = fromKernel;
  // Sorting keeps duplicates, so a report sent twice or lost still makes the lists differ.
  std::sort(sortedTargets.begin(), sortedTargets.end());
  std::sort(sortedKernel.begin(), sortedKernel.end());
  EXPECT_EQ(sortedTargets, sortedKernel);
  for (size_t i = 0; i < fromKernel.size(); ++i) EXPECT_EQ(splitUrl("http://h" + fromKernel[i]).first, expectedPaths[i]);

  // Index 6 is the "playtm" report, the summary of the whole session.
  const auto watch = splitUrl("http://h" + fromKernel[6]).second;
  EXPECT_EQ(keysOf(watch), (std::vector<std::string>{"dev", "mac",  "ver", "nt",  "fudid", "sid", "ih",   "spos",
                                                      "epos", "vtm", "pn",  "tu",  "ptype", "pbre", "rt",  "ip",
                                                      "cl",  "vt",  "type", "mid", "eid",  "vid", "sn",   "st",
                                                      "stype", "apptype", "rprotocol"}));
  // The three stalls are the short one, the long one and the one the stop ended.
  EXPECT_EQ(valueOf(watch, "pn"), "3");
  // Stall time in milliseconds: 300 + 12000 + 5000 = 17300. The 2 seconds after the drag are left
  // out.
  EXPECT_EQ(valueOf(watch, "tu"), "17300");
  // Time from start to stop, waiting included: 1.5 + 2 + 0.3 + 12 + 5 = 20.8 seconds.
  EXPECT_EQ(valueOf(watch, "vtm"), "20800");
  EXPECT_EQ(valueOf(watch, "mid"), "m%201");
  EXPECT_EQ(valueOf(watch, "eid"), "e%261");
  EXPECT_EQ(valueOf(watch, "type"), "%E7%94%B5%E5%BD%B1");
  const auto first = splitUrl("http://h" + fromKernel[1]).second;
  // The 1.5 seconds between onPlayStart and the first onPlayBufferOK.
  EXPECT_EQ(valueOf(first, "btm"), "1500");
  EXPECT_EQ(valueOf(first, "cl"), "3");
}

TEST_F(DbStatsIntegration, YesterdaysBehaviourLogIsZippedUploadedAndDeleted) {
  auto manager = VMUBLogManager::sharedInstance();
  // The config request has to be out before it can be answered, and the flag has to be taken in
  // before the first entry is added, hence the waits on both sides of the answer.
  manager->getUploadConfig();
  manager->waitUntilIdle();
  m_api.answer(FakeWebApi::success(pf::Value(pf::Dictionary{{"flag", "1"}})));
  manager->waitUntilIdle();
  for (int i = 0; i < 200; ++i) manager->addAUBLog("首页->历史 " + std::to_string(i));
  manager->waitUntilIdle();
  // One day on, the next entry falls under a new date and opens a second log file; the first then
  // counts as finished and can be uploaded.
  m_clock->advance_seconds(86400);
  manager->addAUBLog("首页->收藏");
  manager->waitUntilIdle();
  manager->reportUBLog();
  manager->waitUntilIdle();
  platform::runloop::RunLoop::main().run_until([&] { return !manager->logReporter().isReported(); });

  const auto lines = m_tb.wait_received("log_upload", "\tupload\t");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/app/index.php?type=ub&DeviceType=iPad_8.4_iPad2.5&SDKVersion=8.4&Brand=Apple&Mac="),
            std::string::npos)
      << lines[0];
  // A missing directory becomes an empty list, so the size check reports it instead of an
  // exception.
  const auto uploaded = VMUtility_File::GetAllFiles((m_tb.state_dir() / "uploads" / "ub").string()).value_or(std::vector<std::string>{});
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_TRUE(uploaded[0].ends_with("_20150101.log.zip")) << uploaded[0];
  int status = -1;
  const std::string test = run("unzip -t '" + (m_tb.state_dir() / "uploads" / "ub" / uploaded[0]).string() + "'", &status);
  EXPECT_EQ(status, 0) << test;
  const std::string inside = run("unzip -p '" + (m_tb.state_dir() / "uploads" / "ub" / uploaded[0]).string() + "'");
  // Entry 199 is the last of the 200 written, so finding it shows that the log was not cut short.
  // Its stamp is the first day's, before the clock moved.
  EXPECT_NE(inside.find("[info][action][wifi][20150101000000]首页->历史 199\n"), std::string::npos);
  const auto left = VMUtility_File::GetAllFiles(VMLocalFilePathManager::sharedInstance()->ubLogSavingPath()).value();
  // Only the current day's file stays, since entries may still be added to it.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].ends_with("_20150102.log")) << left[0];
}

TEST_F(DbStatsIntegration, RefusedUploadKeepsTheZipForTheNextPass) {
  // The fault covers the first upload only: the second reporter, sending to the same path, gets
  // through.
  m_tb.set_fault({"/app/index.php", VM::FaultKind::kStatus, 503, "app_stats", 1});
  VMCrashHandler::saveCrashLog("crash text", platform::foundation::Date{1420070400.0});
  VMCrashLogReporter first;
  first.report();
  platform::runloop::RunLoop::main().run_until([&] { return !first.isUploading(); });
  // The 503 must not cost the log: its zip is still listed for a later reporter.
  EXPECT_EQ(first.crashLogPaths().size(), 1u);
  first.report(); // one pass per reporter
  EXPECT_FALSE(first.isUploading());
  VMCrashLogReporter next;
  next.report();
  platform::runloop::RunLoop::main().run_until([&] { return !next.isUploading(); });
  EXPECT_TRUE(next.crashLogPaths().empty());
}

TEST_F(DbStatsIntegration, CrashingChildDiesBySignalAndItsLogIsUploadedAtTheNextLaunch) {
  const std::string home = m_home.path();
  const int status = runChild({vmlogtool(), "crash", home, "segv"});
  // WIFSIGNALED and WTERMSIG need the raw wait status, which is why runChild returns it undecoded.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  // The next launch, in this process over the same home.
  EXPECT_TRUE(VMCrashHandler::collectPreviousCrash());
  EXPECT_FALSE(VMCrashHandler::collectPreviousCrash()); // only once
  auto manager = VMCrashManager::sharedInstance();
  const auto zips = manager->logReporter().crashLogPaths();
  // Exactly one zip, as zips[0] is opened here and its file name is looked up among the uploads
  // below.
  ASSERT_EQ(zips.size(), 1u);
  const std::string text = run("unzip -p '" + zips[0] + "'");
  EXPECT_NE(text.find("\nSIGIN:\nSIGSEGV\nmain function address:\n0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\nDev:\niPad_8.4_iPad2.5\nfudid:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CallStackSymbols:\n"), std::string::npos);

  manager->reportCrashLog();
  platform::runloop::RunLoop::main().run_until([&] { return !manager->logReporter().isUploading(); });
  const auto lines = m_tb.wait_received("log_upload", "\tupload\t");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/app/index.php?type=crash&DeviceType=iPad_8.4_iPad2.5&"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("&Type=ipad&Version=3.2.1"), std::string::npos) << lines[0];
  const fs::path uploaded = m_tb.state_dir() / "uploads" / "crash" / fs::path(zips[0]).filename();
  int unzipStatus = -1;
  run("unzip -t '" + uploaded.string() + "'", &unzipStatus);
  EXPECT_EQ(unzipStatus, 0);
  EXPECT_TRUE(manager->logReporter().crashLogPaths().empty());
}

TEST_F(DbStatsIntegration, CrashKindsLeaveOneLogOrNone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The child crashes on purpose; a sanitizer takes the signals over and
  // reports the crash itself, so neither the log nor the signal is ours.
  GTEST_SKIP() << "crashes on purpose: not run under a sanitizer";
#endif
  // args follow "crash" and the home directory on the tool's command line. signal is what must end
  // the child, logs how many reports the next launch finds, and marker a text the report must
  // contain, or null where no report is expected.
  struct Case {
    std::vector<std::string> args;
    int signal;
    size_t logs;
    const char* marker;
  } cases[] = {
      {{"exception"},
       SIGABRT,
       1,
       "\nName:\nstd::runtime_error\n"}, // the exception, not the abort it causes
      {{"abort"}, SIGABRT, 1, "\nSIGIN:\nSIGABRT\n"},
      {{"terminated"}, SIGSEGV, 0, nullptr},
      // The application's handler leaves the signal to the crash reporter,
      // whose pending report the next launch saves.
      {{"segv", "needsys"}, SIGSEGV, 1, "signal 11 SIGSEGV\ntime "},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own home, child0 to child3, so a log left by one cannot be counted for
    // the next.
    const std::string home = m_home.file("child" + std::to_string(n++));
    std::vector<std::string> argv = {vmlogtool(), "crash", home};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const int status = runChild(argv);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.args[0];
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.args[0];
    const std::string pending = run(vmlogtool() + " pending '" + home + "'");
    // The tool prints one path per line, so the number of line breaks is the number of logs; no
    // output gives 0.
    const size_t logs = static_cast<size_t>(std::count(pending.begin(), pending.end(), '\n'));
    EXPECT_EQ(logs, c.logs) << c.args[0] << ": " << pending;
    if (c.marker && logs == 1) {
      // With a single log the output is one path and its line break, which is dropped before the
      // path is quoted for the shell.
      const std::string text = run("unzip -p '" + pending.substr(0, pending.size() - 1) + "'");
      EXPECT_NE(text.find(c.marker), std::string::npos) << text;
      EXPECT_EQ(text.find("SIGIN"), c.args[0] == "exception" ? std::string::npos : text.find("SIGIN"));
    }
  }
}
