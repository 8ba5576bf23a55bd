#include "testbed/support/VmAppSession.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "testbed/support/VmTestbed.h"

namespace VM {

const std::string kVelmorinBinary = VM_VELMORIN_BINARY;

const char* const kPastTheGuide = "wait guidePages 60\n"
                                  "swipe 900 384 100 384\n"
                                  "swipe 900 384 100 384\n"
                                  "swipe 900 384 100 384\n"
                                  "wait 热播推荐 60\n";

ProcessRun run_in(const std::filesystem::path& dir, const std::string& command, std::chrono::seconds timeout) {
  const std::string line =
      "cd '" + dir.string() + "' && timeout " + std::to_string(timeout.count()) + " " + command + " 2>&1";
  ProcessRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

std::string velmorin_command(const std::filesystem::path& home, const VmTestbed& testbed, const std::string& extra) {
  return kVelmorinBinary + " --home '" + home.string() + "' --settings '" + testbed.settings_path().string() + "' " +
         extra;
}

ProcessRun run_session(const std::filesystem::path& dir, const VmTestbed& testbed, const std::string& script,
                       const SessionOptions& options) {
  std::ofstream(dir / (options.name + ".vms")) << script;
  const auto home = options.home.empty() ? dir / "home" : options.home;
  std::string extra = options.extra_args.empty() ? std::string() : options.extra_args + " ";
  return run_in(dir, velmorin_command(home, testbed, extra + "--script " + options.name + ".vms"), options.timeout);
}

} // namespace VM
