#include "kernel/LocalIO/CVmSocketIO.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

#include "VM/Player_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmWrapConnection.h"
#include "kernel/LocalIO/VmLocalIOTestSupport.h"
#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"

namespace {

using vmtest::frame_of;
using vmtest::ui_msg;

// A loopback client of the server under test.
class Client {
public:
  explicit Client(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected = ::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything readable now (without waiting); closed set when the server closed.
  std::string read_available() {
    std::string out;
    char buf[65536];
    for (;;) {
      pollfd p{m_fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::recv(m_fd.get(), buf, sizeof(buf), 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int fd() const { return m_fd.get(); }
  bool connected = false;
  bool closed = false;

private:
  VM::UniqueFd m_fd;
};

class SocketIOTest : public vmtest::LocalIOTest {
protected:
  void SetUp() override {
    LocalIOTest::SetUp();
    ASSERT_EQ(server.open(), 0);
  }
  // A few passes: accept, then read and answer (loopback delivery is immediate).
  void passes(int n = 3) {
    for (int i = 0; i < n; ++i)
      server.run();
  }
  CVmSocketIO server;
};

TEST_F(SocketIOTest, ListensOnLoopbackInTheRangeAndPublishesThePort) {
  EXPECT_GE(server.port(), 50000);
  EXPECT_LT(server.port(), 65535);
  EXPECT_EQ(global_info().ui_socket_port(), server.port());
}

TEST_F(SocketIOTest, NotReachableOnANonLoopbackAddress) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
    addr.sin_port = htons(server.port());
    VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_NE(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ++tried;
  }
  ::freeifaddrs(list);
  if (tried == 0) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
}

TEST_F(SocketIOTest, TakesTheNextFreePortUpward) {
  // Below the system's ephemeral range (32768 up), so no outgoing connection
  // of a test running beside this one can hold the ports.
  constexpr uint16_t kBase = 29100;
  CVmSocketIO a, b;
  ASSERT_EQ(a.open(kBase), 0);
  ASSERT_EQ(b.open(kBase), 0);
  EXPECT_EQ(a.port(), kBase);
  EXPECT_EQ(b.port(), kBase + 1);
}

TEST_F(SocketIOTest, HelloSplitOverTwoReadsIsAnswered) {
  Client c(server.port());
  ASSERT_TRUE(c.connected);
  const std::string hello = frame_of(ui_msg(UI_HELLO, 1));
  c.send(hello.substr(0, 6));
  passes();
  EXPECT_EQ(server.connection_count(), 1u);
  EXPECT_TRUE(c.read_available().empty());
  c.send(hello.substr(6));
  passes();
  auto replies = vmtest::replies_of(c.read_available());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.command(), UI_RESP_HELLO);
  EXPECT_EQ(replies[0].msg.serial_number(), 1);
}

// A hello followed at once by a request in the same read is not analysed:
// the connection waits, unanswered, and is closed 15 s after its acceptance.
TEST_F(SocketIOTest, HelloWithARequestInTheSameReadWaitsAndIsClosedAfterFifteenSeconds) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking);
  VM::ScopedClock scoped(clock);
  Client c(server.port());
  passes(1); // accepted now
  c.send(frame_of(ui_msg(UI_HELLO, 1)) + frame_of(ui_msg(UI_GET_MAC, 2)));
  passes();
  EXPECT_EQ(server.waiting_count(), 1u);
  EXPECT_TRUE(c.read_available().empty());
  clock.advance(15000);
  passes();
  EXPECT_EQ(server.connection_count(), 1u);
  EXPECT_TRUE(c.read_available().empty());
  EXPECT_FALSE(c.closed);
  clock.advance(1);
  passes();
  EXPECT_EQ(server.connection_count(), 0u);
  EXPECT_TRUE(c.read_available().empty());
  EXPECT_TRUE(c.closed);
}

TEST_F(SocketIOTest, FirstFrameThatIsNoHelloIsClosed) {
  const std::string bad_l = std::string("\x02\x00\x00\x00", 4);
  for (const std::string& first : {frame_of(ui_msg(UI_BYE)), frame_of(ui_msg(UI_GET_MAC)), bad_l}) {
    Client c(server.port());
    c.send(first);
    passes();
    c.read_available();
    EXPECT_TRUE(c.closed);
  }
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(SocketIOTest, UnidentifiedConnectionIsClosedAfterFifteenSeconds) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking);
  VM::ScopedClock scoped(clock);
  Client c(server.port());
  c.send("\x40\x00"); // part of a length
  passes();
  ASSERT_EQ(server.connection_count(), 1u);
  clock.advance(15000);
  passes();
  EXPECT_EQ(server.connection_count(), 1u);
  clock.advance(1);
  passes();
  EXPECT_EQ(server.connection_count(), 0u);
  c.read_available();
  EXPECT_TRUE(c.closed);
}

// The head of a frame that announces the largest length a receiver takes:
// everything sent after it is held as an unfinished frame.
std::string huge_frame_head() {
  std::string head;
  VM::frame_write_u32(head, VM::kMaxFrameLength);
  VM::frame_write_u32(head, 0);
  return head;
}

TEST_F(SocketIOTest, ConnectionsPastTheCapAreClosedAndTheOthersStillAnswered) {
  Client app(server.port());
  app.send(frame_of(ui_msg(UI_HELLO, 1)));
  passes();
  ASSERT_EQ(vmtest::replies_of(app.read_available()).size(), 1u);

  std::vector<std::unique_ptr<Client>> flood;
  for (size_t i = 0; i < CVmSocketIO::kMaxWaitingConnections + 20; ++i) {
    flood.push_back(std::make_unique<Client>(server.port()));
    passes(1); // this thread is also the server: keep the listen queue short
  }
  passes();
  // The application has said hello: it holds no place among the waiting ones.
  EXPECT_EQ(server.waiting_count(), CVmSocketIO::kMaxWaitingConnections);
  EXPECT_EQ(server.connection_count(), CVmSocketIO::kMaxWaitingConnections + 1);
  size_t closed = 0;
  for (auto& c : flood) {
    c->read_available();
    closed += c->closed ? 1 : 0;
  }
  EXPECT_EQ(closed, 20u);

  app.send(frame_of(ui_msg(UI_GET_MAC, 2)));
  passes();
  auto replies = vmtest::replies_of(app.read_available());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.command(), UI_RESP_MAC);
}

// 100 clients that each say hello and then stay quiet: past the cap, each
// new hello closes the connection quiet longest, so a client that comes now
// is always answered; an active client, and one of this process (the
// application's own transport), keep their connections.
TEST_F(SocketIOTest, HelloFloodNeverLocksAClientOut) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  Client own(server.port());    // stands for the application in the kernel's process
  Client active(server.port()); // a client in another process that keeps asking
  sockaddr_in own_addr{};
  socklen_t length = sizeof own_addr;
  ASSERT_EQ(::getsockname(own.fd(), reinterpret_cast<sockaddr*>(&own_addr), &length), 0);
  server.set_own_peer_check([&](int32_t sock) {
    sockaddr_in peer{};
    socklen_t n = sizeof peer;
    return ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &n) == 0 && peer.sin_port == own_addr.sin_port;
  });
  own.send(frame_of(ui_msg(UI_HELLO, 1)));
  active.send(frame_of(ui_msg(UI_HELLO, 1)));
  passes();
  ASSERT_EQ(vmtest::replies_of(own.read_available()).size(), 1u);
  ASSERT_EQ(vmtest::replies_of(active.read_available()).size(), 1u);

  std::vector<std::unique_ptr<Client>> hostile;
  int32_t serial = 2;
  for (int i = 0; i < 100; ++i) {
    clock.advance(10);
    hostile.push_back(std::make_unique<Client>(server.port()));
    hostile.back()->send(frame_of(ui_msg(UI_HELLO, 1)));
    passes(2);
    ASSERT_EQ(vmtest::replies_of(hostile.back()->read_available()).size(), 1u) << "hello " << i << " not answered";
    if (i % 10 == 9) {
      active.send(frame_of(ui_msg(UI_GET_MAC, serial++)));
      passes();
      ASSERT_EQ(vmtest::replies_of(active.read_available()).size(), 1u) << "after hello " << i;
    }
  }
  EXPECT_EQ(server.hello_count(), CVmSocketIO::kMaxHelloConnections);
  size_t closed = 0;
  for (size_t i = 0; i < hostile.size(); ++i) {
    hostile[i]->read_available();
    if (hostile[i]->closed) {
      ++closed;
      EXPECT_LT(i, 100u + 2 - CVmSocketIO::kMaxHelloConnections) << "the quietest go first";
    }
  }
  EXPECT_EQ(closed, 100u + 2 - CVmSocketIO::kMaxHelloConnections);

  // The application, quiet all along, is still answered; so is the active one.
  for (Client* c : {&own, &active}) {
    c->send(frame_of(ui_msg(UI_GET_MAC, serial)));
    passes();
    const auto replies = vmtest::replies_of(c->read_available());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].msg.serial_number(), serial);
    EXPECT_FALSE(c->closed);
  }
}

// 100 connections that never send and 50 that stop halfway through their
// first frame fill the places of connections without hello: each newcomer
// closes the quietest of them, so a client that connects now is answered
// every time, and the application's own connection, quiet among them, keeps
// its place until it speaks.
TEST_F(SocketIOTest, IdleFloodNeverLocksAClientOutBeforeItsHello) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  Client own(server.port()); // stands for the application in the kernel's process
  sockaddr_in own_addr{};
  socklen_t length = sizeof own_addr;
  ASSERT_EQ(::getsockname(own.fd(), reinterpret_cast<sockaddr*>(&own_addr), &length), 0);
  server.set_own_peer_check([&](int32_t sock) {
    sockaddr_in peer{};
    socklen_t n = sizeof peer;
    return ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &n) == 0 &&
           peer.sin_port == own_addr.sin_port;
  });
  passes(1);

  std::vector<std::unique_ptr<Client>> idle;
  const std::string half_frame = frame_of(ui_msg(UI_HELLO, 1)).substr(0, 6);
  for (int i = 0; i < 150; ++i) {
    idle.push_back(std::make_unique<Client>(server.port()));
    if (i >= 100) idle.back()->send(half_frame);
    passes(1);
  }
  EXPECT_EQ(server.waiting_count(), CVmSocketIO::kMaxWaitingConnections);
  for (int round = 0; round < 5; ++round) {
    Client late(server.port());
    passes(1);
    late.send(frame_of(ui_msg(UI_HELLO, 7)));
    passes(2);
    ASSERT_EQ(vmtest::replies_of(late.read_available()).size(), 1u) << "round " << round;
    EXPECT_FALSE(late.closed);
  }
  own.send(frame_of(ui_msg(UI_HELLO, 8)));
  passes(2);
  const auto replies = vmtest::replies_of(own.read_available());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.serial_number(), 8);
  size_t closed = 0;
  for (auto& c : idle) {
    c->read_available();
    closed += c->closed ? 1 : 0;
  }
  EXPECT_GE(closed, 150u - CVmSocketIO::kMaxWaitingConnections);
}

// Every client here is a socket of this process, as the application's own
// transport is of the kernel's: none is closed to make room, so a hello past
// the cap is the one refused.
TEST_F(SocketIOTest, ConnectionsOfThisProcessAreNeverClosedToMakeRoom) {
  std::vector<std::unique_ptr<Client>> clients;
  for (size_t i = 0; i <= CVmSocketIO::kMaxHelloConnections; ++i) {
    clients.push_back(std::make_unique<Client>(server.port()));
    clients.back()->send(frame_of(ui_msg(UI_HELLO, 1)));
    passes(2);
  }
  EXPECT_EQ(server.hello_count(), CVmSocketIO::kMaxHelloConnections);
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i]->read_available();
    EXPECT_EQ(clients[i]->closed, i == CVmSocketIO::kMaxHelloConnections) << i;
  }
}

TEST_F(SocketIOTest, BytesHeldAcrossConnectionsAreCapped) {
  const std::string chunk(1 << 20, 'p');
  std::vector<std::unique_ptr<Client>> holders;
  for (int i = 0; i < 4; ++i) {
    holders.push_back(std::make_unique<Client>(server.port()));
    holders.back()->send(frame_of(ui_msg(UI_HELLO, 1)));
    passes();
    holders.back()->send(huge_frame_head());
  }
  passes();
  // Each holder sends most of a largest frame; together they would pass the cap.
  for (int mib = 0; mib < 15; ++mib) {
    for (auto& h : holders) {
      if (!h->closed) {
        ::send(h->fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        h->read_available();
      }
    }
    passes(200);
    ASSERT_LE(server.buffered_bytes(), CVmSocketIO::kMaxBufferedBytes);
  }
  size_t open = 0;
  for (auto& h : holders) {
    h->read_available();
    open += h->closed ? 0 : 1;
  }
  EXPECT_GE(open, 2u); // two largest frames always fit
  EXPECT_LT(open, holders.size());
}

// Nothing times out: a connection holding the start of a frame stays open
// however long the rest takes, and a quiet one is answered after ten quiet
// minutes.
TEST_F(SocketIOTest, NeitherAStalledFrameNorAQuietConnectionTimesOut) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  Client quiet(server.port()), stalled(server.port());
  quiet.send(frame_of(ui_msg(UI_HELLO, 1)));
  stalled.send(frame_of(ui_msg(UI_HELLO, 1)));
  passes();
  stalled.send(huge_frame_head() + "partial");
  passes();
  quiet.read_available();
  stalled.read_available();
  clock.advance(60 * 60 * 1000);
  passes();
  EXPECT_EQ(server.connection_count(), 2u);
  stalled.read_available();
  EXPECT_FALSE(stalled.closed);

  clock.advance(10 * 60 * 1000);
  quiet.send(frame_of(ui_msg(UI_GET_MAC, 2)));
  passes();
  EXPECT_EQ(vmtest::replies_of(quiet.read_available()).size(), 1u);
}

TEST_F(SocketIOTest, PlayerHelloNeedsAPlayerSide) {
  PBSocketInterface::PLAYER_MSG hello;
  hello.set_command(PLAYER_HELLO);
  {
    Client refused(server.port());
    refused.send(frame_of(hello));
    passes();
    refused.read_available();
    EXPECT_TRUE(refused.closed);
  }
  struct Player : CVmBaseConnection {
    int32_t process() override { return 0; }
    void on_start(int32_t) override {}
    ConnectionKind type() const override { return ConnectionKind::kPlayer; }
  };
  CVmWrapConnection::set_player_factory([] { return std::make_unique<Player>(); });
  Client c(server.port());
  c.send(frame_of(hello) + "rest");
  passes();
  CVmWrapConnection::set_player_factory(nullptr);
  ASSERT_EQ(server.connection_count(), 1u);
  EXPECT_TRUE(c.read_available().empty()); // no reply to a player hello
  EXPECT_FALSE(c.closed);
}

TEST_F(SocketIOTest, PeerCloseRemovesTheConnection) {
  {
    Client c(server.port());
    c.send(frame_of(ui_msg(UI_HELLO, 1)));
    passes();
    EXPECT_EQ(server.connection_count(), 1u);
  }
  passes();
  EXPECT_EQ(server.connection_count(), 0u);
}

} // namespace
