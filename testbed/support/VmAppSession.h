#pragma once
// Runs the application's scripted sessions (and other commands) for the
// end-to-end tests: a command in a folder to its end, its standard output
// and error together, under coreutils' timeout so that a hang fails the test
// instead of holding it; and velmorin on a script against a testbed's
// settings, with its home in the session's folder, to its end or in the
// background. Also what the sessions against the demo catalogue share: the
// catalogue's folder, a testbed serving it, its first media tile, and the
// build's folder of session pictures.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VM {

class VmChildProcess;
class VmTestbed;
struct VmTestbedOptions;

// The build's application host.
extern const std::string kVelmorinBinary;

// The first-run guide of a fresh home swiped through, then the home page.
extern const char* const kPastTheGuide;

// From the user centre, with its login area waited for: the stand-in's demo
// account logged in with its password; ends once the login area names it.
extern const char* const kDemoLogin;

struct ProcessRun {
  int status = -1;    // the exit status (124: ended by the timeout)
  std::string output; // standard output and error
};

// Called with each line of a command's output (without its '\n') as it comes.
using LineHandler = std::function<void(const std::string& line)>;

// Runs `command` through /bin/sh in `dir` to its end.
ProcessRun run_in(const std::filesystem::path& dir, const std::string& command,
                  std::chrono::seconds timeout = std::chrono::seconds(300), const LineHandler& on_line = {});

// "velmorin --home HOME --settings <the testbed's> EXTRA", for run_in.
std::string velmorin_command(const std::filesystem::path& home, const VmTestbed& testbed, const std::string& extra);

struct SessionOptions {
  std::string name = "session";  // the script is written to <dir>/<name>.vms
  std::filesystem::path home;    // empty: <dir>/home
  std::string extra_args;        // before --script (e.g. "--seen-guide")
  bool diagnostics = false;      // --diagnostics: the application's diagnostic lines (wait-log)
  std::chrono::seconds timeout{300};
  LineHandler on_line;           // run_session: each output line as it comes

  SessionOptions& named(std::string n) {
    name = std::move(n);
    return *this;
  }
  SessionOptions& with_args(std::string args) {
    extra_args = std::move(args);
    return *this;
  }
  // For a session that waits for (or reads) the application's diagnostic
  // lines: "play: ...", "pre-roll: ...", "report: delivered ...", ...
  SessionOptions& with_diagnostics() {
    diagnostics = true;
    return *this;
  }
  SessionOptions& within(std::chrono::seconds t) {
    timeout = t;
    return *this;
  }
  SessionOptions& each_line(LineHandler handler) {
    on_line = std::move(handler);
    return *this;
  }
};

// The lines of a session script that tap a view by its text or name when no
// wait (`wait`, `wait-gone`, `wait-changed`, `wait-still`, `wait-pictures`,
// `tap-until`) has passed since the last step that may change the screen (a tap, swipe,
// scroll, back, return, sleep...; a tap followed by `type` only focuses a
// field), each as "line N taps "TEXT" ...". Such a tap races the
// application: what the step before brings on screen may not be there yet.
std::vector<std::string> taps_without_wait(const std::string& script);

// Writes `script` into `dir` and runs velmorin on it there. A script with
// taps_without_wait is refused (std::invalid_argument naming its lines).
// With VM_SCRIPTS_CHECKED_ONLY set in the environment, sessions (this one
// and start_session's) only check their scripts and run nothing (status 0):
// one pass over the e2e tests then names every script to mend.
ProcessRun run_session(const std::filesystem::path& dir, const VmTestbed& testbed, const std::string& script,
                       const SessionOptions& options = {});

// Writes `script` into `dir` and starts velmorin on it there without waiting
// (options.timeout and on_line do not apply); its output goes to
// <dir>/<name>.out. The session ends with the returned process: by itself,
// by its stop(), or when it is destroyed.
std::unique_ptr<VmChildProcess> start_session(const std::filesystem::path& dir, const VmTestbed& testbed,
                                              const std::string& script, const SessionOptions& options = {});

// The script lines whose steps a session's output reports as failed, in order.
std::vector<int> failed_steps(const std::string& output);

// What a test does once its session has passed a step: `step` is the script
// line as written ("background"), `nth` which of its occurrences (1: the first).
struct OnStep {
  std::string step;
  int nth = 1;
  std::function<void()> action;
};

// A line handler for run_session (SessionOptions::each_line) that runs each
// action once, on the test's thread, when the session's output reports its
// step passed: for what a test does between two steps of the application,
// such as letting go of an answer a stand-in holds. Throws
// std::invalid_argument when a step is not in the script.
LineHandler on_steps(const std::string& script, std::vector<OnStep> actions);

// The whole file (a session's dump, its output); empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// A fresh (emptied) folder for one test's sessions under the build's
// test-output/<area>/<test>: the pictures stay there for a person to look at.
std::filesystem::path fresh_output_dir(const std::string& area, const std::string& test);

// The demo catalogue the build makes (target `demo`); `stamp` marks it whole.
extern const std::filesystem::path kDemoDir;

// Options that start vmtestbed serving the demo catalogue.
VmTestbedOptions demo_testbed_options();

// Switches the demo's ads off: the ad server delivers no ad to any
// placement. False when the switch was refused.
bool stop_ad_deliveries(const VmTestbed& testbed);

// Both media servers (HTTP and dialect) answer 404 to every request until
// the testbed's faults are cleared: no film comes from a server.
void fail_media_servers(VmTestbed& testbed);

// A media tile of the demo's home page.
struct DemoTile {
  std::string block; // the home block's name
  std::string name;  // the tile's text
  std::string id;    // the media id
};

// The first media tile ("mplay") of the demo's home page that is not its
// block's banner; nullopt when there is none or the catalogue is unreadable.
std::optional<DemoTile> first_media_tile();

} // namespace VM
