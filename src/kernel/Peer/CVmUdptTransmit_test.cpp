// Two in-process endpoints over reliable UDP on 127.0.0.1: each endpoint
// has its own connection set behind its own facade. A connects through the
// connector set, B accepts through the listener set; the test drives every
// pass itself on the manual clock.

#include "kernel/Peer/CVmUdptTransmit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/CVmListeners.h"
#include "kernel/Peer/CVmUdptListener.h"
#include "kernel/Peer/CVpConnectors.h"
#include "kernel/Peer/VpConnectionSink.h"
#include "kernel/Peer/VpConnectorTestSupport_test.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/VmUpdtObserver.h"
#include "plugin/Dump/VmConfig.h"

namespace udpt_transmit_test {

using Bytes = std::vector<uint8_t>;

// The facade of one endpoint: its own connection set.
class SetFacade : public udpt_facade {
public:
  explicit SetFacade(CVpUdpts& set) : m_set(set) {}
  uint32_t open() override { return m_set.open_socket(); }
  int set_handler(int32_t id, std::shared_ptr<CVmUdptHandler> handler) override {
    return id < 0 ? -1 : m_set.set_handler(static_cast<uint32_t>(id), std::move(handler));
  }
  int accept(std::shared_ptr<CVmUdptHandler> h, std::unique_ptr<CVpPerIOPkt> u) override {
    return m_set.post_operation(std::move(h), std::move(u), CVpUdptSocket::kAccept);
  }
  int connect(std::shared_ptr<CVmUdptHandler> h, std::unique_ptr<CVpPerIOPkt> u) override {
    return m_set.post_operation(std::move(h), std::move(u), CVpUdptSocket::kConnect);
  }
  int send(std::shared_ptr<CVmUdptHandler> h, std::unique_ptr<CVpPerIOPkt> u) override {
    ++m_sends;
    return m_set.post_operation(std::move(h), std::move(u), CVpUdptSocket::kSend);
  }
  int recv(std::shared_ptr<CVmUdptHandler> h, std::unique_ptr<CVpPerIOPkt> u) override {
    ++m_receives;
    return m_set.post_operation(std::move(h), std::move(u), CVpUdptSocket::kRecv);
  }
  int cancel(std::shared_ptr<CVmUdptHandler> h, std::unique_ptr<CVpPerIOPkt> u) override {
    ++m_cancels;
    return m_set.post_operation(std::move(h), std::move(u), CVpUdptSocket::kCancel);
  }
  void close(int32_t id) override {
    if (id >= 0) m_set.close_socket(static_cast<uint32_t>(id));
  }
  int32_t query_rcv_quantity(int32_t id, int32_t piece, int32_t offset) override {
    return m_set.query_rcv_quantity(static_cast<uint32_t>(id), static_cast<uint32_t>(piece),
                                    static_cast<uint32_t>(offset));
  }
  int m_sends = 0;
  int m_receives = 0;
  int m_cancels = 0;

private:
  CVpUdpts& m_set;
};

// One endpoint: a UDP socket and a connection set sending through it.
class Endpoint {
public:
  Endpoint() {
    m_fd = VM::UniqueFd(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof m_address;
    ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&m_address), &len);
    m_set = std::make_unique<CVpUdpts>([this](const CVpPacket& p) { return wire_send(p); }, 0);
    m_facade = std::make_unique<SetFacade>(*m_set);
  }

  int wire_send(const CVpPacket& packet) {
    std::vector<uint8_t> datagram(1 + CVmUpdtObserver::kSendBuffer);
    datagram[0] = static_cast<uint8_t>(packet.m_scramble);
    const int length = CVmUpdtObserver::encode(packet, datagram.data() + 1);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = packet.m_port;
    to.sin_addr.s_addr = packet.m_address;
    const ssize_t n = ::sendto(m_fd.get(), datagram.data(), static_cast<size_t>(length) + 1, 0,
                               reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n < 0 ? -1 : 0;
  }

  void pump() {
    uint8_t buffer[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) return;
      m_set->push_packet(CVmUpdtObserver::decode(buffer + 1, from.sin_port, from.sin_addr.s_addr,
                                                 static_cast<int>(n) - 1, buffer[0]));
    }
  }

  VM::UniqueFd m_fd;
  sockaddr_in m_address{};
  std::unique_ptr<CVpUdpts> m_set;
  std::unique_ptr<SetFacade> m_facade;
};

Bytes handshake_bytes(uint8_t hash_byte, const peer_id_t& id) {
  const uint8_t hash[20] = {hash_byte, 0xEE};
  vmp_handshake hs;
  hs.build(hash, 20, id.data(), 20, true, 0, 0, 7, vmp_handshake::kClientVersion);
  return {hs.data(), hs.data() + hs.size()};
}

std::unique_ptr<CVpPerIOPkt> message(int32_t type, const Bytes& payload, uint32_t w0 = 0) {
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->node.type = type;
  unit->node.set_w(0, w0);
  if (!payload.empty()) unit->node.set_payload(payload);
  return unit;
}

struct Announced {
  int32_t kind;
  std::shared_ptr<CVmPerHandlePkt> handler;
  VP_PEER_LINK_NODE node;
  VM::peer info_hash;
};

class UdptEndpoints : public ::testing::Test {
protected:
  UdptEndpoints() : m_scoped(m_clock) {
    set_connection_sink([this](const CVmPerHandleMsg& m) {
      m_announced.push_back({m.kind, m.handler, m.link_node, m.info_hash});
      return 0;
    });
  }
  ~UdptEndpoints() override { set_connection_sink(nullptr); }

  void step(int64_t ms = 20) {
    m_clock.advance(ms);
    for (Endpoint* e : {&m_a, &m_b}) {
      e->pump();
      e->m_set->run_pass();
    }
    m_a.pump();
    m_b.pump();
  }
  bool steps_until(const std::function<bool()>& done, int limit = 100) {
    for (int k = 0; k < limit && !done(); ++k) step();
    return done();
  }
  static CVmPerHandlePkt::Units drain(CVmPerHandlePkt& h) {
    CVmPerHandlePkt::Units units;
    h.recv_pkt(units);
    return units;
  }

  connector_env client_env() {
    connector_env env;
    env.settings.increase_udpt_priority = true;
    env.make_udpt = [this](std::unique_ptr<IProtocol> p) { return create_udpt_transmit(std::move(p), *m_a.m_facade); };
    env.make_tcp = [](std::unique_ptr<IProtocol>, CVmTcpTransmit::Mode) { return nullptr; };
    env.udpt_local_address = [] { return sockaddr_in{}; };
    env.net_type = [] { return 1u; };
    return env;
  }

  // Starts B's listener set and connects A to it through the connector set
  // until the connection is announced.
  bool connect_a_to_b(CVmListeners& listeners, CVpConnectors& connectors) {
    if (listeners.start(sockaddr_in{}) != 0 || connectors.post_connect(candidate_b()) != 0) return false;
    return steps_until([&] {
      connectors.run();
      return !m_announced.empty();
    });
  }

  // A candidate at B's address that prefers reliable UDP.
  link_node_with_ih candidate_b() {
    link_node_with_ih r = connector_test::request(false, true, 3, 0, 6, 5);
    r.node.peer.public_ip = ntohl(m_b.m_address.sin_addr.s_addr);
    r.node.peer.udp_port = ntohs(m_b.m_address.sin_port);
    return r;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  Endpoint m_a;
  Endpoint m_b;
  std::vector<Announced> m_announced;
};

TEST_F(UdptEndpoints, ConnectHandshakeMessagesAndCloseOnBothEnds) {
  const uint32_t active_before = global_info().udpt_act_connect();
  const uint32_t passive_before = global_info().udpt_passive_connect();
  CVmListeners listeners(*m_b.m_facade);
  ASSERT_EQ(listeners.start(sockaddr_in{}), 0);
  EXPECT_EQ(listeners.listener_count(), 1u);
  CVpConnectors connectors(client_env());
  ASSERT_EQ(connectors.post_connect(candidate_b()), 0);

  // A connects; the connector set announces the transport once usable.
  ASSERT_TRUE(steps_until([&] {
    connectors.run();
    return !m_announced.empty();
  }));
  ASSERT_EQ(m_announced.size(), 1u);
  EXPECT_EQ(m_announced[0].kind, CVmPerHandleMsg::kConnected);
  // The stop report's counters: one connect started here, none accepted yet.
  EXPECT_EQ(global_info().udpt_act_connect(), active_before + 1);
  EXPECT_EQ(global_info().udpt_passive_connect(), passive_before);
  std::shared_ptr<CVmPerHandlePkt> client = m_announced[0].handler;
  ASSERT_TRUE(client);
  EXPECT_EQ(client->status(), CVmPerHandlePkt::kUsable);
  EXPECT_EQ(client->transmit_type(), CVmPerHandlePkt::kLinkUdpt);
  EXPECT_EQ(m_a.m_facade->m_receives, 1); // one receive outstanding from the connect on

  // A's handshake reaches B's listener, which announces the connection.
  const peer_id_t a_id = connector_test::traits_id(false, true);
  const Bytes hs = handshake_bytes(0x42, a_id);
  client->send_pkt(message(9, hs));
  ASSERT_TRUE(steps_until([&] {
    listeners.run();
    return m_announced.size() == 2;
  }));
  const Announced& accepted = m_announced[1];
  EXPECT_EQ(accepted.kind, CVmPerHandleMsg::kAccepted);
  EXPECT_EQ(accepted.info_hash, VM::peer(hs.data() + 28, 20));
  EXPECT_EQ(accepted.node.peer.id, a_id);
  EXPECT_EQ(accepted.node.peer.tcp_port, CVmUdptListener::kNoTcpPort);
  EXPECT_EQ(accepted.node.peer.udp_port, ntohs(m_a.m_address.sin_port));
  EXPECT_EQ(accepted.node.peer.public_ip, INADDR_LOOPBACK);
  EXPECT_EQ(global_info().udpt_passive_connect(), passive_before + 1);
  EXPECT_EQ(global_info().udpt_act_connect(), active_before + 1);
  std::shared_ptr<CVmPerHandlePkt> server = accepted.handler;
  ASSERT_TRUE(server);
  EXPECT_EQ(server->status(), CVmUdptTransmit::kCreated); // usable: not negative
  auto units = drain(*server);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units.front()->node.type, 9);
  EXPECT_EQ(units.front()->node.payload(), hs);

  // Messages both ways, decoded on arrival; B answers with its handshake
  // first, which A's side takes as its first message.
  client->send_pkt(message(4, {}, 321));
  client->send_pkt(message(2, {}));
  server->send_pkt(message(9, handshake_bytes(0x42, connector_test::traits_id(false, true, 13))));
  server->send_pkt(message(4, {}, 654));
  std::vector<int32_t> at_server;
  std::vector<std::unique_ptr<CVpPerIOPkt>> at_client;
  ASSERT_TRUE(steps_until([&] {
    for (auto& u : drain(*server)) at_server.push_back(u->node.type);
    for (auto& u : drain(*client)) at_client.push_back(std::move(u));
    return at_server.size() == 2 && at_client.size() == 2;
  }));
  EXPECT_EQ(at_server, (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(at_client[0]->node.type, 9);
  EXPECT_EQ(at_client[0]->node.payload().size(), vmp_handshake::kSize);
  EXPECT_EQ(at_client[1]->node.type, 4);
  EXPECT_EQ(at_client[1]->node.w(0), 654u);

  // A cancel goes to the transport as a cancel, never on the wire.
  const int sends = m_a.m_facade->m_sends;
  client->send_pkt(message(10, {}, 1));
  EXPECT_EQ(m_a.m_facade->m_cancels, 1);
  EXPECT_EQ(m_a.m_facade->m_sends, sends);

  client->close();
  server->close();
  step();
  step();
  EXPECT_EQ(m_a.m_set->connection_count(), 0u);
  EXPECT_EQ(m_b.m_set->connection_count(), 0u);
}

// A connect that no answer reaches fails and gives its connection back: the
// next connect to the same peer starts afresh and links (a failed connection
// left in A's set refused every later connect to B at once, so one lost
// handshake kept a peer away for as long as the kernel ran).
TEST_F(UdptEndpoints, AFailedConnectLeavesNothingBehindAndTheNextConnectLinks) {
  CVmListeners listeners(*m_b.m_facade);
  ASSERT_EQ(listeners.start(sockaddr_in{}), 0);
  CVpConnectors connectors(client_env());
  ASSERT_EQ(connectors.post_connect(candidate_b()), 0);
  // B hears nothing: its datagrams are read and dropped.
  uint8_t sink[2048];
  for (int k = 0; k < 100 && m_announced.empty(); ++k) {
    m_clock.advance(500);
    m_a.pump();
    m_a.m_set->run_pass();
    while (::recv(m_b.m_fd.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    connectors.run();
  }
  ASSERT_EQ(m_announced.size(), 1u);
  EXPECT_EQ(m_announced[0].kind, CVmPerHandleMsg::kFailed);
  m_a.m_set->run_pass(); // the close queued with the failure
  EXPECT_EQ(m_a.m_set->connection_count(), 0u);

  m_announced.clear();
  ASSERT_EQ(connectors.post_connect(candidate_b()), 0);
  ASSERT_TRUE(steps_until([&] {
    connectors.run();
    listeners.run();
    return !m_announced.empty();
  }));
  EXPECT_EQ(m_announced[0].kind, CVmPerHandleMsg::kConnected);
}

// A serving side announces one waiting request per posted receive buffer;
// with one buffer on the accepting side a seed took its peer's requests one
// at a time whatever udpt_receive_buffers said. Both ends post them.
TEST_F(UdptEndpoints, BothEndsOfALinkPostTheReceiveBuffersTheSettingAsksFor) {
  VM::settings_set("udpt_receive_buffers", "6");
  CVmListeners listeners(*m_b.m_facade);
  CVpConnectors connectors(client_env());
  ASSERT_TRUE(connect_a_to_b(listeners, connectors));
  EXPECT_EQ(m_a.m_facade->m_receives, 6);
  std::shared_ptr<CVmPerHandlePkt> client = m_announced[0].handler;
  client->send_pkt(message(9, handshake_bytes(0x42, connector_test::traits_id(false, true))));
  ASSERT_TRUE(steps_until([&] {
    listeners.run();
    return m_announced.size() == 2;
  }));
  EXPECT_EQ(m_b.m_facade->m_receives, 6);

  // Every buffer carries one message up and is replaced by a fresh one.
  std::shared_ptr<CVmPerHandlePkt> server = m_announced[1].handler;
  drain(*server);
  for (uint32_t k = 0; k < 6; ++k)
    client->send_pkt(message(4, {}, k));
  std::vector<uint32_t> got;
  ASSERT_TRUE(steps_until([&] {
    for (auto& u : drain(*server)) got.push_back(u->node.w(0));
    return got.size() == 6;
  }));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(m_b.m_facade->m_receives, 12);
  VM::settings_set("udpt_receive_buffers", "1");
}

TEST_F(UdptEndpoints, ListenerStaysOffWhenDisabledAndRefusesShortHandshakes) {
  config_set_int(config_item::kDisableUdptListening, 1);
  {
    CVmListeners off(*m_b.m_facade);
    EXPECT_EQ(off.start(sockaddr_in{}), -1);
    EXPECT_EQ(off.listener_count(), 0u);
  }
  config_set_int(config_item::kDisableUdptListening, 0);

  CVmListeners listeners(*m_b.m_facade);
  CVpConnectors connectors(client_env());
  ASSERT_TRUE(connect_a_to_b(listeners, connectors));
  std::shared_ptr<CVmPerHandlePkt> client = m_announced[0].handler;
  // A first message too short to name a task: no announcement.
  client->send_pkt(message(9, Bytes(40, 0x11)));
  for (int k = 0; k < 20; ++k) {
    step();
    listeners.run();
  }
  EXPECT_EQ(m_announced.size(), 1u);
  EXPECT_EQ(listeners.pending_count(), 0u);
}

TEST_F(UdptEndpoints, AFailedConnectFailsTheTransmit) {
  // Nobody answers at the candidate's address: the connect fails after its
  // back-off and the chain is reported failed, without a transport.
  Endpoint silent; // bound, never read
  link_node_with_ih r = candidate_b();
  r.node.peer.udp_port = ntohs(silent.m_address.sin_port);
  CVpConnectors connectors(client_env());
  ASSERT_EQ(connectors.post_connect(r), 0);
  for (int k = 0; k < 300 && m_announced.empty(); ++k) {
    step(500);
    connectors.run();
  }
  ASSERT_EQ(m_announced.size(), 1u);
  EXPECT_EQ(m_announced[0].kind, CVmPerHandleMsg::kFailed);
  EXPECT_FALSE(m_announced[0].handler);
}

// A facade that, like the socket layer, reads the handler's socket id when a
// receive is posted, and records the ids given back.
class IdRecordingFacade : public udpt_facade {
public:
  uint32_t open() override { return 7; }
  int set_handler(int32_t, std::shared_ptr<CVmUdptHandler>) override { return 0; }
  int accept(std::shared_ptr<CVmUdptHandler>, std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int connect(std::shared_ptr<CVmUdptHandler>, std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int send(std::shared_ptr<CVmUdptHandler>, std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int recv(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt>) override {
    const int32_t id = handler->socket_id();
    std::lock_guard lock(m_mutex);
    posted_ids.push_back(id);
    return 0;
  }
  int cancel(std::shared_ptr<CVmUdptHandler>, std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  void close(int32_t id) override {
    std::lock_guard lock(m_mutex);
    closed_ids.push_back(id);
  }
  int32_t query_rcv_quantity(int32_t, int32_t, int32_t) override { return 0; }

  std::mutex m_mutex;
  std::vector<int32_t> posted_ids;
  std::vector<int32_t> closed_ids;
};

// The peer's thread closes the link (twice over, from two threads) while
// the reliable-UDP thread posts receives from its completions: the socket id
// is given back exactly once, and every receive names the socket or none
// (ThreadSanitizer saw the id read and written unguarded).
TEST(UdptTransmitClose, ClosingWhileReceivesArePostedGivesTheSocketBackOnce) {
  IdRecordingFacade facade;
  auto transmit = make_udpt_transmit(std::make_unique<CVmP2pProtocol>(), facade);
  transmit->open();
  std::thread transport([&] {
    for (int i = 0; i < 500; ++i) transmit->post_receive(std::make_unique<CVpPerIOPkt>());
  });
  std::thread other_closer([&] { transmit->close(); });
  transmit->close();
  other_closer.join();
  transport.join();
  EXPECT_EQ(std::vector<int32_t>{7}, facade.closed_ids);
  EXPECT_EQ(-1, transmit->socket_id());
  EXPECT_TRUE(std::all_of(facade.posted_ids.begin(), facade.posted_ids.end(),
                          [](int32_t id) { return id == 7 || id == -1; }));
}

} // namespace udpt_transmit_test
