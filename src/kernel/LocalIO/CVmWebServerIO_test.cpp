/*
 * Drives the listener with real loopback sockets from the test's own thread: a test connects, runs
 * passes by hand and reads the outcome from the counters or from the client's end of the
 * connection. Time comes from a manual clock, so the idle limit is reached by advancing it, not by
 * waiting. Clients bound to other 127.0.0.x addresses count as remote, which lets one machine
 * exercise the admission limits. The last test leaves the listener out and steps the send thread's
 * queue over a socket pair.
 */
#include "kernel/LocalIO/CVmWebServerIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "kernel/CVmThreadPool.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/common/VmNetworkActivity.h"
#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"

namespace {

// A listening socket on a free port of all local addresses (port 0 asks the
// system for one).
VM::UniqueFd listen_on(uint16_t port) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return VM::UniqueFd();
  ::listen(fd.get(), 4);
  return fd;
}

// The bound port in host order; after a bind to port 0 this is how a test learns which one the
// system chose.
uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// The kernel completes the handshake for the listen queue, so this blocking connect returns before
// the server accepts, and the same thread can run the accepting pass afterwards.
VM::UniqueFd connect_to(uint16_t port) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

class WebServerIOTest : public ::testing::Test {
protected:
  // Declared before m_scoped, which refers to it, so that it is destroyed later.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  CVmThreadPool m_pool;
  CVmWebServers m_servers;
};

TEST_F(WebServerIOTest, TakenBasePortMovesUpAndTheBoundPortIsStored) {
  VM::UniqueFd taken = listen_on(0);
  ASSERT_TRUE(taken);
  const uint16_t base = port_of(taken.get());
  CVmWebServerIO io(m_servers, &m_pool, base);
  ASSERT_NE(io.listen_socket(), -1);
  EXPECT_GT(io.port(), base);
  EXPECT_LT(io.port(), base + 10);
  EXPECT_EQ(global_info().web_server_port(), htons(io.port()));
}

TEST_F(WebServerIOTest, SearchStopsAtTheTopOfThePortRange) {
  VM::UniqueFd taken = listen_on(65535);
  if (!taken) GTEST_SKIP() << "port 65535 is in use";
  // After 65535 a 16-bit port would wrap to 0, which asks the system for any free port, so the
  // search has to end here.
  CVmWebServerIO io(m_servers, &m_pool, 65535);
  EXPECT_EQ(io.listen_socket(), -1);
  EXPECT_EQ(io.port(), 0);
  io.run(); // accepts nothing, fails nothing
}

TEST_F(WebServerIOTest, SlowModeWhileIdleWithoutClients) {
  // The probe socket is a temporary that lives until this whole declaration is done, so its port
  // is still taken while the constructor binds. The listener therefore lands above it, and clients
  // must use io.port(), not the probe's port.
  CVmWebServerIO io(m_servers, &m_pool, port_of(listen_on(0).get()));
  ASSERT_NE(io.listen_socket(), -1);
  VM::network_activity_timer().restart();
  io.run();
  EXPECT_FALSE(m_pool.slow_mode());
  m_clock.advance(5000); // exactly 5.0 s: not yet
  io.run();
  EXPECT_FALSE(m_pool.slow_mode());
  m_clock.advance(1);
  io.run();
  EXPECT_TRUE(m_pool.slow_mode());
  VM::network_activity_timer().restart(); // network activity ends it
  io.run();
  EXPECT_FALSE(m_pool.slow_mode());
  m_clock.advance(6000);
  io.run();
  EXPECT_TRUE(m_pool.slow_mode());
  VM::UniqueFd client = connect_to(io.port());
  io.run(); // accepts the client at the end of the pass
  io.run();
  EXPECT_EQ(io.client_count(), 1u);
  EXPECT_FALSE(m_pool.slow_mode());
}

TEST_F(WebServerIOTest, PeerCloseDropsTheConnectionAndItsSendRecord) {
  CVmWebServerIO io(m_servers, &m_pool, port_of(listen_on(0).get()));
  VM::UniqueFd client = connect_to(io.port());
  for (int i = 0; i < 50 && io.client_count() == 0; ++i)
    io.run();
  ASSERT_EQ(io.client_count(), 1u);
  EXPECT_EQ(m_servers.connection_count(), 1u);
  client.reset();
  for (int i = 0; i < 50 && io.client_count() != 0; ++i)
    io.run();
  EXPECT_EQ(io.client_count(), 0u);
  EXPECT_EQ(m_servers.connection_count(), 0u);
}

// A connection to the loopback listener from `source` (127.0.0.x), made
// without blocking on the listen queue.
VM::UniqueFd connect_from(uint32_t source, uint16_t port) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(source);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// True once the server closed the client's connection (no wait).
bool closed_by_server(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  // 0 is an orderly close and an error such as ECONNRESET a hard one; EAGAIN means open with
  // nothing to read.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

constexpr uint32_t kSelf = 0x7F000001;  // 127.0.0.1: this host
constexpr uint32_t kOther = 0x7F000002; // 127.0.0.2: stands in for another screen
constexpr uint32_t kThird = 0x7F000003;

TEST_F(WebServerIOTest, RemoteClientsAreCappedPerAddressAndInAllWhileLocalOnesGetIn) {
  // The clock stands still: no time-out frees a place during this test.
  CVmWebServerIO io(m_servers, &m_pool, port_of(listen_on(0).get()));
  ASSERT_NE(io.listen_socket(), -1);
  std::vector<VM::UniqueFd> other, third, self;
  // 21 connections from one address, with a pass after each because a pass accepts only one: 16
  // stay and 5 are refused.
  for (size_t i = 0; i < CVmWebServerIO::kMaxClientsPerAddress + 5; ++i) {
    other.push_back(connect_from(kOther, io.port()));
    io.run();
  }
  io.run();
  EXPECT_EQ(io.client_count(), CVmWebServerIO::kMaxClientsPerAddress);
  size_t refused = 0;
  for (auto& fd : other)
    refused += closed_by_server(fd.get()) ? 1 : 0;
  EXPECT_EQ(refused, 5u);

  for (size_t i = 0; i < CVmWebServerIO::kMaxClientsPerAddress; ++i) {
    third.push_back(connect_from(kThird, io.port()));
    io.run();
  }
  io.run();
  EXPECT_EQ(io.client_count(), 2 * CVmWebServerIO::kMaxClientsPerAddress);
  EXPECT_EQ(io.local_client_count(), 0u);

  // Local clients fill every place, then each new one takes a remote one's.
  while (io.client_count() < CVmWebServerIO::kMaxClients) {
    // From 32 clients up to 256 this takes 224 connections from one address, far past 16, so the
    // loop ends only if the per-address cap spares local clients.
    self.push_back(connect_from(kSelf, io.port()));
    io.run();
  }
  for (int i = 0; i < 3; ++i) {
    self.push_back(connect_from(kSelf, io.port()));
    io.run();
  }
  io.run();
  EXPECT_EQ(io.client_count(), CVmWebServerIO::kMaxClients);
  // 256 - 32 + 3 = 227: each of the three late clients replaced one remote client, which leaves 29
  // of those.
  EXPECT_EQ(io.local_client_count(),
            CVmWebServerIO::kMaxClients - 2 * CVmWebServerIO::kMaxClientsPerAddress + 3);
  for (auto& fd : self)
    EXPECT_FALSE(closed_by_server(fd.get()));
  // The oldest remote clients went first.
  EXPECT_TRUE(closed_by_server(other[0].get()));
  EXPECT_TRUE(closed_by_server(other[2].get()));
  EXPECT_FALSE(closed_by_server(third.back().get()));
}

TEST_F(WebServerIOTest, RemoteShareLeavesPlacesForLocalClients) {
  CVmWebServerIO io(m_servers, &m_pool, port_of(listen_on(0).get()));
  ASSERT_NE(io.listen_socket(), -1);
  std::vector<VM::UniqueFd> remote;
  const size_t share = CVmWebServerIO::kMaxClients - CVmWebServerIO::kReservedForLocal;
  // Each remote address stays under its own cap; together they hit the share.
  const uint32_t hosts = share / CVmWebServerIO::kMaxClientsPerAddress + 1;
  for (uint32_t host = 10; host < 10 + hosts; ++host) {
    for (size_t i = 0; i < CVmWebServerIO::kMaxClientsPerAddress; ++i) {
      remote.push_back(connect_from(0x7F000000 + host, io.port()));
      io.run();
    }
  }
  io.run();
  EXPECT_EQ(io.client_count(), share);
  VM::UniqueFd player = connect_from(kSelf, io.port());
  io.run();
  EXPECT_EQ(io.local_client_count(), 1u);
  EXPECT_FALSE(closed_by_server(player.get()));
}

TEST(WebServerSendThread, QueueCapAndFailedRecords) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  VM::UniqueFd near(pair[0]), far(pair[1]);
  CVmWebServerSendThread sender; // not started: passes are run by hand
  const std::string full(CVmWebServerSendThread::kQueueCap, 'x');
  EXPECT_EQ(sender.push(near.get(), full), static_cast<int32_t>(full.size()));
  // A full queue takes nothing and returns 0, as distinct from the -1 of a failed record below.
  EXPECT_EQ(sender.push(near.get(), "y"), 0);
  sender.send_pass();
  EXPECT_LT(sender.queued(near.get()), full.size());
  EXPECT_EQ(sender.push(near.get(), "y"), 1);
  // The byte queued above gives the next pass something to send, which is how the closed peer gets
  // noticed.
  far.reset();
  sender.send_pass(); // the peer is gone: the record fails
  EXPECT_TRUE(sender.failed(near.get()));
  EXPECT_EQ(sender.push(near.get(), "z"), -1);
  EXPECT_EQ(sender.queued(near.get()), 0u);
  // The failure sticks to the descriptor number until its record is removed, and the system reuses
  // such numbers for new connections.
  sender.remove(near.get());
  EXPECT_EQ(sender.push(near.get(), "z"), 1); // a fresh record
}

} // namespace
