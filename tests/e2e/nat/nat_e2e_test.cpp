// Kernels behind simulated NATs: a small internet in network namespaces
// (natlab.sh: a public namespace with the stand-ins, per site a router
// namespace with an nftables NAT and a host namespace behind it). Each
// kernel runs in its host namespace and learns its NAT type from the NAT
// detection stand-in; the test waits (with a deadline) for the type the
// kernel reports over its UI socket.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

const std::string kLab = VM_SOURCE_DIR "/tests/e2e/nat/natlab.sh";
const std::string kVmkerneld = VM_BINARY_DIR "/bin/vmkerneld";
const std::string kVmkctl = VM_BINARY_DIR "/bin/vmkctl";
const std::string kVmtestbed = VM_BINARY_DIR "/bin/vmtestbed";
// The public namespace's addresses (natlab.sh): the stand-ins answer on the
// first, the detection stand-in's second-kind answers leave from the second.
const std::string kPublicIp = "198.51.100.1";
const std::string kOtherIp = "198.51.100.2";

std::string ip_tool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(p, X_OK) == 0) return p;
  return "ip";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Why namespaces cannot be made here, or empty when they can.
std::string lab_unavailable() {
  const VM::CommandResult r = VM::run_shell(kLab + " check 2>&1");
  return r.exit_code == 0 ? std::string() : (r.out.empty() ? std::string("natlab.sh check failed") : r.out);
}

// One lab for the length of a test: namespaces up in the constructor, down in
// the destructor (also after a failed assertion).
class Lab {
public:
  Lab(std::string name, const std::vector<std::string>& sites) : m_name(std::move(name)) {
    std::string command = kLab + " up " + m_name;
    for (const auto& s : sites) command += " " + s;
    const VM::CommandResult r = VM::run_shell(command + " 2>&1");
    m_up = r.exit_code == 0;
    m_error = r.out;
  }
  ~Lab() { VM::run_shell(kLab + " down " + m_name); }
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;
  bool up() const { return m_up; }
  const std::string& error() const { return m_error; }
  std::string ns(const std::string& which) const { return m_name + which; }

private:
  std::string m_name;
  bool m_up = false;
  std::string m_error;
};

// A vmkerneld in a host namespace, with its own home and the stand-ins'
// settings rewritten to their public address.
class NsKernel {
public:
  NsKernel(const std::string& ns, const fs::path& dir, const std::string& settings_text) : m_ns(ns) {
    fs::create_directories(dir / "home");
    {
      std::ofstream out(dir / "settings.conf");
      out << std::regex_replace(settings_text, std::regex("127\\.0\\.0\\.1"), kPublicIp);
    }
    m_out = dir / "vmkerneld.out";
    m_child = std::make_unique<VM::VmChildProcess>(
        std::vector<std::string>{ip_tool(), "netns", "exec", ns, kVmkerneld, "--home", (dir / "home").string(),
                                 "--settings", (dir / "settings.conf").string()},
        m_out.string());
  }

  // Waits for the UI socket port line; 0 when it did not come in time.
  int ui_port(milliseconds deadline) {
    const auto end = steady_clock::now() + deadline;
    static const std::regex line("ui_socket_port=([0-9]+)");
    while (m_port == 0 && steady_clock::now() < end && !m_child->poll_exit()) {
      std::smatch m;
      const std::string text = read_file(m_out);
      if (std::regex_search(text, m, line)) m_port = std::stoi(m[1]);
      else std::this_thread::sleep_for(milliseconds(50)); // a process start, not a protocol timer
    }
    return m_port;
  }

  // vmkctl in the kernel's namespace; its standard output.
  std::string vmkctl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{ip_tool(), "netns", "exec", m_ns, kVmkctl, "--port", std::to_string(m_port)};
    argv.insert(argv.end(), args.begin(), args.end());
    return VM::run_command(argv).out;
  }

  // The NAT type the kernel reports; -1 when the query failed.
  int nat_type() const {
    static const std::regex type("nat_type: ([0-9]+)");
    std::smatch m;
    const std::string out = vmkctl({"get-nat"});
    return std::regex_search(out, m, type) ? std::stoi(m[1]) : -1;
  }

  std::string output() const { return read_file(m_out); }

private:
  std::string m_ns;
  fs::path m_out;
  std::unique_ptr<VM::VmChildProcess> m_child;
  int m_port = 0;
};

struct Expected {
  const char* kind;
  std::vector<int> types; // any of these
};

TEST(NatE2E, TheDetectorReportsEachSimulatedNat) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  // Full cone lets the second kind's answer from another address through
  // (type 9); restricted and port-restricted cones drop it (type 1: the
  // detector does not tell them apart); a symmetric NAT maps each server
  // port to another port, upward or downward (types 2 and 4).
  const std::vector<Expected> expected = {
      {"full_cone", {9}}, {"restricted", {1}}, {"port_restricted", {1}}, {"symmetric", {2, 4}}};
  std::vector<std::string> sites;
  for (size_t i = 0; i < expected.size(); ++i) sites.push_back(std::to_string(i + 1) + ":" + expected[i].kind);
  Lab lab("nd" + std::to_string(getpid() % 100000), sites);
  ASSERT_TRUE(lab.up()) << lab.error();

  // The stand-ins in the public namespace, through a wrapper that enters it.
  VM::VmTempDir dir("vmnat.");
  const fs::path wrapper = dir.path() / "vmtestbed-pub";
  {
    std::ofstream out(wrapper);
    out << "#!/bin/sh\nexec " << ip_tool() << " netns exec " << lab.ns("pub") << " " << kVmtestbed << " \"$@\"\n";
  }
  fs::permissions(wrapper, fs::perms::owner_all);
  VM::VmTestbedOptions options;
  options.binary = wrapper.string();
  options.config_json = R"({"nat_detector": {"mode": "open", "other_ip": ")" + kOtherIp + R"("}})";
  VM::VmTestbed testbed(options);
  const std::string settings = read_file(testbed.settings_path());

  std::vector<std::unique_ptr<NsKernel>> kernels;
  for (size_t i = 0; i < expected.size(); ++i) {
    kernels.push_back(std::make_unique<NsKernel>(lab.ns("h" + std::to_string(i + 1)),
                                                 dir.path() / expected[i].kind, settings));
  }
  for (auto& k : kernels) ASSERT_NE(k->ui_port(seconds(30)), 0) << k->output();

  // A detection cycle takes a few passes and, when answers go missing, up to
  // 6 s before its analysis; 30 s bounds it with room.
  std::vector<int> seen(expected.size(), -1);
  const auto end = steady_clock::now() + seconds(30);
  bool all = false;
  while (!all && steady_clock::now() < end) {
    all = true;
    for (size_t i = 0; i < kernels.size(); ++i) {
      if (seen[i] > 0) continue;
      const int t = kernels[i]->nat_type();
      if (t > 0) seen[i] = t;
      else all = false;
    }
    if (!all) std::this_thread::sleep_for(milliseconds(200)); // polling a real process
  }
  const std::string log = read_file(testbed.state_dir() / "received" / "nat_detector.log");
  for (size_t i = 0; i < expected.size(); ++i) {
    bool match = false;
    for (int t : expected[i].types) match = match || seen[i] == t;
    EXPECT_TRUE(match) << expected[i].kind << ": the kernel reports NAT type " << seen[i] << "\n"
                       << "detector log:\n" << log;
  }
}

} // namespace
