/*
 * Drives the kernel's login and agent session managers against the testbed's servers and checks
 * both ends of the talk. A test gives a manager its port and a recording context, calls
 * initialize(), then turns run_once() through passes_until(), which also moves the manual clock.
 * What the manager tells the kernel side collects in the context's vectors, and what it sends is
 * read back from the testbed's log of received lines. The login tests script the server's answers
 * before the passes that need them. The fixture installs the settings and the clock before a test
 * body creates its manager.
 */
#include <arpa/inet.h>
#include <poll.h>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/session/CVmLoginServerContext.h"
#include "kernel/session/cvm_agentd_task_manager.h"
#include "kernel/session/cvm_lsv_task_manager.h"
#include "kernel/session/lsv_server.h"
#include "testbed/support/VmReceivedLine.h"
#include "testbed/support/VmTestbed.h"

namespace {

// Gives the login manager fixed values and appends its notifications in call order. Tests compare
// whole vectors, so statuses equal to {0} means that exactly one status came and that it was 0.
class recording_lsv_context : public CVmLoginServerContext {
public:
  recording_lsv_context() : CVmLoginServerContext(hooks()) {}
  lsv_context_hooks hooks() {
    lsv_context_hooks h;
    h.nat_local_address = [] {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(0x7F000001);
      a.sin_port = htons(18000);
      return a;
    };
    h.nat_type = [] { return 3; };
    h.set_network_status = [this](int32_t s) { statuses.push_back(s); };
    h.post_server_command = [this](uint32_t c, uint32_t a) { commands.emplace_back(c, a); };
    h.set_nat_extra = [this](uint32_t v) { extras.push_back(v); };
    return h;
  }
  std::vector<int32_t> statuses;
  std::vector<std::pair<uint32_t, uint32_t>> commands;
  std::vector<uint32_t> extras;
};

// The agent manager's counterpart: a fixed address and peer id go out, and reports are kept as
// strings of their own, so the pointer passed to report() need not outlive the call.
class agent_context : public ivm_agentd_context {
public:
  int address_length() override { return 16; }
  int get_local_address(sockaddr_in& out) override {
    out = {};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(0x7F000001);
    out.sin_port = htons(18001);
    return 0;
  }
  const uint8_t* get_peer_id() override { return peer; }
  int on_proxy_call(const CVpProxyCall&) override { return 0; }
  void count_traversal_result(int64_t) override {}
  void report(const char* record) override { records.emplace_back(record); }
  // The other 18 bytes are zero; the agent test looks only for the leading 5A5B in the login line.
  uint8_t peer[20] = {0x5A, 0x5B};
  std::vector<std::string> records;
};

class SessionsTestbed : public ::testing::Test {
protected:
  void SetUp() override {
    VM::settings_load_file(m_testbed.settings_path().string());
    VM::set_clock(&m_clock);
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the clock is detached while
    // m_clock still exists.
    VM::set_clock(nullptr);
    VM::settings_reset();
  }
  // Passes 20 ms apart until `done` holds; between passes a short poll lets
  // loopback answers arrive (bounded).
  template <typename M, typename F> bool passes_until(M& manager, F done, int max_passes = 300) {
    // The default 300 passes cover 6 s of manual time but only about 1.5 s of real waiting. The
    // condition is tested after each pass, so at least one pass runs even if it already holds.
    for (int i = 0; i < max_passes; ++i) {
      const int r = manager.run_once();
      // A result of -1 ends the loop at once; the condition still decides what is returned.
      if (done() || r == -1) return done();
      m_clock.advance(20);
      ::poll(nullptr, 0, 5);
    }
    return false;
  }

  VM::VmTestbed m_testbed;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking};
};

TEST_F(SessionsTestbed, LoginHeartbeatServerMessageReportsRedirectAndLogout) {
  m_testbed.set_answers("login_server", R"({"kind": "login", "heartbeat": 2, "miss": 3, "flux": 5, "extra": 7})");
  // Command and argument must reach the kernel as the pair {4, 9}, while the acknowledgement names
  // command and id, 4:1.
  m_testbed.set_answers("login_server",
                        R"({"kind": "heartbeat", "times": 1, "message": {"command": 4, "argument": 9, "id": 1, "text": "hi"}})");
  // Declared before the manager, which is given a pointer to it, so it is destroyed after the
  // manager.
  recording_lsv_context context;
  cvm_lsv_task_manager manager;
  manager.state().server_port = lsv_server_port();
  manager.set_context(&context);
  manager.initialize();

  ASSERT_TRUE(passes_until(manager, [&] { return !context.statuses.empty(); }));
  EXPECT_EQ(context.statuses, std::vector<int32_t>{0});
  EXPECT_EQ(context.extras, std::vector<uint32_t>{7});
  const auto login = m_testbed.wait_received("login_server", "login_server\tudp\tlogin");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_NE(login[0].find("nat=3\tlocal=127.0.0.1:18000\t"), std::string::npos);
  EXPECT_NE(login[0].find("client=201"), std::string::npos);

  // The heartbeat after 2 s carries the server message back to the kernel,
  // which hands it on once; the next heartbeat acknowledges it.
  ASSERT_TRUE(passes_until(manager, [&] { return !context.commands.empty(); }, 200));
  EXPECT_EQ(context.commands[0], (std::pair<uint32_t, uint32_t>{4, 9}));
  ASSERT_TRUE(passes_until(manager, [&] {
    return m_testbed.read_received("login_server").find("acks=4:1") != std::string::npos;
  }, 200));
  EXPECT_EQ(context.commands.size(), 1u);

  const uint8_t content[20] = {0xC0};
  manager.queue_report(cvm_lsv_task_manager::kReportPause, content, 12, 34);
  ASSERT_TRUE(passes_until(manager, [&] { return manager.queued_reports(cvm_lsv_task_manager::kReportPause) == 0; }));
  const auto pause = m_testbed.wait_received("login_server", "\tpause\t");
  ASSERT_EQ(pause.size(), 1u);
  EXPECT_NE(pause[0].find("a=12\tb=34"), std::string::npos);

  // The server asks for a new login, which it redirects to the second one.
  m_testbed.set_answers("login_server", R"({"kind": "login", "redirect": true, "times": 1})");
  // Both answers are in place before the next pass runs, so the heartbeat that asks for a login
  // cannot get ahead of the redirect.
  m_testbed.set_answers("login_server", R"({"kind": "heartbeat", "relogin": true, "times": 1})");
  ASSERT_TRUE(passes_until(manager, [&] { return context.statuses.size() == 2; }, 400));
  EXPECT_EQ(m_testbed.wait_received("login_server", "login_server2\tudp\tlogin").size(), 1u);

  manager.stop();
  // The condition never holds, so this just gives the manager up to five more passes, 100 ms of
  // manual time, after stop().
  passes_until(manager, [] { return false; }, 5);
  EXPECT_EQ(m_testbed.wait_received("login_server", "login_server2\tudp\tlogout").size(), 1u);
  EXPECT_EQ(m_testbed.wait_received("login_server", "login_server2\tudp\tflux").size(), 1u);
}

// Three silent UDP attempts move the login to TCP. The login server ends a
// stream after each message it sends; the stand-in keeps its end open, so
// only the kernel closing its own end after each answer makes each later
// request (heartbeats, flux) arrive on a connection of its own, from a new
// client port.
TEST_F(SessionsTestbed, AfterTheTcpFallbackEveryRequestOpensItsOwnConnection) {
  m_testbed.set_answers("login_server",
                        R"({"kind": "login", "heartbeat": 1, "miss": 3, "flux": 2})");
  // Added after the general login answer, yet it has to be used first: three attempts go
  // unanswered, then the general one serves the TCP login.
  m_testbed.set_answers("login_server", R"({"kind": "login", "silent": true, "times": 3})");
  recording_lsv_context context;
  cvm_lsv_task_manager manager;
  manager.state().server_port = lsv_server_port();
  manager.set_context(&context);
  manager.initialize();

  // 1500 passes are 30 s of manual time, room for the three unanswered attempts to run out.
  ASSERT_TRUE(passes_until(
      manager, [&] { return !context.statuses.empty(); }, 1500));
  EXPECT_EQ(context.statuses, std::vector<int32_t>{0});
  EXPECT_EQ(m_testbed.wait_received("login_server", "\tudp\tlogin", 3).size(), 3u);
  const auto login = m_testbed.wait_received("login_server", "\ttcp\tlogin");
  ASSERT_EQ(login.size(), 1u);

  ASSERT_TRUE(passes_until(
      manager,
      [&] {
        const std::string log = m_testbed.read_received("login_server");
        size_t heartbeats = 0;
        for (size_t at = log.find("\ttcp\theartbeat"); at != std::string::npos;
             at = log.find("\ttcp\theartbeat", at + 1))
          ++heartbeats;
        // With heartbeats set to 1 s and flux to 2 s, the 8 s allowed by 400 passes leave ample
        // slack.
        return heartbeats >= 3 && log.find("\ttcp\tflux") != std::string::npos;
      },
      400));
  std::vector<std::string> sources{VM::received_source(login[0])};
  for (const auto& line : m_testbed.wait_received("login_server", "\ttcp\theartbeat", 3))
    sources.push_back(VM::received_source(line));
  sources.push_back(VM::received_source(m_testbed.wait_received("login_server", "\ttcp\tflux")[0]));
  std::set<std::string> distinct(sources.begin(), sources.end());
  // Login, at least three heartbeats and one flux give five or more sources. Two requests sharing
  // a connection would repeat a source, leaving the set smaller than the list.
  EXPECT_EQ(distinct.size(), sources.size()) << "requests shared a connection";
  EXPECT_TRUE(context.statuses == std::vector<int32_t>{0}) << "the session was restarted";
  // Once moved to TCP, the session must not send heartbeats over UDP again.
  EXPECT_EQ(m_testbed.read_received("login_server").find("\tudp\theartbeat"), std::string::npos);
}

TEST_F(SessionsTestbed, AgentLogsInThroughTheBootstrapServer) {
  agent_context context;
  cvm_agentd_task_manager manager;
  manager.params().port = agentd_server_port();
  manager.set_context(&context);
  manager.initialize();
  ASSERT_TRUE(passes_until(manager, [&] { return manager.login_state() == cvm_agentd_task_manager::kStateLoggedIn; }));
  EXPECT_EQ(m_testbed.wait_received("agent_server", "agent_bootstrap\tudp\tredirect").size(), 1u);
  const auto login = m_testbed.wait_received("agent_server", "agent_server\tudp\tlogin");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_NE(login[0].find("peer=5A5B"), std::string::npos);
  EXPECT_NE(login[0].find("local=127.0.0.1:18001"), std::string::npos);
  // Asserted rather than expected, because the next line indexes the second record.
  ASSERT_EQ(context.records.size(), 2u);
  EXPECT_NE(context.records[1].find("&mt=1&"), std::string::npos);
  manager.stop();
  passes_until(manager, [] { return false; }, 5);
  EXPECT_EQ(m_testbed.wait_received("agent_server", "agent_server\tudp\tlogout").size(), 1u);
}

} // namespace
