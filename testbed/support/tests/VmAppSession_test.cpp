// The session runner's own parts that the e2e tests lean on: output lines
// handed over whole as they come (also past the read buffer), a command's
// status and its time-out, a background session that a stop ends, and the
// failed steps read out of a session's output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTempDir.h"

namespace {

TEST(VmAppSession, RunInHandsOverWholeLinesAndTheStatus) {
  VM::VmTempDir dir("app-session.");
  std::vector<std::string> lines;
  const std::string long_line(10000, 'x');
  const auto run = VM::run_in(dir.path(), "printf 'one\\n" + long_line + "\\nlast'; exit 3", std::chrono::seconds(30),
                              [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "one\n" + long_line + "\nlast");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", long_line, "last"}));
}

TEST(VmAppSession, RunInEndsAHangAtItsTimeout) {
  VM::VmTempDir dir("app-session.");
  EXPECT_EQ(VM::run_in(dir.path(), "sleep 30", std::chrono::seconds(1)).status, 124);
}

TEST(VmAppSession, FailedStepsAreTheLinesOfFailedSteps) {
  const std::string output = "velmorin: kernel ui_socket_port=1\n"
                             "script: line 4 tap \"首页\": ok (0.01 s)\n"
                             "script: line 6 wait \"推荐\" 10: FAILED after 10.00 s: not on screen\n"
                             "script: line 17 wait FAILED 600: FAILED after 600.00 s: not on screen\n"
                             "script: line 9 expect \"FAILED\": ok (0.00 s)\n";
  // The outcome follows the step's own text, which may say FAILED too.
  EXPECT_EQ(VM::failed_steps(output), (std::vector<int>{6, 17}));
  EXPECT_TRUE(VM::failed_steps("script: line 1 quit: ok (0.00 s)\n").empty());
}

} // namespace
