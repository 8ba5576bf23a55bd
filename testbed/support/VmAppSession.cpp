/*
 * Runs the velmorin binary on step scripts against a testbed and makes its output usable to
 * end-to-end tests. A session's script is first checked for taps that race the screen, then
 * written into the test's directory and passed by name to a shell command, which either runs to
 * its end (run_session) or stays in the background (start_session). Output lines can reach a
 * handler while the application is still running, which is how on_steps fires actions at chosen
 * steps; failed_steps picks the failures out of the collected text. The remaining helpers prepare
 * output directories, demo data and faults in the testbed's services.
 */
#include "testbed/support/VmAppSession.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace VM {

const std::string kVelmorinBinary = std::string(VM_BINARY_DIR) + "/bin/velmorin";
const std::filesystem::path kDemoDir = std::filesystem::path(VM_BINARY_DIR) / "demo";

// Script steps to put before a test's own. They end in a wait, so taps_without_wait regards the
// screen as settled and a tap may follow directly.
const char* const kPastTheGuide = "wait guidePages 60\n"
                                  "swipe 900 384 100 384\n"
                                  "swipe 900 384 100 384\n"
                                  "swipe 900 384 100 384\n"
                                  "wait 热播推荐 60\n";

// Begins with a tap, so the steps before it must end in a wait or the script is refused. The taps
// on the two fields are each followed by "type" and so keep the screen settled, which lets the tap
// on loginButton pass without a wait of its own.
const char* const kDemoLogin = "tap loginArea\n"
                               "wait VelmorinLoginViewController\n"
                               "tap userNameField\n"
                               "type demo\n"
                               "tap passWordField\n"
                               "type demo123\n"
                               "tap loginButton\n"
                               "wait 演示用户 20\n";

// Runs the command through the shell and blocks until it ends. `command` is taken as shell text,
// so the caller does its quoting. Standard error is merged into the output, so both reach
// run.output and on_line. The handler is called on this thread between reads, and a slow one
// delays the lines after it.
ProcessRun run_in(const std::filesystem::path& dir, const std::string& command, std::chrono::seconds timeout,
                  const LineHandler& on_line) {
  const std::string line =
      "cd '" + dir.string() + "' && timeout " + std::to_string(timeout.count()) + " " + command + " 2>&1";
  ProcessRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  std::string pending; // a line longer than the buffer comes in pieces
  while (std::fgets(buffer.data(), buffer.size(), pipe)) {
    run.output += buffer.data();
    if (!on_line) continue;
    // Joins the pieces until the line end arrives: a line of 5,000 characters comes as 4,095 and
    // then 905 plus its "\n", and the handler gets it once, without the "\n".
    pending += buffer.data();
    if (pending.back() != '\n') continue;
    pending.pop_back();
    on_line(pending);
    pending.clear();
  }
  // The last line may lack a line end, for instance when the process was stopped in the middle of
  // it.
  if (on_line && !pending.empty()) on_line(pending);
  const int rc = ::pclose(pipe);
  // The timeout command exits with 124 when the time ran out, so that shows up as status 124; -1
  // stands for a shell that did not exit normally.
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

std::string velmorin_command(const std::filesystem::path& home, const VmTestbed& testbed, const std::string& extra) {
  // The two paths are quoted, but `extra` is left bare on purpose, so that the shell splits it
  // into separate arguments.
  return kVelmorinBinary + " --home '" + home.string() + "' --settings '" + testbed.settings_path().string() + "' " +
         extra;
}

namespace {

std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& script,
                                   const SessionOptions& options) {
  const auto path = dir / (options.name + ".vms");
  // The temporary stream closes at the end of this statement, so the script is flushed to disk
  // before the application starts.
  std::ofstream(path) << script;
  return path;
}

std::filesystem::path home_of(const std::filesystem::path& dir, const SessionOptions& options) {
  // Sessions run in the same directory share one home unless the options name another.
  return options.home.empty() ? dir / "home" : options.home;
}

} // namespace

namespace {

// The TEXT of a step line after its keyword: unquoted, and for `wait` and
// `wait-changed` without the trailing seconds.
std::string step_text(std::string rest, bool has_seconds) {
  // Takes the characters up to the next quote that has no backslash before it, and ignores what
  // follows, such as a number of seconds. A backslash is dropped and the character after it kept.
  if (!rest.empty() && rest.front() == '"') {
    std::string unquoted;
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      unquoted += rest[i];
    }
    return unquoted;
  }
  while (!rest.empty() && rest.back() == ' ')
    rest.pop_back();
  if (has_seconds) {
    const size_t space = rest.rfind(' ');
    if (space != std::string::npos && space + 1 < rest.size() &&
        rest.find_first_not_of("0123456789.", space + 1) == std::string::npos)
      rest.erase(space);
  }
  return rest;
}

} // namespace

// Splits the script into steps, then walks them with a single flag that a wait sets and a changing
// step clears. For "wait A", "tap B", "tap C" it reports the third line: the wait covers B, but
// the tap on B cleared the flag before C.
std::vector<std::string> taps_without_wait(const std::string& script) {
  // Two numbers such as "900 384" are a screen position. Such a tap looks for no view, so it is
  // never reported, though it still counts as changing the screen.
  static const std::regex point(R"re(-?[0-9]+(\.[0-9]+)? -?[0-9]+(\.[0-9]+)?)re");
  // Steps after which the screen may still be changing when the next begins.
  static const std::vector<std::string> changing = {
      "tap",    "swipe",  "scroll", "return", "back",       "open",      "camera",
      "network", "remote", "sleep",  "background", "foreground"};
  struct Step {
    int line;
    std::string keyword;
    std::string rest;
  };
  std::vector<Step> steps;
  std::istringstream lines(script);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counts blank and comment lines too, so the reported numbers match the lines of the script as
    // written.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const size_t space = line.find(' ');
    steps.push_back({number, line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
  }
  std::vector<std::string> found;
  bool settled = false; // a wait has passed since the screen last changed (or the session began)
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // tap-until ends with its text on screen and nothing moving: a wait.
    if ((step.keyword.rfind("wait", 0) == 0 && step.keyword != "wait-log") ||
        step.keyword == "tap-until") {
      settled = true;
      continue;
    }
    if (step.keyword == "tap") {
      const std::string text = step_text(step.rest, false);
      // Quotes decide the meaning: 12 34 is a position, while "12 34" in quotes is the text of a
      // view and needs a wait.
      const bool at_point = !step.rest.empty() && step.rest.front() != '"' && std::regex_match(text, point);
      if (!at_point && !settled)
        found.push_back("line " + std::to_string(step.line) + " taps \"" + text +
                        "\" before a wait since the step before changed the screen");
      // A tap that focuses a field for the typing after it changes nothing
      // else on screen.
      if (i + 1 < steps.size() && steps[i + 1].keyword == "type") continue;
    }
    // Keywords outside the list, such as type or wait-log, leave the flag as it was.
    if (std::find(changing.begin(), changing.end(), step.keyword) != changing.end()) settled = false;
  }
  return found;
}

namespace {

// VM_SCRIPTS_CHECKED_ONLY set (not empty): sessions check their scripts and
// run nothing, so that one pass over the e2e tests finds every script that
// would be refused, however each test builds its scripts.
bool scripts_checked_only() {
  const char* only = std::getenv("VM_SCRIPTS_CHECKED_ONLY");
  return only != nullptr && *only != '\0';
}

// A session whose script taps a view no wait has found since the screen last
// changed races the application: on a loaded machine the view is not there
// yet. Such a script is refused before it runs, with the lines to mend.
void check_taps_wait(const std::string& script) {
  const auto found = taps_without_wait(script);
  if (found.empty()) return;
  std::string text =
      "the script taps views before waiting for them (add \"wait TEXT\" before each):";
  for (const auto& line : found)
    text += "\n  " + line;
  // Reports and goes on, because a throw would end the test here and hide the scripts it builds
  // later.
  if (scripts_checked_only()) {
    std::fprintf(stderr, "script check: %s\n", text.c_str());
    return;
  }
  throw std::invalid_argument(text);
}

// The options' arguments before "--script", each followed by a space.
std::string extra_args_of(const SessionOptions& options) {
  std::string extra = options.extra_args.empty() ? std::string() : options.extra_args + " ";
  if (options.diagnostics) extra += "--diagnostics ";
  return extra;
}

} // namespace

ProcessRun run_session(const std::filesystem::path& dir, const VmTestbed& testbed, const std::string& script,
                       const SessionOptions& options) {
  check_taps_wait(script);
  // Comes after the check and before anything is written. Callers get status 0 with empty output,
  // so what they expect to find in the output will be missing in this mode.
  if (scripts_checked_only()) return ProcessRun{0, {}};
  write_script(dir, script, options);
  const std::string extra = extra_args_of(options);
  // The script is named relative to `dir`, which works because run_in changes into it first. The
  // name goes into the command unquoted, so options.name must hold no blanks or shell characters.
  return run_in(dir, velmorin_command(home_of(dir, options), testbed, extra + "--script " + options.name + ".vms"),
                options.timeout, options.on_line);
}

std::unique_ptr<VmChildProcess> start_session(const std::filesystem::path& dir, const VmTestbed& testbed,
                                              const std::string& script, const SessionOptions& options) {
  check_taps_wait(script);
  // Callers still need a child process to hold, so they get one that ends at once with success.
  if (scripts_checked_only())
    return std::make_unique<VmChildProcess>(std::vector<std::string>{"/bin/true"},
                                            (dir / (options.name + ".out")).string());
  write_script(dir, script, options);
  const std::string extra = extra_args_of(options);
  // exec: the child process is velmorin itself, so stop() reaches it.
  const std::string command =
      "cd '" + dir.string() + "' && exec " +
      velmorin_command(home_of(dir, options), testbed, extra + "--script " + options.name + ".vms");
  // No time limit applies here and no line handler is called: options.timeout and options.on_line
  // have no effect on a started session.
  return std::make_unique<VmChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command},
                                          (dir / (options.name + ".out")).string());
}

std::vector<int> failed_steps(const std::string& output) {
  static const std::regex failed(R"re(script: line ([0-9]+) [^\n]*: FAILED after)re");
  std::vector<int> lines;
  for (std::sregex_iterator it(output.begin(), output.end(), failed), end; it != end; ++it)
    lines.push_back(std::stoi((*it)[1]));
  return lines;
}

LineHandler on_steps(const std::string& script, std::vector<OnStep> actions) {
  struct Pending {
    std::string prefix; // "script: line N "
    std::function<void()> action;
    bool done = false;
  };
  // Shared, so that copies of the returned handler use the same done flags and an action does not
  // run once per copy.
  auto pending = std::make_shared<std::vector<Pending>>();
  for (OnStep& a : actions) {
    std::istringstream in(script);
    int number = 0;
    int seen = 0;
    int found = 0;
    for (std::string line; found == 0 && std::getline(in, line);) {
      ++number;
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
      if (line == a.step && ++seen == a.nth) found = number;
    }
    if (found == 0)
      throw std::invalid_argument("on_steps: the script has no step \"" + a.step +
                                  "\" (occurrence " + std::to_string(a.nth) + ")");
    pending->push_back({"script: line " + std::to_string(found) + " ", std::move(a.action)});
  }
  return [pending](const std::string& line) {
    // Goes through the entire list, so several actions on one step run in the order they were
    // given. A step that fails prints no ": ok (" and its action does not run.
    for (Pending& p : *pending) {
      if (p.done || line.rfind(p.prefix, 0) != 0 || line.find(": ok (") == std::string::npos)
        continue;
      // Set before the call, so an action that throws is not run a second time.
      p.done = true;
      p.action();
    }
  };
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path fresh_output_dir(const std::string& area, const std::string& test) {
  const auto dir = std::filesystem::path(VM_BINARY_DIR) / "test-output" / area / test;
  // Clears what an earlier run left. Tests running at the same time therefore need different area
  // and test names, or one would delete the other's files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

VmTestbedOptions demo_testbed_options() {
  VmTestbedOptions options;
  options.extra_args = {"--demo", kDemoDir.string()};
  return options;
}

bool stop_ad_deliveries(const VmTestbed& testbed) {
  // With -f curl exits with an error for HTTP status 400 and above, so a refused request gives
  // false just like a server that cannot be reached. The command uses no files; the temporary
  // directory is just a place to run it in.
  return run_in(std::filesystem::temp_directory_path(),
                "curl -sf -X DELETE http://127.0.0.1:" + std::to_string(testbed.port("adserver")) +
                    "/__vmtestbed/deliver",
                std::chrono::seconds(30))
             .status == 0;
}

void fail_media_servers(VmTestbed& testbed) {
  // A Fault names a single service, so each server gets its own. The faults stay set when this
  // function returns.
  for (const char* service : {"media_server", "media_dialect"}) {
    Fault fault;
    fault.service = service;
    fault.prefix = "/";
    fault.kind = FaultKind::kNotFound;
    testbed.set_fault(fault);
  }
}

std::optional<DemoTile> first_media_tile() {
  try {
    std::ifstream in(kDemoDir / "webapi/config/v7/config/homepage.json");
    // A missing or malformed file throws here and ends in the nullopt at the bottom.
    const auto home = Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
    const auto blocks = home->getArray("blocks");
    for (unsigned b = 0; blocks && b < blocks->size(); ++b) {
      // An entry that is not an object gives a null pointer, and Poco throws when it is used. One
      // such block therefore ends the whole search with nullopt, even if a later block has a
      // fitting tile.
      const auto block = blocks->getObject(b);
      const auto contents = block->getArray("contents");
      // The block's first item is its banner.
      for (unsigned i = 1; contents && i < contents->size(); ++i) {
        const auto item = contents->getObject(i);
        // Items without a "template" count as not matching. In the first match, however, "name"
        // and "id" are required: if one is missing, getValue throws and the result is nullopt, not
        // the next tile.
        if (item->optValue<std::string>("template", "") != "mplay") continue;
        return DemoTile{block->getValue<std::string>("name"), item->getValue<std::string>("name"),
                        item->getValue<std::string>("id")};
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

} // namespace VM
