#include "kernel/netasio/CVmPocoUdpHandler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/common/VmClock.h"
#include "kernel/common/VmSettings.h"
#include "kernel/common/VmUniqueFd.h"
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
  std::vector<std::string> m_payloads;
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
  VM::UniqueFd fd;
  sockaddr_in address{};
};

std::string framed(const std::string& payload) {
  CVmUdpData record(static_cast<int>(payload.size()));
  record.set_payload(reinterpret_cast<const uint8_t*>(payload.data()),
                     static_cast<int>(payload.size()));
  record.frame_for_sending(CVmUdpData::kTypeNatSession, 0);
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
  m_handler->on_readable();
  ASSERT_EQ(m_observer.m_payloads.size(), 60u);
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

// An observer's batch is framed as send_to frames. Handed over with
// nothing queued it is written at once, in order, without the reactor;
// behind queued records it waits for them (order kept); an observer
// without a subject refuses the batch (nothing is left queued).
TEST_F(ReactorUdpHandler, ABatchIsWrittenAtOnceUnlessRecordsAreQueued) {
  const auto batch_of = [this](const std::string& letters) {
    std::vector<std::unique_ptr<CVmUdpData>> batch;
    for (char c : letters)
      batch.push_back(m_observer.frame(reinterpret_cast<const uint8_t*>(&c), 1, m_address, 0));
    return batch;
  };
  auto batch = batch_of("abcde");
  EXPECT_EQ(batch[0]->m_data, framed("a"));
  EXPECT_EQ(m_observer.send_batch(batch), 0);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(m_handler->queued(), 0u);
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads, (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  const uint8_t f = 'f';
  ASSERT_EQ(m_observer.send_to(&f, 1, m_address, 0), 0); // queued for the reactor
  batch = batch_of("gh");
  EXPECT_EQ(m_observer.send_batch(batch), 0);
  EXPECT_EQ(m_handler->queued(), 3u);
  m_handler->on_writable();
  m_observer.m_payloads.clear();
  m_handler->on_readable();
  EXPECT_EQ(m_observer.m_payloads, (std::vector<std::string>{"f", "g", "h"}));

  CountingObserver detached;
  const uint8_t x = 'x';
  batch.push_back(detached.frame(&x, 1, m_address, 0));
  EXPECT_EQ(detached.send_batch(batch), -1);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(m_handler->queued(), 0u);
}

// A datagram socket is nearly always writable: were writability waited for
// with nothing queued, every reactor pass would be a busy one and pause,
// and the pause paced the shared port's reads too.
TEST_F(ReactorUdpHandler, WritabilityIsWaitedForOnlyWhileRecordsAreQueued) {
  const int64_t before = now_ms();
  EXPECT_EQ(CVmSocketReactor::instance()->run_pass(0), 0);
  EXPECT_EQ(now_ms(), before);
  const uint8_t byte = 7;
  ASSERT_EQ(m_observer.send_to(&byte, 1, m_peer.address, 0), 0);
  EXPECT_EQ(CVmSocketReactor::instance()->run_pass(0), 1);
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kBusyPauseMs);
  EXPECT_EQ(m_peer.drain(), 1);
  EXPECT_EQ(CVmSocketReactor::instance()->run_pass(0), 0);
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kBusyPauseMs);
}

// The shared port's pacing (pause and budgets) is the settings' where given.
class ReactorUdpHandlerLifted : public ReactorUdpHandler {
protected:
  void SetUp() override {
    VM::settings_set("reactor_busy_pause_ms", "0");
    VM::settings_set("udp_read_budget", "300");
    VM::settings_set("udp_write_budget", "300");
    ReactorUdpHandler::SetUp();
  }
  void TearDown() override {
    ReactorUdpHandler::TearDown();
    VM::settings_reset();
  }
};

TEST_F(ReactorUdpHandlerLifted, OnePassMovesWhatTheBudgetsAllowWithoutPausing) {
  for (int k = 0; k < 200; ++k) {
    const uint8_t byte = static_cast<uint8_t>(k);
    ASSERT_EQ(m_observer.send_to(&byte, 1, m_peer.address, 0), 0);
    m_peer.send_to(m_address, framed("d" + std::to_string(k)));
  }
  const int64_t before = now_ms();
  EXPECT_EQ(CVmSocketReactor::instance()->run_pass(0), 2);
  EXPECT_EQ(now_ms(), before);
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
