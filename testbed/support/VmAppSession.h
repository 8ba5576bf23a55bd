#pragma once
// Runs the application's scripted sessions (and other commands) for the
// end-to-end tests: a command in a folder to its end, its standard output
// and error together, under coreutils' timeout so that a hang fails the test
// instead of holding it; and velmorin on a script against a testbed's
// settings, with its home in the session's folder.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace VM {

class VmTestbed;

// The build's application host.
extern const std::string kVelmorinBinary;

// The first-run guide of a fresh home swiped through, then the home page.
extern const char* const kPastTheGuide;

struct ProcessRun {
  int status = -1;    // the exit status (124: ended by the timeout)
  std::string output; // standard output and error
};

// Runs `command` through /bin/sh in `dir` to its end.
ProcessRun run_in(const std::filesystem::path& dir, const std::string& command,
                  std::chrono::seconds timeout = std::chrono::seconds(300));

// "velmorin --home HOME --settings <the testbed's> EXTRA", for run_in.
std::string velmorin_command(const std::filesystem::path& home, const VmTestbed& testbed, const std::string& extra);

struct SessionOptions {
  std::string name = "session";  // the script is written to <dir>/<name>.vms
  std::filesystem::path home;    // empty: <dir>/home
  std::string extra_args;        // before --script (e.g. "--seen-guide")
  std::chrono::seconds timeout{300};

  SessionOptions& named(std::string n) {
    name = std::move(n);
    return *this;
  }
  SessionOptions& with_args(std::string args) {
    extra_args = std::move(args);
    return *this;
  }
  SessionOptions& within(std::chrono::seconds t) {
    timeout = t;
    return *this;
  }
};

// Writes `script` into `dir` and runs velmorin on it there.
ProcessRun run_session(const std::filesystem::path& dir, const VmTestbed& testbed, const std::string& script,
                       const SessionOptions& options = {});

} // namespace VM
