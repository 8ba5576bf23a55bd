#pragma once
// Runs a program to its end and captures its standard output, for tests that
// drive real tools (curl, ffmpeg) against the testbed.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace VM {

struct CommandResult {
  int exit_code = -1; // the exit status; 128 + N when killed by signal N
  std::string out;    // everything written to stdout (bytes, not text)
};

// Runs argv[0] (searched in PATH) with argv; stdin is /dev/null, stderr is
// this process's stderr. REQUIRES: the program ends by itself (give curl -m).
// Throws std::runtime_error when the program cannot be started.
CommandResult run_command(const std::vector<std::string>& argv);

// Runs `command` through /bin/sh -c (pipes and redirections allowed), under
// the same terms as run_command.
CommandResult run_shell(const std::string& command);

// How often a test looks at what another process does on its own clock and
// threads (a kernel's download, a file it writes, a stand-in's log).
inline constexpr std::chrono::milliseconds kPollEvery{100};

// Waits on another process: asks `done` until it holds or `bound` has passed,
// pausing kPollEvery between two asks. The answer decides, never the pause:
// it only keeps a waiting test from spinning, or from starting a tool (vmkctl,
// a process that costs tens of milliseconds of processor time to load) back
// to back. `done` is asked once more at the bound; its last answer.
bool poll_process(const std::function<bool()>& done, std::chrono::steady_clock::duration bound);

} // namespace VM
