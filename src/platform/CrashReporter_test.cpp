/*
 * Forks a child for each fatal signal, lets it die with the reporter enabled, then checks from the
 * parent that a report is pending, readable, limited to owner access and gone after a purge. The
 * child's memory dies with it, so what the parent loads has to have come through the file system.
 * Each round must end purged, because the next one starts by expecting no pending report.
 */
#include "platform/CrashReporter.h"

#include "platform/AppHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

// A child process enables the reporter and dies by a fatal signal: the
// signal still ends it, and the next launch finds the report, reads it and
// purges it.
TEST(CrashReporter, AFatalSignalLeavesAPendingReportForTheNextLaunch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "crashes on purpose: a sanitizer takes the signals over";
#endif
  const fs::path root =
      fs::temp_directory_path() / ("crash-reporter-" + std::to_string(::getpid()));
  fs::remove_all(root);
  AppHome::set_root(root.string());
  struct Case {
    int signal;
    const char* head;
  } cases[] = {{SIGSEGV, "signal 11 SIGSEGV\ntime "}, {SIGABRT, "signal 6 SIGABRT\ntime "}};
  for (const auto& c : cases) {
    CrashReporter& reporter = CrashReporter::shared();
    EXPECT_FALSE(reporter.has_pending_report());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // _exit skips the exit handlers and stream buffers inherited from the test runner. A normal
      // exit makes WIFSIGNALED false, and the printed status tells the step: code 3 shows as 768,
      // code 4 as 1024.
      if (!reporter.enable(nullptr)) ::_exit(3);
      if (c.signal == SIGABRT) std::abort();
      std::raise(c.signal);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    ASSERT_TRUE(reporter.has_pending_report());
    std::string error;
    const auto report = reporter.load_pending_report(&error);
    ASSERT_TRUE(report) << error;
    // Searching backwards from position 0 can match only at index 0, so this is a prefix test.
    EXPECT_EQ(report->rfind(c.head, 0), 0u) << *report;
    EXPECT_NE(report->find("\nstack:\n"), std::string::npos) << *report;
    EXPECT_EQ(fs::status(CrashReporter::pending_report_path()).permissions() & fs::perms::mask,
              fs::perms(0600));
    reporter.purge_pending_report();
    EXPECT_FALSE(reporter.has_pending_report());
    EXPECT_FALSE(reporter.load_pending_report(&error));
    EXPECT_FALSE(error.empty());
  }
  fs::remove_all(root);
}

} // namespace
} // namespace platform::foundation
