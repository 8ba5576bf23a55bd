// Two reliable-UDP connection sets talking over real UDP sockets on
// 127.0.0.1, driven pass by pass on the manual clock. Each datagram carries
// one byte of scramble value and then the encoded packet, so the extended
// form travels as it would on the shared port.

#include "kernel/udpt/CVpUdpts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/udpt/CVmUdptHandler.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "kernel/udpt/VmUpdtObserver.h"

namespace {

using Units = std::vector<std::unique_ptr<CVpPerIOPkt>>;

class RecordingHandler : public CVmUdptHandler {
public:
  void on_complete(std::unique_ptr<CVpPerIOPkt> unit) override {
    m_units.push_back(std::move(unit));
  }
  Units m_units;
};

struct Sent {
  int64_t at;
  int command;
  uint32_t sequence;
  int scramble;
};

// One endpoint: a UDP socket, a connection set sending through it, and a
// record of what it sent. `drop` decides per packet whether the wire loses it.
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
  }

  int wire_send(const CVpPacket& packet) {
    m_sent.push_back({now_ms(), packet.m_command, packet.m_sequence, packet.m_scramble});
    if (drop && drop(packet)) return 0;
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

  // Hands every waiting datagram to the set, as the observer would.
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

  int count_sent(int command) const {
    int n = 0;
    for (const Sent& s : m_sent)
      n += s.command == command ? 1 : 0;
    return n;
  }

  VM::UniqueFd m_fd;
  sockaddr_in m_address{};
  std::unique_ptr<CVpUdpts> m_set;
  std::vector<Sent> m_sent;
  std::function<bool(const CVpPacket&)> drop;
};

std::unique_ptr<CVpPerIOPkt> message(int32_t type, const std::string& text) {
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->node.type = type;
  unit->node.set_payload(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return unit;
}

std::string text_of(const CVpPerIOPkt& unit) {
  const auto& p = unit.node.payload();
  return std::string(p.begin(), p.end());
}

class UdptPair : public ::testing::Test {
protected:
  explicit UdptPair(int64_t clock_start_ms = 1000)
      : m_clock(VM::ManualClock::Mode::kAutoAdvance, clock_start_ms), m_scoped(m_clock) {}

  // Time moves, then each side takes in what arrived and runs one pass.
  void step(int64_t ms = 20) {
    m_clock.advance(ms);
    for (Endpoint* e : {&m_a, &m_b}) {
      e->pump();
      e->m_set->run_pass();
    }
    m_a.pump();
    m_b.pump();
  }
  void steps(int n, int64_t ms = 20) {
    for (int k = 0; k < n; ++k)
      step(ms);
  }

  // B listens, A connects with the given scramble flag.
  void connect(uint8_t scramble = 0) {
    const uint32_t listen_id = m_b.m_set->open_socket();
    m_listener->set_socket_id(static_cast<int32_t>(listen_id));
    ASSERT_EQ(m_b.m_set->set_handler(listen_id, m_listener), 0);
    auto accept = std::make_unique<CVpPerIOPkt>();
    m_b.m_set->post_operation(m_listener, std::move(accept), CVpUdptSocket::kAccept);

    const uint32_t id = m_a.m_set->open_socket();
    m_client->set_socket_id(static_cast<int32_t>(id));
    ASSERT_EQ(m_a.m_set->set_handler(id, m_client), 0);
    auto unit = std::make_unique<CVpPerIOPkt>();
    unit->operation = CVpPerIOPkt::kConnect;
    unit->address = m_b.m_address;
    unit->scramble = scramble;
    m_a.m_set->post_operation(m_client, std::move(unit), CVpUdptSocket::kConnect);
  }

  // Connects, sends the 68-byte handshake and binds the accepted socket.
  void establish(uint8_t scramble = 0) {
    connect(scramble);
    steps(5);
    ASSERT_EQ(m_client->m_units.size(), 1u);
    ASSERT_EQ(m_client->m_units[0]->operation, CVpPerIOPkt::kConnect);
    ASSERT_EQ(m_client->m_units[0]->error, 0);
    m_client->m_units.clear();
    m_a.m_set->post_operation(m_client, message(9, std::string(68, 'H')), CVpUdptSocket::kSend);
    steps(3);
    ASSERT_EQ(m_listener->m_units.size(), 1u);
    CVpPerIOPkt& accepted = *m_listener->m_units[0];
    ASSERT_EQ(accepted.operation, CVpPerIOPkt::kAccept);
    EXPECT_EQ(accepted.error, 0);
    EXPECT_EQ(accepted.node.type, 9);
    EXPECT_EQ(accepted.length, 68u);
    EXPECT_EQ(accepted.address.sin_port, m_a.m_address.sin_port);
    EXPECT_NE(accepted.socket_id, static_cast<uint32_t>(m_listener->socket_id()));
    m_server->set_socket_id(static_cast<int32_t>(accepted.socket_id));
    ASSERT_EQ(m_b.m_set->set_handler(accepted.socket_id, m_server), 0);
    m_listener->m_units.clear();
    m_client->m_units.clear(); // the handshake's send completion
  }

  // Opens a socket on `e` for `h`, then posts an accept (listen) or a
  // connect to `to`.
  static void open_for(Endpoint& e, const std::shared_ptr<RecordingHandler>& h) {
    const uint32_t id = e.m_set->open_socket();
    h->set_socket_id(static_cast<int32_t>(id));
    ASSERT_EQ(e.m_set->set_handler(id, h), 0);
  }
  static void listen_on(Endpoint& e, const std::shared_ptr<RecordingHandler>& h) {
    open_for(e, h);
    e.m_set->post_operation(h, std::make_unique<CVpPerIOPkt>(), CVpUdptSocket::kAccept);
  }
  static void connect_to(Endpoint& from, const Endpoint& to,
                         const std::shared_ptr<RecordingHandler>& h) {
    open_for(from, h);
    auto unit = std::make_unique<CVpPerIOPkt>();
    unit->operation = CVpPerIOPkt::kConnect;
    unit->address = to.m_address;
    from.m_set->post_operation(h, std::move(unit), CVpUdptSocket::kConnect);
  }

  void post_receives(Endpoint& e, const std::shared_ptr<RecordingHandler>& h, int n) {
    for (int k = 0; k < n; ++k)
      e.m_set->post_operation(h, std::make_unique<CVpPerIOPkt>(), CVpUdptSocket::kRecv);
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  Endpoint m_a;
  Endpoint m_b;
  std::shared_ptr<RecordingHandler> m_listener = std::make_shared<RecordingHandler>();
  std::shared_ptr<RecordingHandler> m_client = std::make_shared<RecordingHandler>();
  std::shared_ptr<RecordingHandler> m_server = std::make_shared<RecordingHandler>();
};

TEST_F(UdptPair, ConnectAcceptAndOrderedDeliveryWithLossAndDuplicates) {
  establish();
  EXPECT_EQ(m_a.count_sent(1), 1);
  EXPECT_EQ(m_b.m_set->get_global_meter().passive(), 1u);
  EXPECT_EQ(m_a.m_set->get_global_meter().connect_succs(), 1u);

  // The first copy of "one" is lost on the wire; the first acknowledgement
  // of "two" too, so B sees "two" twice.
  int lost_one = 0;
  int lost_ack = 0;
  m_a.drop = [&](const CVpPacket& p) {
    return p.m_command == 3 && p.m_sequence == 1 && lost_one++ == 0;
  };
  m_b.drop = [&](const CVpPacket& p) {
    return p.m_command == 4 && p.m_sequence == 2 && lost_ack++ == 0;
  };
  post_receives(m_b, m_server, 3);
  for (const char* text : {"one", "two", "three"})
    m_a.m_set->post_operation(m_client, message(-1, text), CVpUdptSocket::kSend);

  // Each loss costs one resend period of 2000 ms.
  steps(20, 500);
  ASSERT_EQ(m_server->m_units.size(), 3u);
  const char* expected[] = {"one", "two", "three"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m_server->m_units[k]->operation, CVpPerIOPkt::kReceive);
    EXPECT_EQ(m_server->m_units[k]->node.type, -1);
    EXPECT_EQ(text_of(*m_server->m_units[k]), expected[k]);
  }
  EXPECT_EQ(lost_one, 2);
  EXPECT_EQ(lost_ack, 2);
  ASSERT_EQ(m_client->m_units.size(), 3u);
  for (const auto& u : m_client->m_units) {
    EXPECT_EQ(u->operation, CVpPerIOPkt::kSend);
    EXPECT_EQ(u->error, 0);
  }
  // Nothing else arrives later: the duplicate was dropped.
  post_receives(m_b, m_server, 1);
  steps(10, 500);
  EXPECT_EQ(m_server->m_units.size(), 3u);
}

TEST_F(UdptPair, InitiatorBacksOffAndFailsOnSilence) {
  m_a.drop = [](const CVpPacket&) { return true; };
  connect();
  struct Case {
    int64_t advance;
    int syns;
    size_t completions;
  };
  // SYN at once, then after more than 1000, 2000 and 4000 ms the failure.
  // The failure reaches the handler at the start of the pass after the one
  // whose tick finds it.
  const Case cases[] = {{1, 1, 0}, {1000, 1, 0}, {1, 2, 0}, {2000, 2, 0}, {1, 3, 0},
                        {4000, 3, 0}, {1, 3, 0}, {1, 3, 1}, {1, 3, 1}};
  for (const Case& c : cases) {
    step(c.advance);
    EXPECT_EQ(m_a.count_sent(1), c.syns) << c.advance;
    EXPECT_EQ(m_client->m_units.size(), c.completions) << c.advance;
  }
  ASSERT_EQ(m_client->m_units.size(), 1u);
  EXPECT_EQ(m_client->m_units[0]->operation, CVpPerIOPkt::kConnect);
  EXPECT_EQ(m_client->m_units[0]->error, -1);
}

// The kernel clock counts from the kernel's start: a link made in its first
// half second sends its first SYN only once the clock passes 500 ms.
class UdptPairJustStarted : public UdptPair {
protected:
  UdptPairJustStarted() : UdptPair(0) {}
};

TEST_F(UdptPairJustStarted, TheFirstSynWaitsForTheClockToPass500Ms) {
  connect();
  step(1);
  EXPECT_EQ(m_a.count_sent(1), 0);
  while (now_ms() < 500) step(1);
  EXPECT_EQ(m_a.count_sent(1), 0); // at 500 ms: not yet
  step(1);
  EXPECT_EQ(m_a.count_sent(1), 1);
  steps(3, 1);
  ASSERT_EQ(m_client->m_units.size(), 1u);
  EXPECT_EQ(m_client->m_units[0]->operation, CVpPerIOPkt::kConnect);
  EXPECT_EQ(m_client->m_units[0]->error, 0);
}

TEST_F(UdptPair, PassiveSideProbesThenClosesWithoutFinalAck) {
  // A's final ACK and its answers to the probes never arrive.
  m_a.drop = [](const CVpPacket& p) { return p.m_command == 2; };
  connect();
  step();
  ASSERT_EQ(m_b.m_set->connection_count(), 1u);
  // Probes after more than 500, a further 1000 and 2000 ms; the close after
  // a further 4000.
  for (int k = 0; k < 10; ++k)
    step(1000);
  EXPECT_EQ(m_b.count_sent(2), 4); // the ACK and three probes
  EXPECT_EQ(m_b.m_set->connection_count(), 1u);
  step(1000);
  EXPECT_EQ(m_b.m_set->connection_count(), 0u);
  EXPECT_TRUE(m_listener->m_units.empty());
}

// Two fetchers that learn of each other at once connect to each other at
// once: each attempt's SYN reaches the other's attempt. Both connects must
// complete over the one connection (neither side sees an accept), and each
// side's handshake reaches the other's receive buffer. Cases: SYNs crossing
// at the same instant; B starting 2.5 s late while A's first two SYNs were
// lost (A's connection is then old enough for a SYN to look like a
// reconnection); every SYN of A lost, so only B's SYN crosses.
TEST_F(UdptPair, CrossingConnectsBothComplete) {
  struct Case {
    const char* name;
    int64_t b_delay_ms;
    int a_syns_lost;
  };
  const Case cases[] = {{"same instant", 0, 0}, {"late and old", 2500, 2}, {"one way", 0, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint a;
    Endpoint b;
    int lost = 0;
    a.drop = [&](const CVpPacket& p) { return p.m_command == 1 && lost++ < c.a_syns_lost; };
    auto step_both = [&](int64_t ms) {
      m_clock.advance(ms);
      for (Endpoint* e : {&a, &b}) {
        e->pump();
        e->m_set->run_pass();
      }
    };
    auto listener_a = std::make_shared<RecordingHandler>();
    auto listener_b = std::make_shared<RecordingHandler>();
    auto to_b = std::make_shared<RecordingHandler>();
    auto to_a = std::make_shared<RecordingHandler>();
    listen_on(a, listener_a);
    listen_on(b, listener_b);
    connect_to(a, b, to_b);
    if (c.b_delay_ms > 0) {
      step_both(1);
      for (int64_t t = 0; t < c.b_delay_ms; t += 100)
        step_both(100);
    }
    connect_to(b, a, to_a);
    for (int k = 0; k < 10 && (to_b->m_units.empty() || to_a->m_units.empty()); ++k)
      step_both(20);
    for (const auto& h : {to_b, to_a}) {
      ASSERT_EQ(h->m_units.size(), 1u);
      EXPECT_EQ(h->m_units[0]->operation, CVpPerIOPkt::kConnect);
      EXPECT_EQ(h->m_units[0]->error, 0);
      h->m_units.clear();
    }
    // Both sides handshake as connecting sides do.
    a.m_set->post_operation(to_b, std::make_unique<CVpPerIOPkt>(), CVpUdptSocket::kRecv);
    b.m_set->post_operation(to_a, std::make_unique<CVpPerIOPkt>(), CVpUdptSocket::kRecv);
    a.m_set->post_operation(to_b, message(9, std::string(68, 'A')), CVpUdptSocket::kSend);
    b.m_set->post_operation(to_a, message(9, std::string(68, 'B')), CVpUdptSocket::kSend);
    for (int k = 0; k < 10; ++k)
      step_both(20);
    for (auto [h, from] : {std::pair{to_b, 'B'}, std::pair{to_a, 'A'}}) {
      const CVpPerIOPkt* got = nullptr;
      for (const auto& u : h->m_units)
        if (u->operation == CVpPerIOPkt::kReceive) got = u.get();
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->node.type, 9);
      EXPECT_EQ(text_of(*got), std::string(68, from));
    }
    // One connection each, no accept, and nothing tears it down later.
    for (int k = 0; k < 30; ++k)
      step_both(500);
    for (Endpoint* e : {&a, &b})
      EXPECT_EQ(e->m_set->connection_count(), 1u);
    EXPECT_TRUE(listener_a->m_units.empty());
    EXPECT_TRUE(listener_b->m_units.empty());
    for (const auto& h : {to_b, to_a})
      for (const auto& u : h->m_units)
        EXPECT_EQ(u->error, 0);
    // The set-up packets settled: no ACKs answering each other for ever.
    const int acks = a.count_sent(2) + b.count_sent(2);
    for (int k = 0; k < 5; ++k)
      step_both(500);
    EXPECT_EQ(a.count_sent(2) + b.count_sent(2), acks);
  }
}

// A listener posts its next accept from the completion of the last one, as
// the peer layer's listener does.
class ReacceptingHandler : public RecordingHandler {
public:
  explicit ReacceptingHandler(CVpUdpts& set) : m_set(set) {}
  void on_complete(std::unique_ptr<CVpPerIOPkt> unit) override {
    RecordingHandler::on_complete(std::move(unit));
    m_set.post_operation(std::static_pointer_cast<CVmUdptHandler>(shared_from_this()),
                         std::make_unique<CVpPerIOPkt>(), CVpUdptSocket::kAccept);
  }
  CVpUdpts& m_set;
};

// Two peers whose handshakes reach the listening side in the same pass: the
// second connection takes the accept the listener posts for the first one's
// completion, instead of being removed while its peer believes it connected.
TEST_F(UdptPair, TwoAcceptsCompletingInOnePassAreBothTaken) {
  Endpoint c;
  auto listener = std::make_shared<ReacceptingHandler>(*m_b.m_set);
  listen_on(m_b, listener);
  auto from_a = std::make_shared<RecordingHandler>();
  auto from_c = std::make_shared<RecordingHandler>();
  connect_to(m_a, m_b, from_a);
  connect_to(c, m_b, from_c);
  auto step_all = [&](int64_t ms) {
    m_clock.advance(ms);
    for (Endpoint* e : {&m_a, &c, &m_b}) {
      e->pump();
      e->m_set->run_pass();
    }
  };
  for (int k = 0; k < 6; ++k)
    step_all(20);
  ASSERT_EQ(from_a->m_units.size(), 1u);
  ASSERT_EQ(from_c->m_units.size(), 1u);
  EXPECT_EQ(from_a->m_units[0]->error, 0);
  EXPECT_EQ(from_c->m_units[0]->error, 0);
  // Both handshakes leave in the same pass and reach B together.
  m_a.m_set->post_operation(from_a, message(9, std::string(68, 'A')), CVpUdptSocket::kSend);
  c.m_set->post_operation(from_c, message(9, std::string(68, 'C')), CVpUdptSocket::kSend);
  for (int k = 0; k < 6; ++k)
    step_all(20);
  ASSERT_EQ(listener->m_units.size(), 2u);
  std::string firsts;
  for (const auto& u : listener->m_units) {
    EXPECT_EQ(u->operation, CVpPerIOPkt::kAccept);
    EXPECT_EQ(u->error, 0);
    firsts += text_of(*u).substr(0, 1);
  }
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(firsts, "AC");
  EXPECT_EQ(m_b.m_set->connection_count(), 2u);
  EXPECT_EQ(m_b.m_set->socket_layer().pending_accepts(), 1u);
}

TEST_F(UdptPair, ExtendedConnectionScramblesEveryPacket) {
  establish(1);
  EXPECT_EQ(m_a.m_sent.front().command, 33);
  for (const Sent& s : m_b.m_sent) {
    EXPECT_GT(s.command, 32);
    EXPECT_EQ(s.scramble, 1);
  }
}

TEST_F(UdptPair, CloseRemovesTheConnectionAndLaterSendsAreDropped) {
  establish();
  ASSERT_EQ(m_a.m_set->connection_count(), 1u);
  m_a.m_set->close_socket(static_cast<uint32_t>(m_client->socket_id()));
  step();
  EXPECT_EQ(m_a.m_set->connection_count(), 0u);
  m_a.m_set->post_operation(m_client, message(-1, "late"), CVpUdptSocket::kSend);
  step();
  EXPECT_TRUE(m_client->m_units.empty());
  EXPECT_EQ(m_a.m_set->query_rcv_quantity(static_cast<uint32_t>(m_client->socket_id()), 0, 0), -1);
}

TEST_F(UdptPair, SubPieceTravelsAsMinipiecesWithALostOneResent) {
  establish();
  // One minipiece (index 4) is lost the first time.
  int lost = 0;
  m_b.drop = [&](const CVpPacket& p) {
    return p.m_command == 6 && p.payload()[11] == 4 && lost++ == 0;
  };
  post_receives(m_a, m_client, 1);
  post_receives(m_b, m_server, 1);
  auto request = std::make_unique<CVpPerIOPkt>();
  request->node.type = 6;
  request->node.set_w(0, 3);
  request->node.set_w(1, 16384);
  request->node.set_w(2, 16384);
  m_a.m_set->post_operation(m_client, std::move(request), CVpUdptSocket::kSend);
  steps(3);
  // B's upper layer is asked for the sub-piece it does not hold yet.
  ASSERT_EQ(m_server->m_units.size(), 1u);
  EXPECT_EQ(m_server->m_units[0]->node.type, 6);
  EXPECT_EQ(m_server->m_units[0]->node.w(0), 3u);
  EXPECT_EQ(m_server->m_units[0]->node.w(1), 16384u);
  EXPECT_EQ(m_server->m_units[0]->node.w(2), 16384u);

  std::vector<uint8_t> bytes(16384);
  for (size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<uint8_t>(k * 7 + 1);
  auto piece = std::make_unique<CVpPerIOPkt>();
  piece->node.type = 7;
  piece->node.set_w(0, 3);
  piece->node.set_w(1, 16384);
  piece->node.set_payload(bytes);
  // Serving is paced by both buckets (a new connection starts at 2500
  // bytes/s); give them room.
  m_b.m_set->get_global_limit_rate_adp().set_rate(10000000);
  CVpUdpt* serving =
      m_b.m_set->find_udpt(get_ip_port_idx(m_a.m_address.sin_addr.s_addr, m_a.m_address.sin_port));
  ASSERT_NE(serving, nullptr);
  serving->set_rate(10000000);
  m_b.m_set->post_operation(m_server, std::move(piece), CVpUdptSocket::kSend);
  for (int k = 0; k < 40 && m_client->m_units.size() < 2; ++k)
    step(100);

  Units& got = m_client->m_units;
  ASSERT_GE(got.size(), 2u);
  CVpPerIOPkt* arrived = nullptr;
  for (auto& u : got)
    if (u->operation == CVpPerIOPkt::kReceive) arrived = u.get();
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(arrived->node.type, 7);
  EXPECT_EQ(arrived->node.w(0), 3u);
  EXPECT_EQ(arrived->node.w(1), 16384u);
  EXPECT_EQ(arrived->node.payload(), bytes);
  EXPECT_EQ(arrived->node.win_units, 1u);
  EXPECT_EQ(lost, 2);
}

// --- upload rate control and the performance report ---

struct FakeSpec {
  int32_t usable = 0;
  int32_t score = 0;
};

// A connection whose usable packet rate and score the test chooses; it
// records the rates it is given and its ticks.
class FakeConnection : public CVpUdpt {
public:
  FakeConnection(CVpUdpts& set, uint32_t address, uint16_t port, FakeSpec spec,
                 std::vector<uint16_t>* ticks)
      : CVpUdpt(set, address, port, udpt::kEstablished), m_spec(spec), m_ticks(ticks) {}
  void set_rate(uint32_t rate) override { m_rates.push_back(rate); }
  uint32_t rate_word() const override { return 0; }
  int32_t get_upload() const override { return 0; }
  int32_t get_valid_upload() const override { return 0; }
  int32_t get_avg_valid_upload() const override { return 0; }
  int32_t get_retransmit_rate() const override { return 0; }
  int32_t get_avg_retransmit_rate() const override { return 0; }
  int32_t get_peak_valid_upload() const override { return 0; }
  int32_t usable_packets() const override { return m_spec.usable; }
  int32_t get_download() const override { return 0; }
  int tick() override {
    m_ticks->push_back(port());
    return 0;
  }
  int on_rcv(std::unique_ptr<CVpPacket>) override { return 0; }
  int send(CVpPacket&) override { return 0; }
  int post(std::unique_ptr<CVpPerIOPkt>, int) override { return 0; }
  int32_t score() const override { return m_spec.score; }
  int32_t rcv_quantity(uint32_t, uint32_t) override { return -1; }
  int cancel(uint32_t, uint32_t, uint32_t) override { return 0; }

  FakeSpec m_spec;
  std::vector<uint16_t>* m_ticks;
  std::vector<uint32_t> m_rates;
};

class FakeSet : public CVpUdpts {
public:
  FakeSet() : CVpUdpts([](const CVpPacket&) { return 0; }, 0) {}
  FakeConnection* add(uint16_t port, FakeSpec spec) {
    m_next = spec;
    return static_cast<FakeConnection*>(create_udpt(0x0100007F, port, 2, 0));
  }
  std::vector<uint16_t> m_ticks;

private:
  std::unique_ptr<CVpUdpt> new_udpt(uint32_t address, uint16_t port, int32_t, int32_t) override {
    return std::make_unique<FakeConnection>(*this, address, port, m_next, &m_ticks);
  }
  FakeSpec m_next;
};

class RateControl : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  FakeSet m_set;
};

TEST_F(RateControl, SetLimitKeepsAFloorAndGrowsWhenUnchanged) {
  struct Case {
    int64_t request;
    int32_t limit;
    int32_t change;
  };
  const Case cases[] = {
      {60000, 60000, 20000},
      {10000, 40000, -20000},
      {40000, 45120, 5120},
      // Far above what 32 bits hold: capped, and growing stays in range.
      {int64_t{1} << 40, CVpUdpts::kMaxUploadLimit, CVpUdpts::kMaxUploadLimit - 45120},
      {int64_t{1} << 40, INT32_MAX, CVpUdpts::kLimitStep},
  };
  for (const Case& c : cases) {
    m_set.set_upload_limit(c.request);
    EXPECT_EQ(m_set.get_total_upload_rate_limit(), c.limit) << c.request;
    EXPECT_EQ(m_set.get_last_limit_change(), c.change) << c.request;
    CVPMiniTokenBucket expected;
    expected.set_rate(static_cast<uint64_t>(c.limit));
    EXPECT_EQ(m_set.get_global_limit_rate_adp().get_rate(), expected.get_rate());
  }
}

TEST_F(RateControl, AdjustmentFollowsUseAndCutsIdleShare) {
  // No upload at all: +5120 at every step, without an upper bound.
  for (int32_t expected : {45120, 50240, 55360}) {
    m_set.apply_upload_adjustment(0);
    EXPECT_EQ(m_set.get_total_upload_rate_limit(), expected);
  }
  // 20000 bytes/s used of 100000 after a change of 4000: 80 % idle, so
  // the limit is cut by half the idle share, at most 30 %.
  m_set.set_upload_limit(96000);
  m_set.set_upload_limit(100000);
  ASSERT_EQ(m_set.get_last_limit_change(), 4000);
  m_set.apply_upload_adjustment(20000);
  EXPECT_EQ(m_set.get_total_upload_rate_limit(), 70000);
  // The step follows the sign of the last change: rising use right after a
  // cut cuts again, by at most 30 %.
  m_set.apply_upload_adjustment(69000);
  EXPECT_EQ(m_set.get_total_upload_rate_limit(), 49000);
}

TEST_F(RateControl, TheThreadAdjustsAndSharesEveryFiveSeconds) {
  FakeConnection* a = m_set.add(1, {10, 5});
  FakeConnection* b = m_set.add(2, {30, 50});
  FakeConnection* c = m_set.add(3, {0, 50});
  m_set.set_upload_limit(100000);
  m_set.run_pass(); // timers start on the first pass
  m_clock.advance(4999);
  m_set.run_pass();
  EXPECT_TRUE(a->m_rates.empty());
  EXPECT_EQ(m_set.get_total_upload_rate_limit(), 100000);

  m_clock.advance(1);
  m_set.m_ticks.clear();
  m_set.run_pass();
  // The adjustment ran first (nothing uploaded: 60 % idle after a big
  // change is no cut, 0 use leaves the limit, which then grows by 5120).
  EXPECT_EQ(m_set.get_total_upload_rate_limit(), 105120);
  // Shares of 1.5 x the limit by usable packets; the score order is kept
  // (stable for equal scores) for the following ticks.
  EXPECT_EQ(a->m_rates, std::vector<uint32_t>{39420});
  EXPECT_EQ(b->m_rates, std::vector<uint32_t>{118260});
  EXPECT_EQ(c->m_rates, std::vector<uint32_t>{0});
  m_set.m_ticks.clear();
  m_set.run_pass();
  EXPECT_EQ(m_set.m_ticks, (std::vector<uint16_t>{2, 3, 1}));
}

TEST_F(RateControl, NothingIsSharedWhileNoConnectionCanSend) {
  FakeConnection* a = m_set.add(1, {0, 0});
  FakeConnection* b = m_set.add(2, {0, 0});
  rate_functor(0, 100000)(*a);
  m_set.run_pass();
  m_clock.advance(5000);
  m_set.run_pass();
  EXPECT_TRUE(a->m_rates.empty());
  EXPECT_TRUE(b->m_rates.empty());
}

TEST_F(RateControl, PerformanceRecordEvery180Seconds) {
  std::vector<std::string> records;
  m_set.set_report_sink([&](const std::string& r) { records.push_back(r); });
  global_info_reset();
  global_info().udpt_cur_connect_succ_add(2);
  m_set.run_pass();
  // 50 minipieces in the first 5 s: 14000 bytes/s, reported in KiB as 13.
  m_set.get_global_meter().add_sent(50);
  m_set.get_global_meter().add_received(25);
  m_clock.advance(5000);
  m_set.run_pass();
  EXPECT_EQ(m_set.get_upload(), 14000);
  EXPECT_EQ(m_set.get_download(), 7000);
  m_set.get_global_meter().add_sent(900);
  m_set.get_global_meter().add_received(450);
  m_clock.advance(175000 - 1);
  m_set.run_pass();
  EXPECT_TRUE(records.empty());
  m_clock.advance(1);
  m_set.run_pass();
  ASSERT_EQ(records.size(), 1u);
  // The meter's last sample: 900 minipieces over the 175 s before it.
  EXPECT_EQ(records[0], "dt=udpt_perf&utu=7&utd=3&utc=2&utvu=7");
  global_info_reset();
}

TEST_F(RateControl, ConnectRatesCoverTheLastFiveSecondPeriod) {
  m_set.run_pass();
  m_set.get_global_meter().add_connect(4);
  m_set.get_global_meter().add_connect_succ(3);
  m_clock.advance(5001);
  m_set.run_pass();
  EXPECT_EQ(m_set.get_global_meter().get_init_connect_rate(), 4);
  EXPECT_EQ(m_set.get_global_meter().get_succ_connect_rate(), 3);
  m_set.get_global_meter().add_connect(1);
  m_clock.advance(5001);
  m_set.run_pass();
  EXPECT_EQ(m_set.get_global_meter().get_init_connect_rate(), 1);
  EXPECT_EQ(m_set.get_global_meter().get_succ_connect_rate(), 0);
}

} // namespace

namespace {

// A burst of finished sub-pieces (hundreds waiting for the pool thread) all
// come back to the store and collect the next ones, so a fast link takes
// no fresh blocks; once the transport has been idle for 5 s what the burst
// left beyond the steady amount is freed, once, and a pass with work allows
// the next trim.
TEST_F(RateControl, SpentSubPieceBuffersOfABurstAreKeptAndTrimmedOnceIdle) {
  CVpSubpieceBuffers::trim(0);
  constexpr size_t kBurst = 300;
  for (size_t i = 0; i < kBurst; ++i)
    CVpSubpieceBuffers::give_back(std::vector<uint8_t>(16384));
  EXPECT_EQ(CVpSubpieceBuffers::kept(), kBurst);
  std::vector<std::vector<uint8_t>> taken;
  for (size_t i = 0; i < kBurst; ++i) {
    taken.push_back(CVpSubpieceBuffers::take(16384));
    EXPECT_GE(taken.back().capacity(), 16384u);
  }
  EXPECT_EQ(CVpSubpieceBuffers::kept(), 0u);
  for (auto& buffer : taken)
    CVpSubpieceBuffers::give_back(std::move(buffer));
  EXPECT_EQ(CVpSubpieceBuffers::kept(), kBurst);

  m_set.run_pass();
  m_clock.advance(CVpUdpts::kIdleAfterMs);
  m_set.run_pass();
  EXPECT_EQ(CVpSubpieceBuffers::kept(), kBurst); // not idle long enough yet
  m_clock.advance(1);
  m_set.run_pass();
  EXPECT_EQ(CVpSubpieceBuffers::kept(), CVpSubpieceBuffers::kIdleBuffers);
  for (size_t i = 0; i < 10; ++i)
    CVpSubpieceBuffers::give_back(std::vector<uint8_t>(16384));
  m_set.run_pass();
  EXPECT_EQ(CVpSubpieceBuffers::kept(), CVpSubpieceBuffers::kIdleBuffers + 10);
  // Work, then idle again: trimmed again.
  m_set.push_packet(std::make_unique<CVpPacket>(4, 9, 0x7F000001u, 0));
  m_set.run_pass();
  m_clock.advance(CVpUdpts::kIdleAfterMs + 1);
  m_set.run_pass();
  EXPECT_EQ(CVpSubpieceBuffers::kept(), CVpSubpieceBuffers::kIdleBuffers);
  CVpSubpieceBuffers::trim(0);
}

} // namespace
