#include <arpa/inet.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/nat/VmProxyRelay.h"
#include "kernel/nat/nat_sessions.h"
#include "kernel/nat/nat_test_support.h"
#include "kernel/session/cvm_agentd_task_manager.h"
#include "testbed/support/VmTestbed.h"

namespace {

using namespace VM::nat_test;

// One kernel's traversal road: an agent client logged in at the stand-in,
// whose relayed records reach this side's session manager, and a loopback
// UDP socket for the greetings.
class kernel_side : public ivm_agentd_context {
public:
  explicit kernel_side(uint8_t tag) : id(make_id(tag, 12)), address(nat(socket.address, VM::nt_cone)) {
    VM::nat_sessions_env env;
    env.local_peer_id = [this] { return id; };
    env.local_nataddr = [this] { return address; };
    env.align = [](uint16_t) {};
    env.relay = [this](const VM::proxy_message& m, const VM::nataddr& remote) {
      agent.send_proxy(proxy_call_from_proxy_message(m, VM::nat_sessions::kRelayCommand), remote.get_public_address(),
                       remote.type());
    };
    env.send = [this](const uint8_t* payload, int length, const sockaddr_in& to) {
      return socket.send(payload, length, to);
    };
    sessions = std::make_unique<VM::nat_sessions>(env);
    agent.params().port = agentd_server_port();
    agent.set_context(this);
    agent.initialize();
  }
  ~kernel_side() override { agent.stop(); }

  // ivm_agentd_context
  int address_length() override { return 16; }
  int get_local_address(sockaddr_in& out) override {
    out = address.get_local_address();
    return 0;
  }
  const uint8_t* get_peer_id() override { return id.data(); }
  int on_proxy_call(const CVpProxyCall& record) override {
    proxy_call_on_connect_user(record, sessions.get());
    return 0;
  }
  void count_traversal_result(int64_t) override {}
  void report(const char* record) override { reports.emplace_back(record); }

  // One pass of both clients' work.
  void pass() {
    agent.run_once();
    sessions->run();
    socket.deliver(*sessions);
  }

  VM::peer id;
  loopback_socket socket;
  VM::nataddr address;
  std::unique_ptr<VM::nat_sessions> sessions;
  cvm_agentd_task_manager agent;
  std::vector<std::string> reports;
};

class AgentRelay : public ::testing::Test {
protected:
  void SetUp() override { VM::settings_load_file(m_testbed.settings_path().string()); }
  void TearDown() override { VM::settings_reset(); }

  // Passes 20 ms apart on the kernels' clock until `done` holds; a short
  // poll between passes lets the stand-in's datagrams arrive (bounded).
  template <typename F> bool passes_until(F done, int max_passes = 1000) {
    for (int i = 0; i < max_passes; ++i) {
      a->pass();
      b->pass();
      if (done()) return true;
      m_clock.advance(20);
      ::poll(nullptr, 0, 2);
    }
    return false;
  }
  void log_in() {
    a = std::make_unique<kernel_side>(1);
    b = std::make_unique<kernel_side>(2);
    ASSERT_TRUE(passes_until([&] {
      return a->agent.login_state() == cvm_agentd_task_manager::kStateLoggedIn &&
             b->agent.login_state() == cvm_agentd_task_manager::kStateLoggedIn;
    }));
  }

  VM::VmTestbed m_testbed;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock m_scoped{m_clock};
  std::unique_ptr<kernel_side> a, b; // after the clock: stopped before it goes
};

// A relay the agent server refuses comes back to the requester as the
// target's failed answer: the traversal ends at once, not after its greeting
// periods, the target never hears of it, and the same candidate can be
// tried again, this time through.
TEST_F(AgentRelay, ARefusedRelayFailsTheTraversalAtOnceAndALaterOneGoesThrough) {
  log_in();
  m_testbed.set_answers("agent_server", R"({"kind": "relay", "refuse": 5, "times": 1})");
  recording_sink sink(b->address);
  const int64_t asked = now_ms();
  ASSERT_TRUE(a->sessions->connect(b->id, VM::peer(), &sink));
  ASSERT_TRUE(passes_until([&] { return !sink.failed.empty(); }, 400));
  EXPECT_LT(now_ms() - asked, 3000); // before any greeting period ran out
  EXPECT_EQ(sink.failed, std::vector<int64_t>{VM::nt_cone});
  EXPECT_TRUE(sink.succeeded.empty());
  EXPECT_EQ(a->sessions->session_count(), 0u);
  EXPECT_EQ(b->sessions->session_count(), 0u);
  const auto refused = m_testbed.wait_received("agent_server", "refused=5");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("delivered=0"), std::string::npos);
  // The relay answer said failure (2): reported as such.
  const auto relay_report = [&] {
    for (const auto& r : a->reports)
      if (r.find("&mt=3&") != std::string::npos) return r;
    return std::string();
  };
  ASSERT_TRUE(passes_until([&] { return !relay_report().empty(); }, 100));
  EXPECT_NE(relay_report().find("&lm=4&"), std::string::npos) << relay_report();

  // Tried again: delivered, and the greetings form the session on both sides.
  sink.failed.clear();
  ASSERT_TRUE(a->sessions->connect(b->id, VM::peer(), &sink));
  ASSERT_TRUE(passes_until([&] { return !sink.succeeded.empty() || !sink.failed.empty(); }, 600));
  EXPECT_TRUE(sink.failed.empty());
  ASSERT_EQ(sink.succeeded.size(), 1u);
  EXPECT_EQ(sink.succeeded[0].sin_port, b->address.get_public_address().sin_port);
  EXPECT_EQ(m_testbed.wait_received("agent_server", "delivered=1").size(), 1u);
}

} // namespace
