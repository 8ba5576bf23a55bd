#include "kernel/netasio/CVmPocoUdpHandler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/common/VmNetworkActivity.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace poco_udp_handler_test {

class CountingObserver : public CVmObserver {
public:
  int get_type() const override { return CVmUdpData::kTypeNatSession; }
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length, uint8_t) override {
    m_payloads.emplace_back(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    m_last_source = source;
    return 0;
  }
  void on_batch_done() override {
    m_seen_at_batch_end = m_payloads.size();
    ++m_batches;
  }
  std::vector<std::string> m_payloads;
  size_t m_seen_at_batch_end = 0;
  int m_batches = 0;
  sockaddr_in m_last_source{};
};

sockaddr_in loopback(uint16_t port_host_order) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_host_order);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A plain test peer on 127.0.0.1 with an ephemeral port.
struct Peer {
  Peer() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    const int room = 1 << 20; // a test's whole batch waits here at once
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in a = loopback(0);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &n);
  }
  void send_to(const sockaddr_in& to, const std::string& bytes) {
    ASSERT_EQ(::sendto(fd.get(), bytes.data(), bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
  }
  int drain() {
    int count = 0;
    char buffer[2048];
    while (::recv(fd.get(), buffer, sizeof buffer, 0) >= 0)
      ++count;
    return count;
  }
  // Every datagram waiting, whole, in order of arrival.
  std::vector<std::string> datagrams() {
    std::vector<std::string> out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) >= 0;)
      out.emplace_back(buffer, static_cast<size_t>(n));
    return out;
  }
  // Sends `wire` as one run cut into datagrams of `segment` bytes by the
  // system (the last may be shorter).
  void send_run(const sockaddr_in& to, const std::string& wire, uint16_t segment) {
    iovec part{const_cast<char*>(wire.data()), wire.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof segment);
    std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
    ASSERT_EQ(::sendmsg(fd.get(), &message, 0), static_cast<ssize_t>(wire.size()));
  }
  VM::UniqueFd fd;
  sockaddr_in address{};
};

// A datagram as a sender frames it; scrambled with `rows` > 0.
std::string framed(const std::string& payload, int rows = 0) {
  CVmUdpData record(static_cast<int>(payload.size()));
  record.set_payload(reinterpret_cast<const uint8_t*>(payload.data()),
                     static_cast<int>(payload.size()));
  record.frame_for_sending(CVmUdpData::kTypeNatSession, rows);
  return record.m_data;
}

class ReactorUdpHandler : public ::testing::Test {
protected:
  void SetUp() override {
    CVmUdpHandlerFactory::instance()->set_handler_type(1);
    m_address = loopback(0);
    CVmUdpHandlerFactory::instance()->open(m_address);
    m_handler = std::dynamic_pointer_cast<CVmPocoUdpHandler>(
        CVmUdpHandlerFactory::instance()->current_handler());
    ASSERT_NE(m_handler, nullptr);
    ASSERT_NE(m_address.sin_port, 0);
    ASSERT_EQ(m_observer.attach(&m_subject), 0);
    m_subject.register_with_handler();
  }
  void TearDown() override {
    m_handler.reset();
    CVmUdpHandlerFactory::instance()->remove_handler();
    CVmUdpHandlerFactory::destroy_instance();
    CVmSocketReactor::stop();
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  sockaddr_in m_address{};
  std::shared_ptr<CVmPocoUdpHandler> m_handler;
  CVmSubject m_subject;
  CountingObserver m_observer;
  Peer m_peer;
};

TEST_F(ReactorUdpHandler, ReadsAtMostFiftySixDatagramsPerNotification) {
  for (int k = 0; k < 60; ++k)
    m_peer.send_to(m_address, framed("d" + std::to_string(k)));
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads.size(), 56u);
  EXPECT_EQ(m_observer.m_seen_at_batch_end, 56u);
  m_handler->on_readable();
  ASSERT_EQ(m_observer.m_payloads.size(), 60u);
  EXPECT_EQ(m_observer.m_seen_at_batch_end, 60u);
  EXPECT_EQ(m_observer.m_payloads.front(), "d0");
  EXPECT_EQ(m_observer.m_payloads.back(), "d59");
  EXPECT_EQ(m_observer.m_last_source.sin_port, m_peer.address.sin_port);
  EXPECT_GE(CVmSocketReactor::traffic().udp_received.load(), 60u * 18u);
}

TEST_F(ReactorUdpHandler, DropsBrokenDatagramsAndKeepsReading) {
  std::string bad_check = framed("x");
  bad_check[12] ^= 0x01;
  for (const std::string& wire : {std::string(15, '\0'), bad_check, std::string(1500, 'z'),
                                  std::string(3000, 'y'), framed("ok")}) {
    m_peer.send_to(m_address, wire);
  }
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads, std::vector<std::string>{"ok"});
}

// An empty datagram ends a notification as an empty read does; what was read
// beside it is routed, not lost.
TEST_F(ReactorUdpHandler, AnEmptyDatagramLosesNothingReadBesideIt) {
  for (const std::string& wire : {framed("a"), std::string(), framed("b")})
    m_peer.send_to(m_address, wire);
  m_handler->on_readable();
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ReactorUdpHandler, WritesAtMostFiftyFivePerNotificationThroughTheReactor) {
  for (int k = 0; k < 100; ++k) {
    const uint8_t byte = static_cast<uint8_t>(k);
    ASSERT_EQ(m_observer.send_to(&byte, 1, m_peer.address, 0), 0);
  }
  EXPECT_EQ(m_handler->queued(), 100u);
  // One reactor pass: the socket is writable, the pass pauses 20 ms on the
  // kernel clock and then writes 55 records.
  const int64_t before = now_ms();
  EXPECT_GE(CVmSocketReactor::instance()->run_pass(0), 1);
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kBusyPauseMs);
  EXPECT_EQ(m_handler->queued(), 45u);
  EXPECT_EQ(m_peer.drain(), 55);
  m_handler->on_writable();
  EXPECT_EQ(m_handler->queued(), 0u);
  EXPECT_EQ(m_peer.drain(), 45);
}

// An observer's batch is framed as send_to frames and only queued, behind
// what is queued already: nothing is written on the sender's thread, the
// reactor's writable notification writes it in order. An observer without
// a subject refuses the batch (nothing is left queued).
TEST_F(ReactorUdpHandler, ABatchIsOnlyQueued) {
  const auto batch_of = [this](const std::string& letters) {
    std::vector<std::unique_ptr<CVmUdpData>> batch;
    for (char c : letters)
      batch.push_back(m_observer.frame(reinterpret_cast<const uint8_t*>(&c), 1, m_address, 0));
    return batch;
  };
  const uint8_t a = 'a';
  ASSERT_EQ(m_observer.send_to(&a, 1, m_address, 0), 0);
  auto batch = batch_of("bcde");
  EXPECT_EQ(batch[0]->m_data, framed("b"));
  EXPECT_EQ(m_observer.send_batch(batch), 0);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(m_handler->queued(), 5u);
  m_handler->on_readable();
  EXPECT_TRUE(m_observer.m_payloads.empty()); // nothing was written yet
  m_handler->on_writable();
  EXPECT_EQ(m_handler->queued(), 0u);
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads, (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  CountingObserver detached;
  const uint8_t x = 'x';
  batch.push_back(detached.frame(&x, 1, m_address, 0));
  EXPECT_EQ(detached.send_batch(batch), -1);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(m_handler->queued(), 0u);
}

// The socket waits for writability whether or not records are queued: a
// datagram socket is nearly always writable, so every pass is a busy one and
// pauses. More than 5 s without traffic the pause is 100 ms; the first
// datagram sent brings it back to 20 ms on the next pass, and the same send
// restarts the network activity stopwatch that the web server reads.
TEST_F(ReactorUdpHandler, EveryPassIsBusyAndItsPauseFollowsTheTraffic) {
  CVmSocketReactor& reactor = *CVmSocketReactor::instance();
  VM::network_activity_timer().restart();
  VM::socket_activity_timer().restart();
  int64_t before = now_ms();
  EXPECT_EQ(reactor.run_pass(0), 1); // writable, nothing queued
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kBusyPauseMs);
  m_clock.advance(5001);
  EXPECT_GT(VM::network_activity_timer().elapsed(), 5.0);
  const uint8_t byte = 7;
  ASSERT_EQ(m_observer.send_to(&byte, 1, m_peer.address, 0), 0);
  before = now_ms();
  EXPECT_EQ(reactor.run_pass(0), 1);
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kQuietBusyPauseMs);
  EXPECT_EQ(m_peer.drain(), 1);
  EXPECT_EQ(VM::network_activity_timer().elapsed_ms(), 0); // restarted by the send
  before = now_ms();
  EXPECT_EQ(reactor.run_pass(0), 1);
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kBusyPauseMs);
}

// A datagram read restarts the reactor's own stopwatch only: the pool's
// slow mode follows TCP receives and UDP sends, not UDP reads.
TEST_F(ReactorUdpHandler, AReadRestartsTheReactorsStopwatchNotThePools) {
  VM::network_activity_timer().restart();
  VM::socket_activity_timer().restart();
  m_clock.advance(6000);
  m_peer.send_to(m_address, framed("r"));
  m_handler->on_readable();
  ASSERT_EQ(m_observer.m_payloads.size(), 1u);
  EXPECT_EQ(VM::socket_activity_timer().elapsed_ms(), 0);
  EXPECT_GE(VM::network_activity_timer().elapsed_ms(), 6000);
}

// Datagrams compared one by one, so that a failure names the first that
// differs rather than printing every byte.
void expect_datagrams(const std::vector<std::string>& got,
                      const std::vector<std::string>& expected) {
  EXPECT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < std::min(got.size(), expected.size()); ++k) {
    if (got[k] != expected[k]) {
      ADD_FAILURE() << "datagram " << k << " differs: " << got[k].size() << " bytes, expected "
                    << expected[k].size();
      return;
    }
  }
}

// A payload of `size` bytes that tells datagram `k` apart from its
// neighbours at every byte.
std::string numbered(int k, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('A' + (k * 7 + static_cast<int>(i)) % 50);
  return bytes;
}

// Queued records go out as runs of one size to one peer where the system
// takes them: a run is cut at its first record's size, so a record of
// another peer or a longer one starts a new run and a shorter one ends it.
// Each peer receives exactly the datagrams queued for it, in order, whether
// runs are sent or not.
TEST_F(ReactorUdpHandler, RunsSentArriveAsTheQueuedDatagrams) {
  struct Case {
    int peer; // 0 or 1
    size_t size;
  };
  const std::vector<Case> queued = {
      {0, 1383}, {0, 1383}, {0, 1383}, {0, 217}, {0, 1383}, {0, 1383}, {1, 1383}, {0, 1383},
      {0, 39},   {0, 39},   {0, 39},   {0, 39},  {0, 60},   {0, 39},   {1, 39},   {1, 39},
      {1, 39},   {1, 1383}, {1, 10},   {1, 10},  {0, 1383}, {0, 1383}, {0, 1383}, {0, 1383}};
  Peer second;
  for (const bool runs : {true, false}) {
    SCOPED_TRACE(runs);
    m_handler->set_send_runs(runs);
    std::vector<std::string> expected[2];
    std::vector<std::unique_ptr<CVmUdpData>> batch;
    for (size_t k = 0; k < queued.size(); ++k) {
      const std::string payload = numbered(static_cast<int>(k), queued[k].size);
      const sockaddr_in& to = queued[k].peer == 0 ? m_peer.address : second.address;
      batch.push_back(m_observer.frame(reinterpret_cast<const uint8_t*>(payload.data()),
                                       static_cast<int>(payload.size()), to, 0));
      expected[queued[k].peer].push_back(batch.back()->m_data);
    }
    // Seventy more of one size to one peer: longer than a run may be.
    for (int k = 0; k < 70; ++k) {
      const std::string payload = numbered(100 + k, 1350);
      batch.push_back(m_observer.frame(reinterpret_cast<const uint8_t*>(payload.data()), 1350,
                                       m_peer.address, 0));
      expected[0].push_back(batch.back()->m_data);
    }
    EXPECT_EQ(m_observer.send_batch(batch), 0);
    while (m_handler->queued() != 0)
      m_handler->on_writable(); // beyond the write budget
    expect_datagrams(m_peer.datagrams(), expected[0]);
    expect_datagrams(second.datagrams(), expected[1]);
    EXPECT_EQ(m_handler->sends_runs(), runs);
  }
}

// A run a peer sends whole (its system cuts it into datagrams) is read like
// any datagrams: at most 56 a notification, each routed alone, in order,
// and a broken one among them is dropped alone.
TEST_F(ReactorUdpHandler, ARunSentWholeIsReadFiftySixDatagramsANotification) {
  std::string wire;
  std::vector<std::string> expected;
  for (int k = 0; k < 40; ++k) {
    const std::string payload = numbered(k, 1367);
    std::string datagram = framed(payload);
    if (k == 11) {
      datagram[12] ^= 0x01; // fails its check
    } else {
      expected.push_back(payload);
    }
    wire += datagram;
  }
  m_peer.send_run(m_address, wire, 1367 + 16);
  wire.clear();
  for (int k = 40; k < 60; ++k) {
    const std::string payload = numbered(k, 1367);
    wire += framed(payload);
    expected.push_back(payload);
  }
  m_peer.send_run(m_address, wire, 1367 + 16);
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads.size(), 55u); // 56 read, one dropped
  EXPECT_EQ(m_observer.m_seen_at_batch_end, 55u);
  m_handler->on_readable();
  expect_datagrams(m_observer.m_payloads, expected);
  EXPECT_EQ(m_observer.m_last_source.sin_port, m_peer.address.sin_port);
}

// Payloads are handed on from where they were read, unscrambled there:
// scrambled datagrams sent as a run and alone, of several sizes, in one
// notification, each reach the observer as the bytes sent, in order,
// none touched by its neighbours' unscrambling.
TEST_F(ReactorUdpHandler, ScrambledDatagramsAreHandedOnExactlyWhereTheyWereRead) {
  std::string wire;
  std::vector<std::string> expected;
  for (int k = 0; k < 12; ++k) {
    const std::string payload = numbered(k, 1367);
    wire += framed(payload, 3);
    expected.push_back(payload);
  }
  const std::string last = numbered(12, 9); // shorter than the scrambled area
  wire += framed(last, 3);
  expected.push_back(last);
  m_peer.send_run(m_address, wire, 1367 + 16);
  for (int k = 0; k < 6; ++k) {
    const std::string payload = numbered(20 + k, 17 + 250 * k);
    m_peer.send_to(m_address, framed(payload, k % 2 == 0 ? 5 : 0));
    expected.push_back(payload);
  }
  m_handler->on_readable();
  expect_datagrams(m_observer.m_payloads, expected);
}

// The handler's own runs, read by a handler: what one kernel sends the
// other routes, datagram by datagram.
TEST_F(ReactorUdpHandler, RunsBetweenTwoHandlersKeepEveryDatagram) {
  std::vector<std::unique_ptr<CVmUdpData>> batch;
  std::vector<std::string> expected;
  for (int k = 0; k < 100; ++k) {
    const std::string payload = numbered(k, k % 13 == 12 ? 184 : 1362);
    batch.push_back(m_observer.frame(reinterpret_cast<const uint8_t*>(payload.data()),
                                     static_cast<int>(payload.size()), m_address, 0));
    expected.push_back(payload);
  }
  EXPECT_EQ(m_observer.send_batch(batch), 0);
  while (m_handler->queued() != 0)
    m_handler->on_writable();
  for (int k = 0; k < 4; ++k)
    m_handler->on_readable();
  expect_datagrams(m_observer.m_payloads, expected);
}

// The shared port's pacing (pause and budgets) is the settings' where given.
class ReactorUdpHandlerLifted : public ReactorUdpHandler {
protected:
  void SetUp() override {
    VM::settings_set("reactor_busy_pause_ms", "1");
    VM::settings_set("udp_read_budget", "300");
    VM::settings_set("udp_write_budget", "300");
    ReactorUdpHandler::SetUp();
  }
  void TearDown() override {
    ReactorUdpHandler::TearDown();
    VM::settings_reset();
  }
};

// A notification whose datagrams take several system calls hands them on
// once, after the last, all of them in the order they came.
TEST_F(ReactorUdpHandlerLifted, ANotificationOfSeveralReadsIsHandedOnOnce) {
  std::vector<std::string> expected;
  for (int k = 0; k < 200; ++k) {
    // Each longer than the last, so that none joins another in a run.
    const std::string payload = numbered(k, 20 + static_cast<size_t>(k));
    m_peer.send_to(m_address, framed(payload));
    expected.push_back(payload);
  }
  m_handler->on_readable();
  expect_datagrams(m_observer.m_payloads, expected);
  EXPECT_EQ(m_observer.m_batches, 1);
  EXPECT_EQ(m_observer.m_seen_at_batch_end, expected.size());
  m_handler->on_readable(); // nothing left: nothing handed on
  EXPECT_EQ(m_observer.m_batches, 1);
}

TEST_F(ReactorUdpHandlerLifted, OnePassMovesWhatTheBudgetsAllowAfterTheLiftedPause) {
  for (int k = 0; k < 200; ++k) {
    const uint8_t byte = static_cast<uint8_t>(k);
    ASSERT_EQ(m_observer.send_to(&byte, 1, m_peer.address, 0), 0);
    m_peer.send_to(m_address, framed("d" + std::to_string(k)));
  }
  const int64_t before = now_ms();
  EXPECT_EQ(CVmSocketReactor::instance()->run_pass(0), 2);
  EXPECT_EQ(now_ms() - before, 1);
  EXPECT_EQ(m_handler->queued(), 0u);
  EXPECT_EQ(m_peer.drain(), 200);
  EXPECT_EQ(m_observer.m_payloads.size(), 200u);
}

// The socket's buffers follow the setting (the system reports twice the size
// asked for); an unusable value keeps the default.
TEST(UdpSocketBuffer, BuffersFollowTheSetting) {
  const auto buffers = [](const char* setting) {
    VM::settings_set("udp_socket_buffer", setting);
    CVmPocoUdpHandler handler;
    EXPECT_EQ(handler.create_socket(), 0);
    std::pair<int, int> sizes{-1, -1};
    socklen_t length = sizeof(int);
    ::getsockopt(handler.socket_fd(), SOL_SOCKET, SO_RCVBUF, &sizes.first, &length);
    length = sizeof(int);
    ::getsockopt(handler.socket_fd(), SOL_SOCKET, SO_SNDBUF, &sizes.second, &length);
    VM::settings_set("udp_socket_buffer", "");
    return sizes;
  };
  EXPECT_EQ(buffers("8192"), std::make_pair(16384, 16384));
  EXPECT_EQ(buffers("65536"), std::make_pair(131072, 131072));
  const auto standard = buffers("");
  EXPECT_GT(standard.first, 131072);
  for (const char* unusable : {"0", "4095", "67108865", "big"})
    EXPECT_EQ(buffers(unusable), standard) << unusable;
}

TEST_F(ReactorUdpHandler, AnswerOfAPeerIsRoutedBackToTheObserver) {
  // The peer answers what the handler sent; the handler routes the answer.
  ASSERT_EQ(m_observer.send_to(reinterpret_cast<const uint8_t*>("hi"), 2, m_peer.address, 1), 0);
  CVmSocketReactor::instance()->run_pass(0);
  char buffer[64];
  const ssize_t n = ::recv(m_peer.fd.get(), buffer, sizeof buffer, 0);
  ASSERT_EQ(n, 18);
  m_peer.send_to(m_address, std::string(buffer, static_cast<size_t>(n)));
  for (int pass = 0; pass < 3 && m_observer.m_payloads.empty(); ++pass) {
    CVmSocketReactor::instance()->run_pass(0);
  }
  EXPECT_EQ(m_observer.m_payloads, std::vector<std::string>{"hi"});
}

TEST_F(ReactorUdpHandler, BusyPortMovesTheBindToTheNextPort) {
  CVmPocoUdpHandler second;
  ASSERT_EQ(second.create_socket(), 0);
  sockaddr_in wanted = m_address; // taken by the handler of the fixture
  ASSERT_EQ(second.bind(wanted), 0);
  // The next free port up (normally the very next one).
  EXPECT_GT(ntohs(wanted.sin_port), ntohs(m_address.sin_port));
  EXPECT_LE(ntohs(wanted.sin_port), ntohs(m_address.sin_port) + 10);
  second.close();
  EXPECT_FALSE(
      CVmSocketReactor::instance()->has_event_handler(second.socket_fd(), reactor_event::readable));
}

TEST_F(ReactorUdpHandler, RemovingTheHandlerUnregistersItsSocket) {
  const int fd = m_handler->socket_fd();
  EXPECT_TRUE(CVmSocketReactor::instance()->has_event_handler(fd, reactor_event::readable));
  EXPECT_TRUE(CVmSocketReactor::instance()->has_event_handler(fd, reactor_event::writable));
  CVmUdpHandlerFactory::instance()->remove_handler();
  EXPECT_FALSE(CVmSocketReactor::instance()->has_event_handler(fd, reactor_event::readable));
  EXPECT_EQ(m_observer.send_to(reinterpret_cast<const uint8_t*>("x"), 1, m_peer.address, 0), -1);
}

} // namespace poco_udp_handler_test
