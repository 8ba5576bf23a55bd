// Connector chains: which chain a candidate gets, and the state machine of
// its connectors (start, time-outs on the manual clock, fallbacks, the
// NAT-session step), over fake transports.

#include "kernel/Peer/CVpConnector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/Peer/CVpConnectorSession.h"
#include "kernel/common/VmNet.h"
#include "kernel/Peer/VpConnectorTestSupport_test.h"
#include "foundation/VmClock.h"

namespace connector_test {

using namespace connector_test;

// Fixture for chains that run without a connector set or a real network: the clock moves under
// test control and the fake world records the transports a chain makes and the connects they
// receive. Tests drive a chain by calling step() themselves, one call per thread-pool pass.
class Connector : public ::testing::Test {
protected:
  Connector() : m_scoped(m_clock) {}
  // The installed hooks may point into a FakeSessions local to the test body, which is already
  // destroyed here, so they are cleared before another test can call them.
  ~Connector() override { set_connector_nat_sessions({}); }

  // The set is null, so tests judge a success by the state step() returns, not by a posted
  // message.
  std::unique_ptr<CVpConnector> make(const link_node_with_ih& r) { return make_connector(r, m_world.env(), nullptr); }

  // Declared before m_scoped, whose constructor takes it: members are built in declaration order
  // and destroyed in reverse.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  FakeWorld m_world;
};

// Compares the chain make_connector builds with a spelled-out shape, top first, where "tcp>udpt"
// is TCP with a reliable-UDP fallback and an empty string means no chain. The rows work mostly in
// pairs that differ in one input: with NAT type 1, source 1 gives "session>udpt" while source 2
// gives "udpt" alone.
TEST_F(Connector, ChainByCandidateLinkKindNatAndSettings) {
  struct Case {
    const char* name;
    bool super_node;
    bool udpt_flag;
    uint16_t nat;
    int32_t source;
    uint32_t kind;
    bool disable_tcp, disable_udpt, udpt_priority, ms_add_udpt;
    uint32_t net_type;
    const char* chain;
    // Looked at only when the chain starts with TCP. A raw transport is expected to have been made
    // without a protocol object.
    bool raw_tcp;
  };
  const Case cases[] = {
      {"plain peer, open NAT", false, false, 0, 0, 6, false, false, true, false, 1, "tcp", false},
      {"reliable-UDP peer preferred", false, true, 3, 0, 6, false, false, true, false, 1, "udpt", false},
      {"preference off: TCP with fallback", false, true, 3, 0, 6, false, false, false, false, 1, "tcp>udpt", false},
      {"preference off, kind 4: TCP alone, raw", false, true, 3, 0, 4, false, false, false, false, 1, "tcp", true},
      {"kind 7 is raw and may fall back", false, true, 0, 0, 7, false, false, false, false, 1, "tcp>udpt", true},
      {"difficult NAT, traversal allowed", false, true, 1, 1, 6, false, false, true, false, 1, "session>udpt", false},
      {"kind 3 behind a difficult NAT", false, true, 1, 1, 3, false, false, true, false, 1, "session>udpt", false},
      {"difficult NAT, learnt by exchange", false, true, 1, 2, 6, false, false, true, false, 1, "udpt", false},
      {"open NAT never gets a session", false, true, 3, 1, 6, false, false, false, false, 1, "tcp>udpt", false},
      {"media server preferring reliable UDP", true, true, 0, 0, 6, false, false, true, false, 1, "", false},
      {"media server with item 66", true, true, 0, 0, 6, false, false, true, true, 1, "udpt", false},
      {"media server over TCP has no fallback", true, true, 0, 0, 6, false, false, false, false, 1, "tcp", false},
      {"mobile network", false, true, 3, 0, 6, false, false, true, false, 2, "", false},
      {"mobile network with item 66", false, true, 3, 0, 6, false, false, true, true, 2, "udpt", false},
      {"TCP off, no reliable-UDP flag", false, false, 0, 0, 6, true, false, true, false, 1, "", false},
      {"reliable UDP off", false, true, 3, 0, 6, false, true, true, false, 1, "", false},
      {"TCP off, kind 4", false, false, 0, 0, 4, true, false, true, false, 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world drops the transports of the previous row. The settings have to be in place
    // before make(), which builds the environment from them.
    m_world = FakeWorld();
    m_world.settings.disable_tcp = c.disable_tcp;
    m_world.settings.disable_udpt = c.disable_udpt;
    m_world.settings.increase_udpt_priority = c.udpt_priority;
    m_world.settings.ms_add_udpt = c.ms_add_udpt;
    m_world.net_type = c.net_type;
    auto chain = make(request(c.super_node, c.udpt_flag, c.nat, c.source, c.kind));
    EXPECT_EQ(shape(chain.get()), c.chain);
    // rfind with position 0 matches only at the start, so this is a prefix test. The emptiness
    // check comes first because back() needs an element.
    if (!m_world.tcp.empty() && shape(chain.get()).rfind("tcp", 0) == 0) {
      EXPECT_EQ(m_world.tcp.back()->m_mode == CVmTcpTransmit::Mode::kRaw, c.raw_tcp);
      EXPECT_EQ(m_world.tcp.back()->m_has_protocol, !c.raw_tcp);
    }
  }
  link_node_with_ih zero = request(false, true, 0, 0, 6);
  zero.node.peer.id = peer_id_t(std::vector<uint8_t>(20, 0).data(), 20);
  EXPECT_EQ(make(zero), nullptr);
}

// Follows one TCP connect from the first step to the hand-over and checks that the connecting
// counter goes up by one and comes back down exactly once.
TEST_F(Connector, StartsWithTheCandidatesAddressAndHandsOverOnConnect) {
  // Counts are compared with the value at entry, so the test does not need the counter to start at
  // zero.
  const int32_t before = static_cast<int32_t>(counter_value(connecting_counter()));
  auto chain = make(request(false, false, 0, 0, 6));
  ASSERT_EQ(shape(chain.get()), "tcp");
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kConnecting);
  ASSERT_EQ(m_world.tcp[0]->m_connects.size(), 1u);
  const CVpPerIOPkt& unit = *m_world.tcp[0]->m_connects[0];
  EXPECT_EQ(unit.operation, CVpPerIOPkt::kConnect);
  EXPECT_EQ(unit.address.sin_port, htons(8000));
  EXPECT_EQ(unit.address.sin_addr.s_addr, htonl(0x0A000002));
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), before + 1);

  // A step before the transport becomes usable changes nothing. The status set next is what lets
  // the following step report the connection.
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kConnecting);
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kUsable;
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kConnected);
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), before);
  // The unit was given back on connecting, so destroying the chain must not lower the counter a
  // second time.
  chain.reset();
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), before);
}

// Versions 12 and 13 sit on either side of the scramble limit: 12 > 12 is false and gives 0, 13 >
// 12 gives 1.
TEST_F(Connector, ReliableUdpConnectCarriesLocalAddressPortAndScrambleFlag) {
  for (const uint16_t version : {12, 13}) {
    SCOPED_TRACE(version);
    m_world = FakeWorld();
    link_node_with_ih r = request(false, true, 3, 0, 6);
    // The version is part of the peer id, so the id is replaced before the chain is made from the
    // request.
    r.node.peer.id = traits_id(false, true, version);
    auto chain = make(r);
    ASSERT_EQ(shape(chain.get()), "udpt");
    CVpConnector::step(*chain);
    ASSERT_EQ(m_world.udpt[0]->m_connects.size(), 1u);
    const CVpPerIOPkt& unit = *m_world.udpt[0]->m_connects[0];
    EXPECT_EQ(unit.address.sin_port, htons(9000));
    EXPECT_EQ(unit.scramble, version > 12 ? 1 : 0);
    // The unit's context carries the local address as the raw bytes of a sockaddr_in. Copying them
    // out avoids reading the buffer through a pointer of another type. 0xC0A80002 is 192.168.0.2.
    sockaddr_in local{};
    std::memcpy(&local, unit.context.data(), sizeof local);
    EXPECT_EQ(local.sin_port, htons(6699));
    EXPECT_EQ(local.sin_addr.s_addr, htonl(0xC0A80002));
  }
}

// Sources 0 and 1 wait the long interval, 5 and 6 the short one. The limit is inclusive: for
// source 5 the attempt is still connecting after 5499 ms and timed out at 5500 ms.
TEST_F(Connector, TimesOutAfterItsRetryIntervalBySource) {
  struct Case {
    int32_t source;
    int64_t interval;
  };
  for (const Case& c : {Case{0, 120000}, Case{1, 120000}, Case{5, 5500}, Case{6, 5500}}) {
    SCOPED_TRACE(c.source);
    m_world = FakeWorld();
    auto chain = make(request(false, false, 0, c.source, 6));
    ASSERT_EQ(shape(chain.get()), "tcp");
    CVpConnector::step(*chain);
    m_clock.advance(c.interval - 1);
    EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kConnecting);
    m_clock.advance(1);
    EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kTimedOut);
    // No fallback: the next step fails it for good.
    EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFailedForGood);
  }
}

// The limit blocks a start only when the count is above it. From a base of 0, the eleventh chain
// sees 10 > 10, which is false, and starts; the twelfth sees 11 > 10 and waits.
TEST_F(Connector, TcpStartsWaitWhileMoreThanTheLimitAreConnecting) {
  m_world.settings.max_concurrent_tcp = 10;
  std::vector<std::unique_ptr<CVpConnector>> chains;
  const int32_t base = static_cast<int32_t>(counter_value(connecting_counter()));
  for (int k = 0; k < 11; ++k) {
    chains.push_back(make(request(false, false, 0, 0, 6, static_cast<uint8_t>(k + 1))));
    // Ten in progress still let an eleventh start.
    EXPECT_EQ(CVpConnector::step(*chains.back()), CVpConnector::kConnecting) << k;
  }
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), base + 11);
  auto waiting = make(request(false, false, 0, 0, 6, 50));
  // A held-back chain stays new and does not fail, so a later step simply tries again.
  EXPECT_EQ(CVpConnector::step(*waiting), CVpConnector::kNew);
  EXPECT_EQ(CVpConnector::step(*waiting), CVpConnector::kNew);
  // One finishes (fails): the waiting one starts on its next step.
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kFailed;
  // The first step turns the transport's failure into state 4; the second finds no fallback and
  // makes it final. By then the chain's unit is back and the count is 10 above the base.
  CVpConnector::step(*chains[0]);
  CVpConnector::step(*chains[0]);
  EXPECT_EQ(chains[0]->state(), CVpConnector::kFailedForGood);
  EXPECT_EQ(CVpConnector::step(*waiting), CVpConnector::kConnecting);
  // The first chain has already given its unit back, so its stop() must leave the counter alone.
  // The other ten and the late starter return the remaining eleven.
  for (auto& c : chains) c->stop();
  waiting->stop();
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), base);
}

// With the reliable-UDP preference off, the chain has TCP on top. The top goes through 1, 4, 6 and
// 7, and the child ends in state 2, so the success belongs to the child and the top is only marked
// as superseded.
TEST_F(Connector, FallbackStartsOnFailureAndItsSuccessSupersedesTheTop) {
  m_world.settings.increase_udpt_priority = false;
  auto chain = make(request(false, true, 3, 0, 6));
  ASSERT_EQ(shape(chain.get()), "tcp>udpt");
  CVpConnector::step(*chain);
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kFailed;
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFailed);
  // The fallback's transport exists from the start, but it gets no connect until the step after
  // the TCP failure.
  EXPECT_TRUE(m_world.udpt[0]->m_connects.empty());
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFallback);
  EXPECT_EQ(chain->child()->state(), CVpConnector::kConnecting);
  ASSERT_EQ(m_world.udpt[0]->m_connects.size(), 1u);
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFallback);
  m_world.udpt[0]->m_status = CVmPerHandlePkt::kUsable;
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kSuperseded);
  EXPECT_EQ(chain->child()->state(), CVpConnector::kConnected);
}

// Whichever way the fallback fails, the top must report state 9, since the top is the only
// connector the set steps and reads.
TEST_F(Connector, FailedFallbackFailsTheWholeChain) {
  struct Case {
    const char* name;
    int32_t udpt_connect_result; // -1: the fallback cannot start
    int32_t steps_after_fallback;
  };
  // A fallback that cannot start fails the top at once; one that starts and
  // times out fails it when its own failure is final.
  for (const Case& c : {Case{"start refused", -1, 0}, Case{"times out", 0, 3}}) {
    SCOPED_TRACE(c.name);
    m_world = FakeWorld();
    m_world.settings.increase_udpt_priority = false;
    m_world.udpt_connect_result = c.udpt_connect_result;
    const int32_t before = static_cast<int32_t>(counter_value(connecting_counter()));
    auto chain = make(request(false, true, 3, 0, 6));
    CVpConnector::step(*chain);
    m_world.tcp[0]->m_status = CVmPerHandlePkt::kFailed;
    CVpConnector::step(*chain);
    int32_t state = CVpConnector::step(*chain);
    if (c.steps_after_fallback > 0) {
      EXPECT_EQ(state, CVpConnector::kFallback);
      m_clock.advance(CVpConnector::kRetryIntervalMs);
      // Three steps are enough for the child's time-out to become final and reach the top.
      for (int k = 0; k < c.steps_after_fallback; ++k) state = CVpConnector::step(*chain);
    }
    EXPECT_EQ(state, CVpConnector::kFailedForGood);
    EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFailedForGood);
    EXPECT_EQ(chain->child()->state(), CVpConnector::kFailedForGood);
    // Stopping a chain that has already failed for good must not take the counter below its
    // starting value.
    chain->stop();
    EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), before);
  }
}

// Stands in for the NAT session layer. It records the ids of opened and closed sessions and keeps
// the sink, so a test can report the outcome itself. The hooks capture this object, so declare it
// before the chain: the chain is then destroyed first and its closing call still finds it alive.
class FakeSessions {
public:
  FakeSessions() {
    set_connector_nat_sessions({[this](const VM::peer& id, const VM::peer& second, VM::nat_session_sink* sink) {
                                  EXPECT_TRUE(second.is_zero());
                                  m_started.push_back(id);
                                  m_sink = sink;
                                  return m_accept;
                                },
                                [this](const VM::peer& id) { m_closed.push_back(id); }});
  }
  // Read when a session is started, so a test can change it after construction as long as it does
  // so before the first step.
  bool m_accept = true;
  VM::nat_session_sink* m_sink = nullptr;
  std::vector<VM::peer> m_started;
  std::vector<VM::peer> m_closed;
};

// The candidate's own port is 9000 and the traversal reports 40001; the child must connect to
// 40001, which shows that the port is replaced before the child starts.
TEST_F(Connector, SessionOpensThePortForItsReliableUdpConnector) {
  FakeSessions sessions;
  const link_node_with_ih r = request(false, true, 1, 1, 6);
  auto chain = make(r);
  ASSERT_EQ(shape(chain.get()), "session>udpt");
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kConnecting);
  ASSERT_EQ(sessions.m_started.size(), 1u);
  EXPECT_EQ(sessions.m_started[0], r.node.peer.id.as_peer());
  const VM::nataddr remote = sessions.m_sink->remote_nataddr();
  EXPECT_EQ(remote.get_public_address().sin_addr.s_addr, htonl(r.node.peer.public_ip));
  EXPECT_EQ(remote.get_public_address().sin_port, htons(9000));
  EXPECT_EQ(remote.type(), 1);

  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kConnecting);
  // Only the port is filled in because the connector takes nothing else from the reported address.
  sockaddr_in found{};
  found.sin_port = htons(40001);
  sessions.m_sink->on_traversal_succeeded(found, remote.type());
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFallback);
  ASSERT_EQ(m_world.udpt[0]->m_connects.size(), 1u);
  EXPECT_EQ(m_world.udpt[0]->m_connects[0]->address.sin_port, htons(40001));
  chain.reset();
  // The success path leaves the session open, so the single close comes from the connector's
  // destructor.
  EXPECT_EQ(sessions.m_closed.size(), 1u);
}

// A refusal puts the connector in state 4 on the first step and a reported failure does so between
// steps; on_fail() then ends the chain. In the last row the session itself succeeds and the chain
// ends because start_fallback() cannot start the child.
TEST_F(Connector, SessionFailuresEndTheChain) {
  struct Case {
    const char* name;
    bool layer_accepts;
    bool report_failure;
    bool establish;
    int32_t udpt_connect_result;
  };
  const Case cases[] = {
      {"the layer refuses to start", false, false, false, 0},
      {"the layer reports a failure", true, true, false, 0},
      {"established, child cannot start", true, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_world = FakeWorld();
    m_world.udpt_connect_result = c.udpt_connect_result;
    FakeSessions sessions;
    sessions.m_accept = c.layer_accepts;
    auto chain = make(request(false, true, 1, 1, 6));
    int32_t state = CVpConnector::step(*chain);
    if (c.report_failure) sessions.m_sink->on_traversal_failed(0);
    if (c.establish) sessions.m_sink->on_traversal_succeeded(sockaddr_in{}, 0);
    // Stops early once the state is final, so rows that need fewer steps share the loop.
    for (int k = 0; k < 2 && state != CVpConnector::kFailedForGood; ++k) state = CVpConnector::step(*chain);
    EXPECT_EQ(state, CVpConnector::kFailedForGood);
    EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFailedForGood);
    EXPECT_EQ(chain->child()->state(), CVpConnector::kFailedForGood);
    chain.reset();
    // The number of closes is left open because on_fail() closes the session and the destructor
    // closes it again.
    EXPECT_FALSE(sessions.m_closed.empty());
  }
}

// The time-out alone does not close the session. The step after it calls on_fail(), which makes
// the first close; destroying the chain makes the second.
TEST_F(Connector, PendingSessionTimesOutAndIsClosedWithItsChain) {
  FakeSessions sessions;
  link_node_with_ih r = request(false, true, 1, 1, 6);
  auto chain = make(r);
  CVpConnector::step(*chain);
  m_clock.advance(CVpConnector::kRetryIntervalMs);
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kTimedOut);
  EXPECT_EQ(CVpConnector::step(*chain), CVpConnector::kFailedForGood);
  EXPECT_EQ(sessions.m_closed.size(), 1u);
  chain.reset();
  EXPECT_EQ(sessions.m_closed.size(), 2u); // closing twice is harmless to the layer
}

} // namespace connector_test
