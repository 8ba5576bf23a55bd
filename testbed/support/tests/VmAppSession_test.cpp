// The session runner's own parts that the e2e tests lean on: output lines
// handed over whole as they come (also past the read buffer), a command's
// status and its time-out, a background session that a stop ends, and the
// failed steps read out of a session's output.

#include <gtest/gtest.h>

#include <stdexcept>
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

// An action runs once, at the passing of the step's own occurrence: line 10
// is not line 1, a failed step or a later line of the same text runs nothing.
TEST(VmAppSession, OnStepsActsOnceWhenItsStepHasPassed) {
  std::string script;
  for (int i = 1; i <= 9; ++i)
    script += "wait x 5\n";
  script += "background\nforeground\nbackground \nquit\n"; // lines 10 to 13
  std::vector<std::string> done;
  const VM::LineHandler handler =
      VM::on_steps(script, {{"background", 2, [&] { done.push_back("second background"); }},
                            {"wait x 5", 1, [&] { done.push_back("first wait"); }}});
  handler("script: line 10 background: ok (0.00 s)");
  handler("script: line 12 background: FAILED after 0.00 s: why");
  handler("[platform] script: line 12 background: ok (0.00 s)");
  EXPECT_TRUE(done.empty());
  handler("script: line 12 background: ok (0.01 s)");
  handler("script: line 12 background: ok (0.01 s)");
  handler("script: line 1 wait \"x\" 5: ok (0.20 s)");
  EXPECT_EQ(done, (std::vector<std::string>{"second background", "first wait"}));
  EXPECT_THROW(VM::on_steps(script, {{"background", 3, [] {}}}), std::invalid_argument);
}

// A tap on a view is safe only after a wait found that view since the last
// step that changed the screen: the step that brings it (a tap that shows
// the controls, a page pushed) ends before the view is there.
TEST(VmAppSession, TapsWithoutAWaitSinceTheScreenChangedAreFound) {
  const struct {
    const char* script;
    std::vector<std::string> lines; // the line numbers reported
  } cases[] = {
      {"wait 首页 60\ntap 首页\n", {}},
      {"tap 首页\n", {"1"}}, // the first screen is still coming
      {"wait zoomInBtn 5\ntap 512 384\ndump a.txt\npng a.png\ntap zoomOutBtn\n", {"5"}},
      {"wait zoomInBtn 5\ntap 512 384\nwait zoomOutBtn 5\npng a.png\ntap zoomOutBtn\n", {}},
      {"wait zoomInBtn 5\ntap zoomInBtn\ntap-until 512 384 zoomOutBtn 20\ntap zoomOutBtn\n", {}},
      {"wait a 5\ntap a\ntap b\n", {"3"}}, // the first tap changed the screen
      {"wait a\nback\ntap b\nwait-gone c\ntap d\n", {"3"}},
      {"wait x 5\nsleep 2\ntap x\n", {"3"}},
      {"wait x 5\ntap y\nwait-log z 20\nexpect x\ntap x\n", {"5"}}, // a log line is no screen
      {"wait-changed film 10\ntap \"a b\"\n", {}},
      {"wait page\ntap name\ntype abc\ntap password\ntype x\ntap login\n", {}}, // focus taps
      {"wait page\ntap search\ntap clear\n", {"3"}},
      {"# note\n\nwait a\nscroll down\ntap b\n", {"5"}},
      {"tap 10 20\ntap -5 3.5\ntap \"10 20\"\n", {"3"}}, // a quoted pair is a text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto found = VM::taps_without_wait(c.script);
    ASSERT_EQ(found.size(), c.lines.size());
    for (size_t i = 0; i < found.size(); ++i)
      EXPECT_EQ(found[i].rfind("line " + c.lines[i] + " taps", 0), 0u) << found[i];
  }
}

} // namespace
