#pragma once
// Runs a program to its end and captures its standard output, for tests that
// drive real tools (curl, ffmpeg) against the testbed.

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

} // namespace VM
