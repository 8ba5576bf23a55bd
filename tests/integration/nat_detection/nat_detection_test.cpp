// The NAT detector against vmtestbed. Detector passes and the shared UDP
// port's reactor passes are driven by the test on a manual clock; the only
// real waits are bounded waits for the stand-in's answers, during which the
// clock stands still.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "testbed/support/VmTestbed.h"

namespace {

using NatDetector::CVmNatResponseAnalyzer;

// Kernel time that moves only when the test advances it: the reactor's
// pauses between busy passes return at once without moving it, so a
// detector pass is exactly 100 ms after the last.
class StillClock : public VM::IClock {
public:
  int64_t monotonic_ms() override { return m_now.load(); }
  int64_t wall_ms() override { return 1700000000000LL + m_now.load(); }
  void sleep_for(int64_t, const std::atomic<bool>*) override {}
  void advance(int64_t ms) { m_now += ms; }

private:
  std::atomic<int64_t> m_now{1000};
};

class NatDetection : public ::testing::Test {
protected:
  void SetUp() override {
    VM::settings_reset();
    ASSERT_TRUE(VM::settings_load_file(m_tb.settings_path().string()));
    CVmUdpHandlerFactory::instance()->set_handler_type(1);
    m_local.sin_family = AF_INET;
    m_local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CVmNetworkStatusIndicator::instance()->open_udp_handler(m_local);
    ASSERT_NE(m_local.sin_port, 0);
  }
  void TearDown() override {
    CVmUdpHandlerFactory::instance()->remove_handler();
    CVmNetworkStatusIndicator::stop();
    CVmSocketReactor::stop();
    VM::settings_reset();
  }

  // Moves the shared port to a new ephemeral port; the old socket closes.
  void open_fresh_port() {
    CVmUdpHandlerFactory::instance()->remove_handler();
    m_local.sin_port = 0;
    CVmNetworkStatusIndicator::instance()->open_udp_handler(m_local);
    ASSERT_NE(m_local.sin_port, 0);
  }

  void flush() {
    for (int i = 0; i < 3; ++i) CVmSocketReactor::instance()->run_pass(0);
  }
  // One detector pass 100 ms after the last, then the port's traffic.
  void pass(CVmNatDetectorThread& detector) {
    m_clock.advance(100);
    ASSERT_EQ(detector.run_pass(), 0);
    flush();
  }
  // Passes with the clock standing still until the first-kind answers of the
  // server's two ports (and the second-kind answer when one is expected)
  // have reached the analyzer; bounded in real time.
  bool await_answers(CVmNatDetectorThread& detector, bool kind2) {
    const CVmNatResponseAnalyzer& analyzer = CVmNatResponseAnalyzer::instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      CVmSocketReactor::instance()->run_pass(20);
      detector.run_pass();
      flush();
      const bool answered =
          !analyzer.servers().empty() && analyzer.ports().size() == 2 &&
          analyzer.answer(analyzer.servers().front(), analyzer.ports()[0]).answered &&
          analyzer.answer(analyzer.servers().front(), analyzer.ports()[1]).answered;
      if (answered && (!kind2 || !analyzer.no_kind2_answer())) return true;
    }
    return false;
  }
  // A whole cycle: start, requests out, answers in, analysis.
  VM::nataddr detect(CVmNatDetectorThread& detector, bool answers, bool kind2) {
    detector.prepare();
    for (int i = 0; i < 4; ++i) pass(detector); // start, resolve, encode, send
    if (answers) {
      EXPECT_TRUE(await_answers(detector, kind2)) << "the stand-in's answers did not arrive";
    }
    for (int i = 0; i < 100 && !detector.is_detected(); ++i) pass(detector);
    EXPECT_TRUE(detector.is_detected());
    return detector.get_nat_info();
  }

  VM::VmTestbed m_tb;
  StillClock m_clock;
  VM::ScopedClock m_scoped{m_clock};
  sockaddr_in m_local{};
};

TEST_F(NatDetection, EachSimulatedNatIsFoundAsItsType) {
  struct Case {
    const char* rule;
    bool answers;
    bool kind2;
    int64_t type;
    const char* pub;
    bool mapped; // the public port is the stand-in's mapping, else the local port
    bool keepalive;
  } cases[] = {
      {R"({"mode": "open"})", true, true, 3, "127.0.0.1", false, false},
      {R"({"mode": "full_cone"})", true, true, 9, "203.0.113.5", true, true},
      {R"({"mode": "restricted"})", true, false, 1, "203.0.113.5", true, true},
      {R"({"mode": "symmetric"})", true, false, 2, "203.0.113.5", true, false},
      {R"({"mode": "symmetric_down"})", true, false, 4, "203.0.113.5", true, false},
      {R"({"mode": "symmetric", "kind2": true})", true, true, 10, "203.0.113.5", true, false},
      {R"({"silent": true})", false, false, 0, "127.0.0.1", false, false},
  };
  int keepalives = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Each cycle on a port of its own: a detector repeats its requests until
    // answered, and an answer the stand-in sends late goes to the earlier
    // cycle's port, never into the next cycle. The new rule wins over the
    // earlier ones at once (the last set wins).
    open_fresh_port();
    const uint16_t local_port = ntohs(m_local.sin_port);
    const uint16_t mapped = static_cast<uint16_t>(20000 + local_port % 20000);
    m_tb.set_answers("nat_detector", c.rule);
    CVmNatDetectorThread detector;
    const VM::nataddr found = detect(detector, c.answers, c.kind2);
    EXPECT_EQ(found.type(), c.type);
    char text[INET_ADDRSTRLEN] = {};
    const sockaddr_in pub = found.get_public_address();
    inet_ntop(AF_INET, &pub.sin_addr, text, sizeof text);
    EXPECT_EQ(std::string(text), c.pub);
    EXPECT_EQ(ntohs(pub.sin_port), c.mapped ? mapped : local_port);
    EXPECT_EQ(found.get_local_address().sin_port, m_local.sin_port);
    // The requests carried the shared socket's own address.
    EXPECT_FALSE(m_tb.wait_received("nat_detector", "local=127.0.0.1:" + std::to_string(local_port)).empty());

    // A cone NAT's mapping is kept open: keep-alives reach the stand-in.
    for (int i = 0; i < 10; ++i) pass(detector);
    if (c.keepalive) {
      keepalives += 1;
      EXPECT_EQ(m_tb.wait_received("nat_detector", "\tkeepalive\tlen=18", keepalives).size(),
                static_cast<size_t>(keepalives));
    }
    detector.stop();
    EXPECT_EQ(detector.get_nat_info().type(), c.type) << "readable after the stop";
  }
  EXPECT_EQ(m_tb.wait_received("nat_detector", "\tkeepalive\t", keepalives + 1,
                               std::chrono::milliseconds(200))
                .size(),
            0u)
      << "no keep-alive for the other kinds";
}

} // namespace
