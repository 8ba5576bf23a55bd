// The connector set: chains per posted candidate, outcomes to the
// connection sink (failures while stepping, successes after), withdrawal
// by info hash.

#include "kernel/Peer/CVpConnectors.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/common/VmNet.h"
#include "kernel/Peer/VpConnectionSink.h"
#include "kernel/Peer/VpConnectorTestSupport_test.h"
#include "foundation/VmClock.h"

namespace connectors_test {

using namespace connector_test;

// A copy of the message fields the tests compare, so nothing refers to the message once the sink
// has returned. The address tells candidates apart when several report.
struct Outcome {
  int32_t kind;
  bool has_handler;
  VM::peer info_hash;
  uint32_t public_ip;
};

// Installs a sink that records every outcome. It captures the fixture, so the destructor takes it
// out while the recording vectors still exist.
class ConnectorSet : public ::testing::Test {
protected:
  ConnectorSet() : m_scoped(m_clock) {
    set_connection_sink([this](const CVmPerHandleMsg& m) {
      m_outcomes.push_back({m.kind, m.handler != nullptr, m.info_hash, m.link_node.peer.public_ip});
      // A failure carries no transport, so m_handlers holds successes only and its indexes can
      // differ from those of m_outcomes.
      if (m.handler) m_handlers.push_back(m.handler);
      return 0;
    });
  }
  ~ConnectorSet() override { set_connection_sink(nullptr); }

  // Must stay declared before m_scoped, which is constructed from it: members are initialised in
  // declaration order.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  FakeWorld m_world;
  std::vector<Outcome> m_outcomes;
  std::vector<std::shared_ptr<CVmPerHandlePkt>> m_handlers;
};

// A refused candidate must leave nothing behind: post_connect answers -1 and the chain count stays
// at 0.
TEST_F(ConnectorSet, RefusesCandidatesWithoutAnyConnect) {
  m_world.settings.disable_tcp = true;
  m_world.settings.disable_udpt = true;
  CVpConnectors set(m_world.env());
  EXPECT_EQ(set.post_connect(request(false, true, 0, 0, 6)), -1);
  link_node_with_ih zero = request(false, false, 0, 0, 6);
  zero.node.peer.id = peer_id_t(std::vector<uint8_t>(20, 0).data(), 20);
  EXPECT_EQ(set.post_connect(zero), -1);
  EXPECT_EQ(set.chain_count(), 0u);
  EXPECT_EQ(CVpConnectors::instance(), &set);
}

TEST_F(ConnectorSet, SuccessIsReportedOnceWithItsTransportAndFallbackUntouched) {
  m_world.settings.increase_udpt_priority = false;
  CVpConnectors set(m_world.env());
  const link_node_with_ih r = request(false, true, 3, 0, 6, 4);
  ASSERT_EQ(set.post_connect(r), 0);
  set.run();
  // The first pass has only started the connect; the outcome waits for a pass that finds the
  // transport usable.
  EXPECT_TRUE(m_outcomes.empty());
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kUsable;
  set.run();
  ASSERT_EQ(m_outcomes.size(), 1u);
  EXPECT_EQ(m_outcomes[0].kind, CVmPerHandleMsg::kConnected);
  EXPECT_TRUE(m_outcomes[0].has_handler);
  EXPECT_EQ(m_outcomes[0].info_hash, r.info_hash);
  EXPECT_EQ(m_outcomes[0].public_ip, r.node.peer.public_ip);
  // The sink must get the very transport that connected, not another object for the same address.
  EXPECT_EQ(m_handlers[0].get(), m_world.tcp[0].get());
  EXPECT_EQ(set.chain_count(), 0u);
  // The fallback transport exists in the chain, but once TCP has connected it must never have been
  // asked to connect.
  EXPECT_TRUE(m_world.udpt[0]->m_connects.empty());
  // A further pass shows that the success was not left queued: the count stays at 1.
  set.run();
  EXPECT_EQ(m_outcomes.size(), 1u);
}

// Both transports of the chain fail, yet the sink hears of the candidate once, since a failure
// stands for the whole chain and not for one transport.
TEST_F(ConnectorSet, FailedChainIsReportedOnceWhateverItsLength) {
  m_world.settings.increase_udpt_priority = false;
  m_world.udpt_connect_result = -1;
  CVpConnectors set(m_world.env());
  const link_node_with_ih r = request(false, true, 3, 0, 6, 1);
  ASSERT_EQ(set.post_connect(r), 0); // tcp>udpt, both will fail
  set.run();
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kFailed;
  // More passes than the two-step chain needs, so that a repeated report would show up in the
  // count.
  for (int k = 0; k < 5; ++k) set.run();
  ASSERT_EQ(m_outcomes.size(), 1u);
  EXPECT_EQ(m_outcomes[0].kind, CVmPerHandleMsg::kFailed);
  EXPECT_FALSE(m_outcomes[0].has_handler);
  EXPECT_EQ(m_outcomes[0].info_hash, r.info_hash);
  EXPECT_EQ(m_outcomes[0].public_ip, r.node.peer.public_ip);
  EXPECT_EQ(set.chain_count(), 0u);
}

// The chain posted first is the one that connects, yet its outcome comes second. The order
// therefore follows from the two reporting steps of a pass, not from the order of posting.
TEST_F(ConnectorSet, WithinOnePassFailuresPrecedeSuccesses) {
  CVpConnectors set(m_world.env());
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 1)), 0);
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 2)), 0);
  set.run();
  m_world.tcp[1]->m_status = CVmPerHandlePkt::kFailed;
  set.run();
  EXPECT_TRUE(m_outcomes.empty());
  // The pass that saw the failed transport reported nothing yet; that candidate's failure comes
  // out one pass later. Making the first transport usable only now puts both outcomes into the
  // same pass.
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kUsable;
  set.run(); // the first chain connects, the second fails for good
  ASSERT_EQ(m_outcomes.size(), 2u);
  EXPECT_EQ(m_outcomes[0].kind, CVmPerHandleMsg::kFailed);
  EXPECT_EQ(m_outcomes[0].public_ip, 0x0A000003u);
  EXPECT_EQ(m_outcomes[1].kind, CVmPerHandleMsg::kConnected);
  EXPECT_EQ(m_outcomes[1].public_ip, 0x0A000002u);
}

TEST_F(ConnectorSet, WithdrawingATaskDropsItsChainsSilently) {
  CVpConnectors set(m_world.env());
  // The counter is checked as a difference, so the test does not depend on what it held before.
  const int32_t before = static_cast<int32_t>(counter_value(connecting_counter()));
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 1)), 0);
  // The same candidate posted twice gives two chains, not one. The withdrawal below must drop both
  // and leave the other info hash alone: the counter goes from +3 to +1.
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 1)), 0);
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 2)), 0);
  set.run();
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), before + 3);
  link_node_with_ih withdraw = request(false, false, 0, 0, 6, 1);
  withdraw.add = 0;
  EXPECT_EQ(set.post_connect(withdraw), 0);
  EXPECT_EQ(set.chain_count(), 1u);
  EXPECT_EQ(static_cast<int32_t>(counter_value(connecting_counter())), before + 1);
  // A pass after the withdrawal would bring out any outcome still queued for the dropped chains.
  set.run();
  EXPECT_TRUE(m_outcomes.empty());
}

// A connect withdrawn while in progress gives its transport back: the
// reliable-UDP connection set holds one connection per remote address and
// port, so one left open refuses every later connect to that kernel, for
// every task. A connected transport lives on in its peer.
TEST_F(ConnectorSet, WithdrawnConnectsCloseTheirTransportsConnectedOnesDoNot) {
  CVpConnectors set(m_world.env());
  ASSERT_EQ(set.post_connect(request(false, true, 3, 0, 6, 1)), 0); // reliable UDP alone
  ASSERT_EQ(set.post_connect(request(false, true, 3, 0, 6, 2)), 0);
  set.run();
  ASSERT_EQ(m_world.udpt.size(), 2u);
  ASSERT_EQ(m_world.udpt[0]->m_connects.size(), 1u);
  m_world.udpt[1]->m_status = CVmPerHandlePkt::kUsable;
  set.run(); // the second connects and goes to its peer
  ASSERT_EQ(m_outcomes.size(), 1u);
  // Carries the info hash of the first candidate, whose connect is still in progress. The second
  // chain has already left the set, so the count falls to 0.
  link_node_with_ih withdraw = request(false, true, 3, 0, 6, 1);
  withdraw.add = 0;
  EXPECT_EQ(set.post_connect(withdraw), 0);
  EXPECT_EQ(set.chain_count(), 0u);
  EXPECT_EQ(m_world.udpt[0]->m_closes, 1);
  EXPECT_EQ(m_world.udpt[1]->m_closes, 0);
  EXPECT_EQ(m_outcomes.size(), 1u);
}

// The sink calls post_connect from inside run on the same thread, which the recursive lock allows.
// Stepping must also survive the list of chains growing under it.
TEST_F(ConnectorSet, SinkMayPostNewConnectsDuringAPass) {
  CVpConnectors set(m_world.env());
  set_connection_sink([&](const CVmPerHandleMsg& m) {
    m_outcomes.push_back({m.kind, m.handler != nullptr, m.info_hash, m.link_node.peer.public_ip});
    // The pool answers a failure with its next candidates.
    set.post_connect(request(false, false, 0, 0, 6, 7));
    set.post_connect(request(false, false, 0, 0, 6, 8));
    return 0;
  });
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 1)), 0);
  ASSERT_EQ(set.post_connect(request(false, false, 0, 0, 6, 2)), 0);
  set.run();
  m_world.tcp[0]->m_status = CVmPerHandlePkt::kFailed;
  m_world.tcp[1]->m_status = CVmPerHandlePkt::kFailed;
  set.run();
  set.run();
  EXPECT_EQ(m_outcomes.size(), 2u);
  // Both failed chains are gone, and each of the two outcomes posted two new candidates: 2 x 2 =
  // 4.
  EXPECT_EQ(set.chain_count(), 4u);
}

} // namespace connectors_test
