/*
 * Exercises CVmAsioUdpHandler on real loopback sockets: delivery, sending, receive errors,
 * shutdown and selection through the factory. A datagram built by framed leaves the Peer socket,
 * is received on another thread and reaches Waiting through a CVmSubject, so the test blocks in
 * wait_for before it looks at the payloads. A handler needs create_socket before bind, and bind is
 * what starts receiving. Restart requests land in the CVmNetworkStatusIndicator singleton, which
 * the tests therefore have to drop between runs.
 */
#include "kernel/netasio/CVmAsioUdpHandler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/common/VmNetworkActivity.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace asio_udp_handler_test {

// Receives on the I/O service's thread; the test waits for the payloads.
class Waiting : public CVmObserver {
public:
  // Must equal the type given to framed, by which a datagram finds its observer.
  int get_type() const override { return 2048; }
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length, uint8_t) override {
    std::lock_guard lock(m_mutex);
    m_payloads.emplace_back(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    m_source = source;
    m_cv.notify_all();
    return 0;
  }
  // Counts payloads since construction, not since the last call, so it returns at once if n have
  // already come; false after 60 seconds.
  bool wait_for(size_t n) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_payloads.size() >= n; });
  }
  // Guards m_payloads and m_source, which the I/O thread writes; a test locks it too before
  // reading them.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_payloads;
  sockaddr_in m_source{};
};

sockaddr_in loopback(uint16_t port_network_order) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = port_network_order;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A plain peer socket on loopback with a receive time-out (real I/O only).
struct Peer {
  // Binding to port 0 lets the system choose; getsockname then overwrites address with the real
  // port, which serves as expected source and as reply target.
  Peer() : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    address = loopback(0);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t n = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &n);
    // Without a limit, a reply that never comes would block recv forever; with it, recv returns -1
    // after 5 seconds and the length check fails.
    const timeval limit{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  VM::UniqueFd fd;
  sockaddr_in address{};
};

// Returns header and payload together: "back" gives 16 + 4 = 20 bytes.
std::string framed(const std::string& payload, int type) {
  CVmUdpData record(static_cast<int>(payload.size()));
  record.set_payload(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<int>(payload.size()));
  record.frame_for_sending(type, 0);
  return record.m_data;
}

class AsioHandler : public ::testing::Test {
protected:
  // The factory is destroyed explicitly because stop() returns early, leaving it in place, when no
  // indicator exists.
  void TearDown() override {
    CVmNetworkStatusIndicator::stop();
    CVmUdpHandlerFactory::destroy_instance();
  }
};

// The reactor's traffic counters and activity stopwatches belong to the
// reactor-driven handlers: this kind's traffic leaves them as they were.
TEST_F(AsioHandler, BindsTheAnyAddressReceivesRoutesAndSends) {
  VM::ManualClock clock;
  VM::ScopedClock scoped{clock};
  CVmSocketReactor::restart_socket_activity();
  VM::network_activity_timer().restart();
  // The manual clock moves just this once, so a stopwatch restarted by the traffic below would
  // read 0 at the end instead of 6000.
  clock.advance(6000);
  const uint64_t sent_before = CVmSocketReactor::traffic().udp_sent.load();
  const uint64_t received_before = CVmSocketReactor::traffic().udp_received.load();

  auto handler = std::make_shared<CVmAsioUdpHandler>();
  CVmSubject subject;
  Waiting observer;
  // Observer and subject are in place before bind, so no early datagram can arrive without a
  // receiver.
  ASSERT_EQ(observer.attach(&subject), 0);
  handler->add_subject(&subject);
  ASSERT_EQ(handler->create_socket(), 0);
  sockaddr_in address = loopback(0);
  address.sin_addr.s_addr = inet_addr("192.0.2.7"); // not used: the any-address is bound
  ASSERT_EQ(handler->bind(address), 0);
  ASSERT_NE(address.sin_port, 0);
  EXPECT_EQ(handler->receiving_records(), 1);

  Peer peer;
  const sockaddr_in to = loopback(address.sin_port);
  for (const char* text : {"first", "second"}) {
    const std::string datagram = framed(text, 2048);
    ASSERT_GT(::sendto(peer.fd.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to),
              0);
  }
  // A datagram too short for a header is dropped, and receiving goes on.
  ::sendto(peer.fd.get(), "tiny", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const std::string third = framed("third", 2048);
  ::sendto(peer.fd.get(), third.data(), third.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(observer.wait_for(3));
  {
    std::lock_guard lock(observer.m_mutex);
    // Exact equality also shows that the 4-byte datagram produced no payload.
    EXPECT_EQ(observer.m_payloads, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(observer.m_source.sin_port, peer.address.sin_port);
  }

  auto record = std::make_unique<CVmUdpData>(4);
  record->set_address(peer.address);
  // Replaces the record's bytes with the complete frame, so 20 bytes go out although the record
  // was made for 4.
  record->m_data = framed("back", 2048);
  EXPECT_EQ(handler->send(std::move(record)), 0);
  char buffer[64];
  const ssize_t n = ::recv(peer.fd.get(), buffer, sizeof buffer, 0);
  ASSERT_EQ(n, 20);
  EXPECT_EQ(std::string(buffer + 16, 4), "back");
  // Locals die in reverse order, so the handler outlives subject and observer; it is stopped while
  // both still exist.
  handler->stop();
  observer.detach(&subject);
  EXPECT_EQ(sent_before, CVmSocketReactor::traffic().udp_sent.load());
  EXPECT_EQ(received_before, CVmSocketReactor::traffic().udp_received.load());
  EXPECT_EQ(6000, CVmSocketReactor::socket_activity_elapsed_ms());
  EXPECT_EQ(6000, VM::network_activity_timer().elapsed_ms());
}

TEST_F(AsioHandler, ReceiveErrorsRearmOrAskForOneRestart) {
  struct Case {
    int error;
    bool rearmed;
    bool restart;
  };
  // Three outcomes: success and per-datagram errors re-arm, EIO and ENETDOWN ask for a restart,
  // and a closed or cancelled socket does neither.
  const Case cases[] = {
      {0, true, false},          {ECONNREFUSED, true, false}, {ECONNRESET, true, false}, {ENETRESET, true, false},
      {EIO, false, true},        {ENETDOWN, false, true},     {ESHUTDOWN, false, false}, {EBADF, false, false},
      {ECANCELED, false, false},
  };
  for (const Case& c : cases) {
    // Gives each case a fresh indicator. No poll thread runs here to serve a request, so the flag
    // set by ENETDOWN would otherwise still be true for ESHUTDOWN, which expects false.
    CVmNetworkStatusIndicator::stop();
    // Not bound: no receive is outstanding, so the test may complete one.
    auto handler = std::make_shared<CVmAsioUdpHandler>();
    ASSERT_EQ(handler->create_socket(), 0);
    CVmUdpData record(CVmUdpData::kMaxBody);
    ASSERT_EQ(handler->post_receive(record), 0);
    // A length of 5 is nonzero, so an untouched record differs from a reset one, and below the
    // 16-byte header, so the success case has nothing to deliver.
    handler->on_complete(c.error, 5, &record);
    // A re-armed record was reset (length 0) and is receiving again.
    EXPECT_EQ(record.m_length == 0, c.rearmed) << c.error;
    // 3 is kReceive. As reset() leaves kNone, a re-armed record must have been marked again after
    // its reset.
    EXPECT_EQ(record.m_operation, 3u) << c.error;
    EXPECT_EQ(CVmNetworkStatusIndicator::instance()->restart_requested(), c.restart) << c.error;
  }
}

TEST_F(AsioHandler, StopEndsReceivingWithoutARestartRequest) {
  auto handler = std::make_shared<CVmAsioUdpHandler>();
  ASSERT_EQ(handler->create_socket(), 0);
  sockaddr_in address = loopback(0);
  ASSERT_EQ(handler->bind(address), 0);
  // Watches the handler's lifetime without prolonging it; a shared_ptr here would keep the wait
  // below from ever succeeding.
  std::weak_ptr<CVmAsioUdpHandler> alive = handler;
  handler->stop();
  handler.reset();
  // The cancelled receive was the last holder of the handler.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(alive.expired());
  // Stopping completes the receive as cancelled, which must not look like a network failure, or
  // the indicator's next pass would reopen the port.
  EXPECT_FALSE(CVmNetworkStatusIndicator::instance()->restart_requested());
  // The port is free again.
  VM::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  // address still holds the port that bind wrote back, so this tries the very port the handler
  // had.
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

TEST_F(AsioHandler, FactoryMakesTheSelectedKind) {
  CVmUdpHandlerFactory* factory = CVmUdpHandlerFactory::instance();
  // The kind has to be chosen before open, which creates the handler; the cast below gives null
  // for a different kind.
  factory->set_handler_type(2);
  sockaddr_in address = loopback(0);
  EXPECT_EQ(factory->open(address), 0);
  EXPECT_NE(std::dynamic_pointer_cast<CVmAsioUdpHandler>(factory->current_handler()), nullptr);
  EXPECT_NE(address.sin_port, 0);
}

} // namespace asio_udp_handler_test
