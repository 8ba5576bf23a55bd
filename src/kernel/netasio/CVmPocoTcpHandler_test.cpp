// Two in-process TCP endpoints on 127.0.0.1 through the real socket
// reactor: the test drives the reactor's passes itself, on the manual clock
// (a busy pass pauses 20 ms, which the clock advances by itself).

#include "kernel/netasio/CVmPocoTcpHandler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmNetworkActivity.h"
#include "kernel/common/VmPeerId.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/netasio/CVmSocketReactor.h"

namespace poco_tcp_handler_test {

using Bytes = std::vector<uint8_t>;

Bytes handshake_bytes() {
  peer_id_t id;
  id.set_version(12).update_checksum();
  const uint8_t hash[20] = {9, 8, 7};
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

class TcpLoopback : public ::testing::Test {
protected:
  TcpLoopback() : m_scoped(m_clock) {
    m_listener = VM::UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(::listen(m_listener.get(), 4), 0);
    socklen_t len = sizeof m_address;
    ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&m_address), &len);
  }
  ~TcpLoopback() override { CVmSocketReactor::stop(); }

  // Passes until `done` holds (at most `limit`); whether it did.
  bool pass_until(const std::function<bool()>& done, int limit = 200) {
    for (int k = 0; k < limit; ++k) {
      if (done()) return true;
      CVmSocketReactor::instance()->run_pass(10);
    }
    return done();
  }

  std::shared_ptr<CVmPerHandlePkt> connect_client(std::unique_ptr<IProtocol> protocol, CVmTcpTransmit::Mode mode,
                                                   const sockaddr_in& to) {
    auto client = create_tcp_handler(std::move(protocol), mode);
    auto unit = std::make_unique<CVpPerIOPkt>();
    unit->operation = CVpPerIOPkt::kConnect;
    unit->address = to;
    EXPECT_EQ(client->build_active_session(std::move(unit)), 0);
    return client;
  }

  VM::UniqueFd accept_one() {
    VM::UniqueFd fd;
    pass_until([&] {
      fd = VM::UniqueFd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK));
      return fd.valid();
    });
    return fd;
  }

  static CVmPerHandlePkt::Units drain(CVmPerHandlePkt& h) {
    CVmPerHandlePkt::Units units;
    h.recv_pkt(units);
    return units;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  VM::UniqueFd m_listener;
  sockaddr_in m_address{};
};

// The remote end is a plain accepted socket (the kernel accepts no TCP peer
// connections): it reads the framed bytes and answers with its own.
TEST_F(TcpLoopback, ConnectHandshakeFramesAndTheRemotesCloseEndsItOnce) {
  auto client = connect_client(std::make_unique<CVmP2pProtocol>(), CVmTcpTransmit::Mode::kFramed, m_address);
  EXPECT_EQ(client->status(), CVmTcpTransmit::kNotConnected);
  VM::UniqueFd remote = accept_one();
  ASSERT_TRUE(remote.valid());
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kUsable; }));
  EXPECT_EQ(client->link_type(), CVmPerHandlePkt::kLinkTcp);
  EXPECT_EQ(static_cast<CVmPocoTcpHandler&>(*client).remote_ip(), htonl(INADDR_LOOPBACK));

  // The client's handshake and two messages, one per execute.
  const Bytes hs = handshake_bytes();
  client->send_pkt(message(9, hs));
  client->send_pkt(message(4, {}, 1234));
  client->send_pkt(message(2, {}));
  const uint64_t sent_before = CVmSocketReactor::traffic().tcp_sent.load();
  for (int k = 0; k < 3; ++k) client->execute();
  Bytes wire;
  ASSERT_TRUE(pass_until([&] {
    uint8_t buffer[4096];
    for (ssize_t n; (n = ::recv(remote.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      wire.insert(wire.end(), buffer, buffer + n);
    return wire.size() >= hs.size() + 9 + 5;
  }));
  ASSERT_EQ(wire.size(), hs.size() + 9 + 5);
  EXPECT_EQ(CVmSocketReactor::traffic().tcp_sent.load() - sent_before, wire.size());
  EXPECT_TRUE(std::equal(hs.begin(), hs.end(), wire.begin()));
  CVmP2pProtocol remote_codec;
  ASSERT_EQ(remote_codec.on_handshake(wire.data(), static_cast<int32_t>(wire.size())), 0);
  size_t at = hs.size();
  CVmNode first;
  int32_t used = remote_codec.decode(first, wire.data() + at, static_cast<int32_t>(wire.size() - at));
  ASSERT_GT(used, 0);
  EXPECT_EQ(first.type, 4);
  EXPECT_EQ(first.w(0), 1234u);
  at += static_cast<size_t>(used);
  CVmNode second;
  used = remote_codec.decode(second, wire.data() + at, static_cast<int32_t>(wire.size() - at));
  EXPECT_EQ(second.type, 2);
  EXPECT_EQ(at + static_cast<size_t>(used), wire.size());

  // The remote answers with its handshake and a message.
  Bytes answer = hs;
  CVmNode have(4);
  have.set_w(0, 77);
  int32_t length = 0;
  remote_codec.encode(have, nullptr, length);
  ASSERT_GT(length, 0);
  const size_t start = answer.size();
  answer.resize(start + static_cast<size_t>(length));
  ASSERT_EQ(remote_codec.encode(have, answer.data() + start, length), length);
  ASSERT_EQ(::send(remote.get(), answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
  std::vector<std::unique_ptr<CVpPerIOPkt>> got;
  ASSERT_TRUE(pass_until([&] {
    for (auto& u : drain(*client)) got.push_back(std::move(u));
    return got.size() >= 2;
  }));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->node.type, 9);
  EXPECT_EQ(got[0]->node.payload(), hs);
  EXPECT_EQ(got[1]->node.type, 4);
  EXPECT_EQ(got[1]->node.w(0), 77u);

  // The remote closes: one failure, after which no callback is registered
  // and nothing more is handed up.
  remote.reset();
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kFailed; }));
  const int fd = static_cast<CVmPocoTcpHandler&>(*client).socket_fd();
  for (auto event : {reactor_event::readable, reactor_event::writable, reactor_event::error})
    EXPECT_FALSE(CVmSocketReactor::instance()->has_event_handler(fd, event));
  for (int k = 0; k < 5; ++k) CVmSocketReactor::instance()->run_pass(0);
  EXPECT_TRUE(drain(*client).empty());
  EXPECT_EQ(client->status(), CVmPerHandlePkt::kFailed);
  client->close();
}

TEST_F(TcpLoopback, ConnectToAClosedPortFailsWithoutEverBeingUsable) {
  sockaddr_in closed = m_address;
  m_listener.reset(); // nothing listens there any more
  auto client = connect_client(std::make_unique<CVmP2pProtocol>(), CVmTcpTransmit::Mode::kFramed, closed);
  bool was_usable = false;
  ASSERT_TRUE(pass_until([&] {
    was_usable = was_usable || client->status() == CVmPerHandlePkt::kUsable;
    return client->status() == CVmPerHandlePkt::kFailed;
  }));
  EXPECT_FALSE(was_usable);
  CVmPerHandlePkt::Units units;
  client->recv_pkt(units);
  EXPECT_TRUE(units.empty());
}

TEST_F(TcpLoopback, OutgoingBytesWaitForASlowReaderAndLeaveInOrder) {
  auto client = connect_client(nullptr, CVmTcpTransmit::Mode::kRaw, m_address);
  VM::UniqueFd reader = accept_one();
  ASSERT_TRUE(reader.valid());
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kUsable; }));

  constexpr size_t kUnit = 64 * 1024;
  constexpr size_t kUnits = 512; // 32 MiB, far more than both socket buffers hold
  Bytes expected;
  // Execute only queues the bytes; the reactor's writable notifications send
  // them, as far as the socket takes them.
  const uint64_t sent_before = CVmSocketReactor::traffic().tcp_sent.load();
  for (size_t k = 0; k < kUnits; ++k) {
    Bytes payload(kUnit);
    for (size_t i = 0; i < kUnit; ++i) payload[i] = static_cast<uint8_t>(k * 31 + i * 7);
    expected.insert(expected.end(), payload.begin(), payload.end());
    client->send_pkt(message(-1, payload));
    client->execute();
  }
  auto& handler = static_cast<CVmPocoTcpHandler&>(*client);
  for (int k = 0; k < 20; ++k) CVmSocketReactor::instance()->run_pass(0);
  // The reader has not read: the rest waits, and the counter holds what left.
  const size_t waiting = handler.outgoing_bytes();
  EXPECT_GT(waiting, 0u);
  EXPECT_EQ(CVmSocketReactor::traffic().tcp_sent.load() - sent_before, expected.size() - waiting);
  EXPECT_EQ(client->status(), CVmPerHandlePkt::kUsable);

  Bytes received;
  ASSERT_TRUE(pass_until(
      [&] {
        uint8_t buffer[65536];
        for (;;) {
          const ssize_t n = ::recv(reader.get(), buffer, sizeof buffer, MSG_DONTWAIT);
          if (n <= 0) break;
          received.insert(received.end(), buffer, buffer + n);
        }
        return received.size() == expected.size();
      },
      5000))
      << received.size() << " of " << expected.size() << ", waiting " << handler.outgoing_bytes();
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(handler.outgoing_bytes(), 0u);
}

// One execute encodes one queued message and writes nothing to the socket:
// the bytes wait for the reactor's writable notification, which sends them.
TEST_F(TcpLoopback, ExecuteQueuesOneMessageAndTheWritableNotificationSendsIt) {
  auto client = connect_client(nullptr, CVmTcpTransmit::Mode::kRaw, m_address);
  VM::UniqueFd reader = accept_one();
  ASSERT_TRUE(reader.valid());
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kUsable; }));
  auto& handler = static_cast<CVmPocoTcpHandler&>(*client);

  for (const char* text : {"first|", "second|", "third"}) {
    const std::string part(text);
    client->send_pkt(message(-1, Bytes(part.begin(), part.end())));
  }
  client->execute();
  EXPECT_EQ(handler.outgoing_bytes(), 6u); // "first|", not yet on the socket
  EXPECT_EQ(handler.queued_to_send(), 2u);
  handler.on_writable();
  EXPECT_EQ(handler.outgoing_bytes(), 0u);
  client->execute();
  client->execute();
  EXPECT_EQ(handler.queued_to_send(), 0u);
  handler.on_writable();
  const std::string expected = "first|second|third";
  std::string received;
  while (received.size() < expected.size()) {
    pollfd p{reader.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "got only " << received;
    char buffer[64];
    const ssize_t n = ::recv(reader.get(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(received, expected);
}

TEST_F(TcpLoopback, OneReadableNotificationReadsOnceOrUpToItsBudget) {
  auto client = connect_client(nullptr, CVmTcpTransmit::Mode::kRaw, m_address);
  VM::UniqueFd writer = accept_one();
  ASSERT_TRUE(writer.valid());
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kUsable; }));
  auto& handler = static_cast<CVmPocoTcpHandler&>(*client);
  constexpr size_t kArea = CVmTcpTransmit::kReadAreaBytes;

  // Writes `n` bytes and waits until all of them sit in the client's
  // receive buffer (loopback hands them over within the send call).
  uint8_t next = 0;
  auto write_waiting = [&](size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = next++;
    ASSERT_EQ(::send(writer.get(), bytes.data(), n, 0), static_cast<ssize_t>(n));
    int waiting = 0;
    for (int k = 0; k < 100000 && static_cast<size_t>(waiting) < n; ++k)
      ::ioctl(handler.socket_fd(), FIONREAD, &waiting);
    ASSERT_EQ(static_cast<size_t>(waiting), n);
  };
  // Bytes handed on since the last call; every byte must come in order.
  uint8_t seen = 0;
  auto received = [&] {
    size_t total = 0;
    for (auto& u : drain(*client)) {
      for (uint8_t b : u->node.payload())
        if (b != seen++) ADD_FAILURE() << "byte out of order at " << total;
      total += u->node.payload().size();
    }
    return total;
  };

  // By default one read of the read area a notification: the rest waits for
  // the next ones, in order. Each read restarts the network activity
  // stopwatch (the one the web server reads for the pool's slow mode).
  write_waiting(2 * kArea + 100);
  for (size_t expected : {kArea, kArea, size_t{100}, size_t{0}}) {
    m_clock.advance(6000);
    handler.on_readable();
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(VM::network_activity_timer().elapsed_ms(), expected == 0 ? 6000 : 0);
  }

  // A budget of two read areas: each notification stops there, the rest
  // waits for the next one, and the last takes the short remainder.
  handler.set_read_budget(2 * kArea);
  write_waiting(5 * kArea + 100);
  for (size_t expected : {2 * kArea, 2 * kArea, kArea + 100, size_t{0}}) {
    handler.on_readable();
    EXPECT_EQ(received(), expected);
  }
  EXPECT_EQ(client->status(), CVmPerHandlePkt::kUsable);

  // The end of the stream is still seen after a drained read.
  writer.reset();
  handler.on_readable();
  EXPECT_EQ(client->status(), CVmPerHandlePkt::kFailed);
}

TEST_F(TcpLoopback, OversizedFrameFromThePeerClosesTheConnection) {
  auto client = connect_client(std::make_unique<CVmP2pProtocol>(), CVmTcpTransmit::Mode::kFramed, m_address);
  VM::UniqueFd remote = accept_one();
  ASSERT_TRUE(remote.valid());
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kUsable; }));
  Bytes hostile = handshake_bytes();
  for (uint8_t b : {0x7F, 0xFF, 0xFF, 0xFF, 36}) hostile.push_back(b);
  hostile.resize(hostile.size() + 4000, 0xAB);
  ASSERT_EQ(::send(remote.get(), hostile.data(), hostile.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hostile.size()));
  ASSERT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kFailed; }));
  CVmPerHandlePkt::Units units;
  client->recv_pkt(units);
  ASSERT_EQ(units.size(), 1u); // the handshake only
  EXPECT_EQ(units.front()->node.type, 9);
  EXPECT_EQ(static_cast<CVmPocoTcpHandler&>(*client).pending_input(), 0u);
  // Our side closed the socket: the remote reads the end of the stream.
  uint8_t byte = 0;
  const ssize_t n = ::recv(remote.get(), &byte, 1, MSG_DONTWAIT);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
}

} // namespace poco_tcp_handler_test
