#pragma once
// Runs a parsed script against the live application on the main run loop,
// one step after the other (each starts on the pass after the previous one
// ended). Every step prints one line with its outcome and how long it took
// on the platform clock:
//   script: line 4 tap "首页": ok (0.01 s)
//   script: line 6 wait "推荐" 10: FAILED after 10.00 s: not on screen; saved F.png and F.txt
// `wait` checks the screen now and then every 0.1 s on a run-loop timer (the
// main thread never sleeps). A failed step (other than png and dump) saves
// a picture and a dump of that moment; any failure ends the session with
// status 1; `quit` ends it with 0.
// Main thread.

#include "platform/PlatformLog.h"
#include "platform/Timer.h"
#include "platform/device/Script.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::device {

class ScriptRunner : public std::enable_shared_from_this<ScriptRunner> {
public:
  struct Options {
    std::vector<Step> steps;
    // Where each output line goes (standard output by default).
    std::function<void(const std::string&)> print;
    // The folder for a failure's picture and dump ("" = the current one).
    std::string failure_dir;
    // Called once, with 0 after `quit` or the last step, 1 after a failure;
    // `quit` tells whether the session asked to stop the application.
    std::function<void(int status, bool quit)> on_finish;
  };

  static constexpr double kPollSeconds = 0.1;
  static constexpr double kSwipeSeconds = 0.25;
  // How long after each of tap-until's taps the runner first looks: longer
  // than a double-tap window, so the application has taken the tap as one
  // alone (and the next is not its second).
  static constexpr double kTapSettleSeconds = 0.5;

  // Lines of the platform log a session keeps for `wait-log` (the oldest
  // go first).
  static constexpr size_t kMaxLogLines = 20000;

  static std::shared_ptr<ScriptRunner> make(Options options);
  ~ScriptRunner();
  // Starts the first step on the next pass of the main run loop. From then
  // until the session ends the runner sees the platform log's lines (they
  // still reach the sink installed before, or the standard error).
  void start();
  bool finished() const { return m_finished; }

private:
  // The function of each kind of step (ScriptRunner.cpp).
  friend struct StepActions;

  explicit ScriptRunner(Options options) : m_options(std::move(options)) {}
  void run_step();
  void step_done(bool ok, const std::string& detail = {});
  void finish(int status, bool quit);
  void say(const std::string& line);
  // Saves the failure's picture and dump; returns "saved A and B" or why not.
  std::string save_failure(const Step& step);
  void poll_wait(const Step& step);
  // tap-until: one tap, then a look once it has settled; `taps` so far.
  void tap_until(const Step& step, int taps);
  void look_after_tap(const Step& step, int taps);
  // Polls every kPollSeconds until `met` holds (ok) or the step's limit
  // passes (failed with `why_not`).
  void poll_until(const Step& step, std::function<bool()> met,
                  std::function<std::string()> why_not);
  // Delivers the URL as a tapped notification; `done` once the application
  // is in front again.
  void open_url(const std::string& url, std::function<void()> done);

  struct LogLines;
  void watch_log();
  void unwatch_log();

  Options m_options;
  std::shared_ptr<LogLines> m_log;
  PlatformLog::Sink m_previous_sink;
  bool m_watching_log = false;
  size_t m_index = 0;
  TimePoint m_step_start{};
  std::shared_ptr<runloop::Timer> m_timer;
  bool m_finished = false;
};

} // namespace platform::device
