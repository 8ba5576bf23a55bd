#include "testbed/support/VmAppSession.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTestbed.h"

namespace VM {

const std::string kVelmorinBinary = VM_VELMORIN_BINARY;
const std::filesystem::path kDemoDir = VM_DEMO_DIR;

const char* const kPastTheGuide = "wait guidePages 60\n"
                                  "swipe 900 384 100 384\n"
                                  "swipe 900 384 100 384\n"
                                  "swipe 900 384 100 384\n"
                                  "wait 热播推荐 60\n";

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
    pending += buffer.data();
    if (pending.back() != '\n') continue;
    pending.pop_back();
    on_line(pending);
    pending.clear();
  }
  if (on_line && !pending.empty()) on_line(pending);
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

std::string velmorin_command(const std::filesystem::path& home, const VmTestbed& testbed, const std::string& extra) {
  return kVelmorinBinary + " --home '" + home.string() + "' --settings '" + testbed.settings_path().string() + "' " +
         extra;
}

namespace {

std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& script,
                                   const SessionOptions& options) {
  const auto path = dir / (options.name + ".vms");
  std::ofstream(path) << script;
  return path;
}

std::filesystem::path home_of(const std::filesystem::path& dir, const SessionOptions& options) {
  return options.home.empty() ? dir / "home" : options.home;
}

} // namespace

ProcessRun run_session(const std::filesystem::path& dir, const VmTestbed& testbed, const std::string& script,
                       const SessionOptions& options) {
  write_script(dir, script, options);
  std::string extra = options.extra_args.empty() ? std::string() : options.extra_args + " ";
  return run_in(dir, velmorin_command(home_of(dir, options), testbed, extra + "--script " + options.name + ".vms"),
                options.timeout, options.on_line);
}

std::unique_ptr<VmChildProcess> start_session(const std::filesystem::path& dir, const VmTestbed& testbed,
                                              const std::string& script, const SessionOptions& options) {
  write_script(dir, script, options);
  std::string extra = options.extra_args.empty() ? std::string() : options.extra_args + " ";
  // exec: the child process is velmorin itself, so stop() reaches it.
  const std::string command =
      "cd '" + dir.string() + "' && exec " +
      velmorin_command(home_of(dir, options), testbed, extra + "--script " + options.name + ".vms");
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

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path fresh_output_dir(const std::string& area, const std::string& test) {
  const auto dir = std::filesystem::path(VM_TEST_OUTPUT_DIR) / area / test;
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
  return run_in(std::filesystem::temp_directory_path(),
                "curl -sf -X DELETE http://127.0.0.1:" + std::to_string(testbed.port("adserver")) +
                    "/__vmtestbed/deliver",
                std::chrono::seconds(30))
             .status == 0;
}

void fail_media_servers(VmTestbed& testbed) {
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
    const auto home = Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
    const auto blocks = home->getArray("blocks");
    for (unsigned b = 0; blocks && b < blocks->size(); ++b) {
      const auto block = blocks->getObject(b);
      const auto contents = block->getArray("contents");
      // The block's first item is its banner.
      for (unsigned i = 1; contents && i < contents->size(); ++i) {
        const auto item = contents->getObject(i);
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
