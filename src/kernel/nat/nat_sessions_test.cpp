#include "kernel/nat/nat_sessions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>

#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "kernel/nat/VmProxyRelay.h"
#include "kernel/nat/nat_session.h"
#include "kernel/nat/nat_test_support.h"
#include "kernel/nat/nat_traversal_stat.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace {

using bytes = std::vector<uint8_t>;

using namespace VM::nat_test;

// One kernel's side: a manager whose greetings leave from a real loopback
// UDP socket and whose connect requests are relayed to `peer` in-process.
struct side {
  side(uint8_t tag, uint16_t version, int64_t nat_type) : id(make_id(tag, version)) {
    address = nat(socket.address, nat_type);
    VM::nat_sessions_env env;
    env.local_peer_id = [this] { return id; };
    env.local_nataddr = [this] { return address; };
    env.align = [this](uint16_t port) { aligned.push_back(port); };
    env.relay = [this](const VM::proxy_message& m, const VM::nataddr& remote) {
      relayed_to.push_back(remote);
      // Through the relay record's wire form, as the agent server carries it.
      const CVpProxyCall record = proxy_call_from_proxy_message(m, VM::nat_sessions::kRelayCommand);
      CVpProxyCall delivered = CVpProxyCall::decode(record.encode().data());
      delivered.result = 1;
      if (peer != nullptr) proxy_call_on_connect_user(delivered, peer->manager.get());
    };
    env.send = [this](const uint8_t* payload, int length, const sockaddr_in& to) {
      sent.emplace_back(payload, payload + length);
      destinations.push_back(ntohs(to.sin_port));
      if (fail_sends) return -1;
      if (drop_sends) return 0;
      if (drop_next > 0) {
        --drop_next;
        return 0;
      }
      return socket.send(payload, length, to);
    };
    manager = std::make_unique<VM::nat_sessions>(env);
  }

  void receive() { socket.deliver(*manager); }

  VM::peer id;
  loopback_socket socket;
  VM::nataddr address;
  side* peer = nullptr;
  bool drop_sends = false;
  bool fail_sends = false; // the transport refuses every greeting
  int drop_next = 0; // greetings lost on the way, from the next one on
  std::vector<uint16_t> aligned;
  std::vector<VM::nataddr> relayed_to;
  std::vector<bytes> sent;
  std::vector<uint16_t> destinations; // host order
  std::unique_ptr<VM::nat_sessions> manager;
};

class two_kernels : public ::testing::Test {
protected:
  void link(side& a, side& b) {
    a.peer = &b;
    b.peer = &a;
  }
  // Runs both managers every 100 ms; datagrams on loopback arrive at once
  // (a bounded readiness poll, no timed sleep).
  void run(side& a, side& b, int64_t ms) {
    for (int64_t t = 0; t < ms; t += 100) {
      a.manager->run();
      b.manager->run();
      // Loopback datagrams are queued by the time sendto returns.
      a.receive();
      b.receive();
      clock.advance(100);
    }
  }
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
};

TEST(nat_message, hello_on_the_wire) {
  const VM::peer sender = make_id(1, 12), receiver = make_id(2, 12);
  VM::nat_message_operator m;
  m.set_kind(VM::kNatHello);
  m.set_sender_id(sender);
  m.set_receiver_id(receiver);
  m.set_session_id(0x11223344);
  m.seal();
  const auto& b = m.bytes();
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 20, sender.data()));
  EXPECT_TRUE(std::equal(b.begin() + 20, b.begin() + 40, receiver.data()));
  EXPECT_EQ(bytes(b.begin() + 40, b.begin() + 60), bytes(20, 0));
  EXPECT_EQ(bytes(b.begin() + 60, b.begin() + 68), (bytes{1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
  uint32_t x = 0;
  for (int i = 0; i < 72; i += 4) x ^= b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24);
  EXPECT_EQ(x, 0u);
  EXPECT_TRUE(m.verify());
  EXPECT_EQ(VM::kNatPacketHead, (std::array<uint8_t, 16>{0, 0xff, 0, 0xff, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(nat_message, receiver_counts_reserved_bytes_as_zero) {
  VM::nat_message_operator m;
  m.set_kind(VM::kNatAck);
  m.set_address(htonl(0x01020304));
  m.set_port(htons(5000));
  m.seal();
  struct row {
    std::vector<std::pair<int, uint8_t>> changes;
    bool verifies;
  };
  // The sender seals over its bytes 48-59; the receiver zeroes them.
  const row rows[] = {{{}, true}, {{{50, 7}}, false}, {{{48, 7}, {52, 7}}, true}, {{{62, 1}}, true}};
  for (const row& r : rows) {
    auto wire = m.bytes();
    for (auto [at, v] : r.changes) {
      wire[static_cast<size_t>(at)] ^= v;
      wire[static_cast<size_t>(68 + at % 4)] ^= v; // resealed by the sender
    }
    VM::nat_message_operator got;
    got.assign(wire.data());
    EXPECT_EQ(got.verify(), r.verifies);
    EXPECT_EQ(got.get_port(), htons(5000));
  }
}

// Two session numbers drawn in the same millisecond differ.
TEST(nat_message, session_numbers_of_one_millisecond_differ) {
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, 5000};
  VM::ScopedClock scoped{clock};
  const int32_t first = VM::nat_session_id_next();
  const int32_t second = VM::nat_session_id_next();
  EXPECT_NE(first, second);
}

TEST(nat_sessions, payloads_below_88_bytes_or_with_a_wrong_check_are_dropped) {
  side a(1, 12, VM::nt_cone);
  VM::nat_message_operator m;
  m.set_kind(VM::kNatHello);
  m.seal();
  bytes payload(VM::kNatPacketHead.begin(), VM::kNatPacketHead.end());
  payload.insert(payload.end(), m.bytes().begin(), m.bytes().end());
  EXPECT_EQ(a.manager->on_recv(payload.data(), loopback(1), 87, 0), -1);
  EXPECT_EQ(a.manager->on_recv(payload.data(), loopback(1), 88, 0), 0);
  payload[30] ^= 1;
  EXPECT_EQ(a.manager->on_recv(payload.data(), loopback(1), 88, 0), -1);
  EXPECT_EQ(a.manager->queued_messages(), 1u);
}

TEST_F(two_kernels, new_protocol_hello_exchange_over_loopback) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_no_nat);
  link(a, b);
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  EXPECT_FALSE(a.manager->connect(b.id, VM::peer(), &sink)); // already connecting
  ASSERT_EQ(a.relayed_to.size(), 1u);
  const int64_t sn = a.manager->find_session(b.id)->sn();
  run(a, b, 1000);
  // A succeeded towards B's socket; B answered and is done too.
  ASSERT_EQ(sink.succeeded.size(), 1u);
  EXPECT_TRUE(sink.failed.empty());
  EXPECT_EQ(sink.succeeded[0].sin_port, b.address.get_public_address().sin_port);
  EXPECT_EQ(a.manager->session_count(), 0u);
  EXPECT_EQ(b.manager->session_count(), 0u);
  // Every greeting carried the shared session number.
  ASSERT_FALSE(b.sent.empty());
  VM::nat_message_operator first;
  first.assign(b.sent[0].data() + 16);
  EXPECT_EQ(first.session_id(), static_cast<uint32_t>(sn));
  EXPECT_EQ(first.kind(), VM::kNatHello);
  run(a, b, 10000);
  EXPECT_EQ(sink.succeeded.size(), 1u); // told once
}

// The starting side greets every 3 s too; its Hellos reach the answering
// side in step with that side's own period. Losing the answering side's
// first greetings must not silence it: it greets again on its own period
// and the traversal forms before the starting side gives up.
TEST_F(two_kernels, answering_side_greets_again_after_its_greetings_are_lost) {
  for (const int lost : {1, 2}) {
    SCOPED_TRACE(testing::Message() << lost << " lost");
    side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
    link(a, b);
    b.drop_next = lost;
    recording_sink sink(b.address);
    ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
    run(a, b, 3000 * lost + 1000);
    EXPECT_TRUE(sink.failed.empty());
    ASSERT_EQ(sink.succeeded.size(), 1u);
    EXPECT_EQ(b.manager->session_count(), 0u); // B ended on A's ACK
    // B greeted once per period, no more.
    EXPECT_EQ(b.sent.size(), static_cast<size_t>(lost) + 2); // its Hellos and its closing ACK
  }
}

// Every Hello heard renews the answering side's periods: it outlives the
// starting side's last Hello by three of its own periods, greeting on its own
// 3-second rhythm all along.
TEST_F(two_kernels, answering_side_that_hears_hellos_but_no_ack_keeps_greeting) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
  link(a, b);
  b.drop_sends = true;
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  run(a, b, 9200);
  EXPECT_EQ(sink.failed.size(), 1u); // A heard nothing in its periods
  EXPECT_EQ(a.sent.size(), 4u);
  run(a, b, 8800); // to 18 s: A's last Hello came at 9 s
  EXPECT_EQ(b.manager->session_count(), 1u);
  run(a, b, 200);
  EXPECT_EQ(b.manager->session_count(), 0u);
  EXPECT_EQ(b.sent.size(), 7u); // at 0, 3, ..., 18 s
}

// A starting side whose NAT is not exactly type 1 (here 9) never greets first;
// once the answering side's Hello reaches it, it answers with ACKs. When none
// of its ACKs gets through it still ends successful after its three ACK
// periods: it has heard the other side, and the other side may well hear it.
TEST_F(two_kernels, starting_side_waits_for_a_hello_and_succeeds_late_without_an_ack) {
  side a(1, 12, VM::nt_cone_open), b(2, 12, VM::nt_cone);
  link(a, b);
  a.drop_sends = true;
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  a.manager->run();
  EXPECT_TRUE(a.sent.empty()) << "type 9 sends no Hello of its own";
  run(a, b, 8900);
  EXPECT_TRUE(sink.succeeded.empty());
  EXPECT_EQ(a.manager->session_count(), 1u);
  run(a, b, 400);
  ASSERT_EQ(sink.succeeded.size(), 1u);
  EXPECT_TRUE(sink.failed.empty());
  // An ACK when B's Hello arrived and one in each of three periods; no Hello.
  ASSERT_EQ(a.sent.size(), 4u);
  for (const bytes& d : a.sent) {
    VM::nat_message_operator m;
    m.assign(d.data() + 16);
    EXPECT_EQ(m.kind(), VM::kNatAck);
  }
}

// A relayed message of the current session moves the greetings to a new
// public address only when both its address and its port changed.
TEST_F(two_kernels, relayed_address_change_needs_a_new_address_and_a_new_port) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  CVmSession* s = a.manager->find_session(b.id);
  a.drop_sends = true;
  s->tick(); // greeting
  const sockaddr_in before = s->remote_nataddr().get_public_address();
  VM::proxy_message m;
  m.lid = b.id;
  m.rid = a.id;
  m.mode = 2;
  m.sn = s->sn();
  sockaddr_in moved = before;
  moved.sin_addr.s_addr = htonl(0x0A000007);
  m.nataddr = nat(moved, VM::nt_cone); // same port
  EXPECT_EQ(s->on_proxy_message(m), 1);
  EXPECT_EQ(s->remote_nataddr().get_public_address().sin_addr.s_addr, before.sin_addr.s_addr);
  EXPECT_EQ(s->strategy().status(), 2);

  moved.sin_port = htons(static_cast<uint16_t>(ntohs(before.sin_port) + 1));
  m.nataddr = nat(moved, VM::nt_cone);
  EXPECT_EQ(s->on_proxy_message(m), 1);
  EXPECT_EQ(s->remote_nataddr().get_public_address().sin_addr.s_addr, moved.sin_addr.s_addr);
  EXPECT_EQ(s->remote_nataddr().get_public_address().sin_port, moved.sin_port);
  EXPECT_EQ(s->strategy().status(), 1) << "the traversal starts again towards the new address";
}

// A greeting the transport refuses ends the traversal at once, as failed,
// and counts one send error; nothing is tried again.
TEST_F(two_kernels, a_greeting_that_cannot_be_sent_fails_the_session_at_once) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
  a.fail_sends = true;
  recording_sink sink(b.address);
  const int64_t before = nat_traversal_stat::instance().snapshot().send_errors;
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  a.manager->run();
  EXPECT_EQ(sink.failed, std::vector<int64_t>{VM::nt_cone});
  EXPECT_EQ(a.manager->session_count(), 0u);
  EXPECT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(nat_traversal_stat::instance().snapshot().send_errors, before + 1);
}

TEST_F(two_kernels, unanswered_traversal_fails_after_three_periods) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
  link(a, b);
  b.drop_sends = true;
  a.drop_sends = true;
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  run(a, b, 8900);
  EXPECT_TRUE(sink.failed.empty());
  run(a, b, 400);
  EXPECT_EQ(sink.failed, std::vector<int64_t>{VM::nt_cone});
  EXPECT_EQ(a.manager->session_count(), 0u);
  // The cone side greeted at the start and in each of three periods.
  EXPECT_EQ(a.sent.size(), 4u);
}

TEST_F(two_kernels, connects_are_refused_for_invalid_address_and_past_the_limit) {
  side a(1, 12, VM::nt_cone);
  recording_sink sink(nat(loopback(9), 1));
  EXPECT_FALSE(a.manager->connect(VM::peer(), VM::peer(), &sink));
  EXPECT_FALSE(a.manager->connect(make_id(9, 12), VM::peer(), nullptr));
  // Sessions may grow to 31 (the limit is passed only above 30).
  std::vector<std::unique_ptr<recording_sink>> sinks;
  int accepted = 0;
  for (uint8_t i = 10; i < 45; ++i) {
    sinks.push_back(std::make_unique<recording_sink>(nat(loopback(9), 1)));
    accepted += a.manager->connect(make_id(i, 12), VM::peer(), sinks.back().get());
  }
  EXPECT_EQ(accepted, 31);
  side invalid(2, 12, VM::nt_undetermined);
  EXPECT_FALSE(invalid.manager->connect(make_id(3, 12), VM::peer(), &sink));
}

TEST_F(two_kernels, close_forgets_the_sink_and_later_greetings_are_dropped) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_no_nat);
  link(a, b);
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  a.manager->close(b.id);
  EXPECT_EQ(a.manager->session_count(), 0u);
  run(a, b, 12000);
  EXPECT_TRUE(sink.succeeded.empty());
  EXPECT_TRUE(sink.failed.empty());
}

TEST_F(two_kernels, relayed_requests_are_handled_once_and_only_for_this_kernel) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
  VM::proxy_message m;
  m.lid = a.id;
  m.rid = b.id;
  m.mode = 1;
  m.nataddr = a.address;
  b.manager->post_proxy_message(m);
  b.manager->post_proxy_message(m); // duplicate
  VM::proxy_message other = m;
  other.rid = make_id(7, 12);
  other.sn += 1;
  b.manager->post_proxy_message(other); // for another kernel
  VM::proxy_message answer = m;
  answer.lid = make_id(8, 12);
  answer.mode = 2;
  answer.sn += 2;
  b.manager->post_proxy_message(answer); // mode 2 without a session
  b.manager->run();
  EXPECT_EQ(b.manager->session_count(), 1u);
  ASSERT_NE(b.manager->find_session(a.id), nullptr);
  EXPECT_EQ(b.manager->find_session(a.id)->mode(), 2);
  EXPECT_EQ(b.sent.size(), 1u); // the answering side's first Hello
}

TEST_F(two_kernels, relayed_failure_or_new_sn_reach_the_session) {
  side a(1, 12, VM::nt_cone), b(2, 12, VM::nt_cone);
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  CVmSession* s = a.manager->find_session(b.id);
  VM::proxy_message restart;
  restart.lid = b.id;
  restart.rid = a.id;
  restart.mode = 2;
  restart.nataddr = nat(loopback(4242), 3);
  EXPECT_EQ(s->on_proxy_message(restart), 0);
  EXPECT_EQ(s->sn(), restart.sn);
  EXPECT_EQ(s->remote_nataddr().get_public_address().sin_port, htons(4242));
  VM::proxy_message failure = restart;
  failure.result = 5;
  a.manager->post_proxy_message(failure);
  a.manager->run();
  EXPECT_EQ(sink.failed.size(), 1u);
}

TEST_F(two_kernels, old_protocol_sweeps_predicted_ports) {
  struct row {
    int64_t local_type, remote_type;
    int64_t mode;
    std::vector<uint16_t> ports;
  };
  const row rows[] = {
      {1, 2, 1, {5000, 5001, 5003, 5000}},   // sweep step 1 upward, then the public port
      {1, 4, 1, {5000, 4999, 4997, 5000}},   // downward for type 4
      {10, 4, 1, {5000, 4999, 4997, 5000}},  // 10 reads as 1
      {2, 4, 2, {5000, 4998}},               // answering side, step 2 alone
      {3, 3, 1, {5000}},                     // public
      {1, 0, 1, {}},                         // no greeting for an undetermined remote
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.local_type << "->" << r.remote_type);
    side a(1, 12, r.local_type);
    sockaddr_in remote_public = loopback(5000);
    remote_public.sin_addr.s_addr = htonl(0x0A000009);
    VM::nataddr remote = nat(remote_public, r.remote_type);
    CVmSession s(*a.manager, a.id, make_id(3, 11), a.address, remote, 77, r.mode);
    a.drop_sends = true;
    s.tick();
    for (const bytes& d : a.sent) {
      VM::nat_message_operator m;
      m.assign(d.data() + 16);
      EXPECT_EQ(m.kind(), VM::kNatHello);
    }
    EXPECT_EQ(a.destinations, r.ports);
  }
}

TEST_F(two_kernels, old_protocol_exchange_aligns_a_symmetric_port) {
  side a(1, 11, VM::nt_symmetric_positive), b(2, 11, VM::nt_no_nat);
  link(a, b);
  // A's own public address is what B sees: the loopback socket.
  recording_sink sink(b.address);
  ASSERT_TRUE(a.manager->connect(b.id, VM::peer(), &sink));
  run(a, b, 12000);
  ASSERT_EQ(sink.succeeded.size(), 1u);
  ASSERT_FALSE(a.aligned.empty());
  EXPECT_EQ(a.aligned[0], a.address.get_public_address().sin_port);
}

TEST(NatSessionsObserver, GreetingsBetweenTwoPortsReachTheQueue) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  CVmNetworkStatusIndicator* indicator = CVmNetworkStatusIndicator::instance();
  CVmUdpHandlerFactory::instance()->set_handler_type(1); // the reactor's, as the kernel's start selects
  VM::nat_sessions* sessions = VM::nat_sessions::instance();
  // The queue belongs to the process-wide manager: counted from what an
  // earlier case left in it.
  const size_t queued_before = sessions->queued_messages();
  ASSERT_EQ(indicator->attach_udp_observer(sessions), 0);
  EXPECT_EQ(indicator->attach_udp_observer(sessions), -1);
  sockaddr_in port{};
  port.sin_family = AF_INET;
  port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  indicator->open_udp_handler(port);

  // The manager greets itself through the shared port, plain and scrambled;
  // a greeting too short to hold a traversal message is dropped.
  VM::nat_message_operator m;
  m.set_kind(VM::kNatHello);
  m.seal();
  ASSERT_EQ(sessions->send_message(m.bytes().data(), port, VM::kNatMessageSize, 0), 0);
  bytes scrambled(VM::kNatPacketHead.begin(), VM::kNatPacketHead.end());
  scrambled.insert(scrambled.end(), m.bytes().begin(), m.bytes().end());
  ASSERT_EQ(sessions->send_to(scrambled.data(), static_cast<int>(scrambled.size()), port, 1), 0);
  ASSERT_EQ(sessions->send_to(reinterpret_cast<const uint8_t*>("ack"), 3, port, 0), 0);
  for (int pass = 0; pass < 4; ++pass) CVmSocketReactor::instance()->run_pass(0);
  EXPECT_EQ(sessions->queued_messages() - queued_before, 2u);

  CVmUdpHandlerFactory::instance()->remove_handler();
  CVmNetworkStatusIndicator::stop();
  CVmSocketReactor::stop();
  // The subject went with the indicator: sending fails cleanly.
  EXPECT_EQ(sessions->send_message(m.bytes().data(), port, VM::kNatMessageSize, 0), -1);
}

} // namespace
