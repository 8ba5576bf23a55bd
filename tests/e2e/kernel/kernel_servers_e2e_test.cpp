// vmkerneld against vmtestbed's stand-ins for the service's servers: what the
// whole process sends to the login server and to the statistics collector.
// Each case starts its own testbed and kernel and waits in real time (the
// kernel's own timers run: login attempts, heartbeats, report jobs).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testbed/support/VmKernelProcess.h"
#include "testbed/support/VmReceivedLine.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace kernel_servers_e2e_test {

class KernelServersE2E : public ::testing::Test {
protected:
  // Starts the kernel on a fresh home with the testbed's settings.
  void start_kernel() {
    m_kernel = std::make_unique<VM::VmKernelProcess>(m_home.path(), m_testbed->settings_path());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }
  void TearDown() override {
    if (m_kernel) EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
  }
  // One vmkctl request on the kernel's UI socket; its exit status.
  int vmkctl(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {VM::kVmkctlBinary, "--json", "--port", std::to_string(m_kernel->ui_port())});
    return VM::run_command(args).exit_code;
  }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  VM::VmTempDir m_home{"vmkernel-servers."};
  std::unique_ptr<VM::VmKernelProcess> m_kernel;
};

// A login server that never answers over UDP makes the kernel log in over
// TCP. From then on each request reaches the server on a connection of its
// own (a new client port each time), although the stand-in keeps every
// connection open: the kernel closes its end after each answer it takes.
TEST_F(KernelServersE2E, AfterTheTcpFallbackEachLoginServerRequestComesOnANewConnection) {
  VM::VmTestbedOptions options;
  options.config_json = R"({"login_server": {"heartbeat": 1, "miss": 3, "flux": 2}})";
  m_testbed = std::make_unique<VM::VmTestbed>(options);
  VM::Fault silent_udp;
  silent_udp.service = "login_server";
  silent_udp.prefix = "/udp/login";
  silent_udp.kind = VM::FaultKind::kSilence;
  m_testbed->set_fault(silent_udp);
  start_kernel();

  // Three UDP attempts (3, 5 and 7 s) before the first TCP one.
  const auto login =
      m_testbed->wait_received("login_server", "\ttcp\tlogin", 1, std::chrono::seconds(60));
  ASSERT_EQ(login.size(), 1u) << m_testbed->read_received("faults") << m_kernel->output();
  EXPECT_GE(m_testbed->wait_received("faults", "udp login", 3).size(), 3u);
  const auto heartbeats =
      m_testbed->wait_received("login_server", "\ttcp\theartbeat", 3, std::chrono::seconds(30));
  ASSERT_EQ(heartbeats.size(), 3u) << m_testbed->read_received("login_server");
  const auto flux =
      m_testbed->wait_received("login_server", "\ttcp\tflux", 1, std::chrono::seconds(30));
  ASSERT_EQ(flux.size(), 1u) << m_testbed->read_received("login_server");

  std::vector<std::string> sources{VM::received_source(login[0]), VM::received_source(flux[0])};
  for (const auto& line : heartbeats)
    sources.push_back(VM::received_source(line));
  const std::set<std::string> distinct(sources.begin(), sources.end());
  EXPECT_EQ(distinct.size(), sources.size()) << "requests shared a connection:\n"
                                             << m_testbed->read_received("login_server");
  const std::string log = m_testbed->read_received("login_server");
  EXPECT_EQ(log.find("\tudp\theartbeat"), std::string::npos) << log;
  // The silenced UDP logins are not in the log: the one login is the TCP one.
  EXPECT_EQ(log.find("\tlogin\t", log.find("\tlogin\t") + 1), std::string::npos)
      << "the session logged in again:\n"
      << log;
}

// The application's bye makes the kernel send its system-resources record:
// memory figures in MB and the mode 2 the bye passes, where the collector
// reads them. A bye of mode 1 (the application going to the background)
// sends it too, with that same mode 2, though the kernel's own mode becomes 4.
TEST_F(KernelServersE2E, AByeSendsTheSystemResourcesRecordToTheCollector) {
  m_testbed = std::make_unique<VM::VmTestbed>();
  start_kernel();
  ASSERT_EQ(vmkctl({"bye", "0"}), 0);
  const auto first =
      m_testbed->wait_received("stats", "dt=sys_res_used&", 1, std::chrono::seconds(30));
  ASSERT_EQ(first.size(), 1u) << m_testbed->read_received("stats");
  const std::regex record("\tdt=sys_res_used&os=&mem=[1-9]\\d*&vmvm=[1-9]\\d*&vmpm=[1-9]\\d*&pvs=2"
                          "&sid=\\d+&pgid=\\d+&mac=[0-9A-F]{12}&vv=[0-9.]+$");
  EXPECT_TRUE(std::regex_search(first[0], record)) << first[0];

  ASSERT_EQ(vmkctl({"bye", "1"}), 0);
  const auto second =
      m_testbed->wait_received("stats", "dt=sys_res_used&", 2, std::chrono::seconds(30));
  ASSERT_EQ(second.size(), 2u) << m_testbed->read_received("stats");
  EXPECT_TRUE(std::regex_search(second[1], record)) << second[1];
}

} // namespace kernel_servers_e2e_test
