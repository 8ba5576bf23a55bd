/*
 * Drives the context over real loopback sockets, with no task manager attached. The fixture opens
 * the shared UDP port on a free port number, a small server socket plays the detection server, and
 * the reactor is stepped by hand, so a datagram moves only when a test runs a pass. One test
 * follows a request out and its answer back into the queue; the others cover replacing the
 * published record, the queue's cap and refused sends.
 */
#include "kernel/natdetector/CVmNatDetectorContext.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "kernel/session/c2s_header.h"

namespace nat_detector_context_test {

using Bytes = std::vector<uint8_t>;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A detection server stand-in on an ephemeral loopback port.
struct Server {
  Server() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    address = loopback(0);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Binding to port 0 lets the system choose, so the address is read back to learn the real
    // port, which the tests send to and compare with.
    socklen_t n = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &n);
  }
  VM::UniqueFd fd;
  sockaddr_in address{};
};

class NatDetectorLink : public ::testing::Test {
protected:
  // m_port goes in with port 0 and is used afterwards as the port's real address: the round-trip
  // test sends its answer there.
  void SetUp() override {
    CVmUdpHandlerFactory::instance()->set_handler_type(1);
    m_port = loopback(0);
    CVmNetworkStatusIndicator::instance()->open_udp_handler(m_port);
  }
  // These objects are process-wide, so they are taken down after each test. The context is a local
  // of the test body and has already detached by then.
  void TearDown() override {
    CVmUdpHandlerFactory::instance()->remove_handler();
    CVmNetworkStatusIndicator::stop();
    CVmSocketReactor::stop();
  }
  // Must stay declared before m_scoped, which refers to it and has to be destroyed first.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  sockaddr_in m_port{};
};

TEST_F(NatDetectorLink, RequestGoesOutRawAndTheAnswerComesBackAsABody) {
  CVmNatDetectorContext context(nullptr);
  Server server;
  uint32_t local_address = 0;
  uint16_t local_port = 0;
  CVmNetworkStatusIndicator::instance()->get_local_address(local_address, local_port);
  EXPECT_EQ(local_port, m_port.sin_port);
  EXPECT_EQ(local_address, htonl(INADDR_LOOPBACK));
  // The published record starts empty but for the shared socket's address.
  const VM::nataddr published = context.get_nat_addr();
  EXPECT_EQ(published.type(), 0);
  EXPECT_EQ(published.get_local_address().sin_port, m_port.sin_port);
  EXPECT_EQ(published.get_local_address().sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  // A 29-byte detection request, scrambled, sent unchanged.
  Bytes request(29, 0x55);
  // 24 covered bytes and 5 of padding make up the 29-byte buffer.
  nat_detector_write_header(request.data(), 24, 5, 1025, 1);
  ASSERT_EQ(nat_detector_scramble(request.data(), 29), 24);
  ASSERT_EQ(context.send(request.data(), 29, server.address), 0);
  // The server socket is non-blocking, so the datagram has to leave in this pass; recvfrom would
  // otherwise return -1 at once.
  CVmSocketReactor::instance()->run_pass(0);
  uint8_t buffer[64];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  const ssize_t n = ::recvfrom(server.fd.get(), buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
  ASSERT_EQ(n, 29);
  EXPECT_EQ(Bytes(buffer, buffer + n), request);
  ASSERT_EQ(c2s_header_unscramble(buffer, 29), 24);
  // Bytes 8 and 9 hold the command big-endian: 0x04, 0x01 is 1025.
  EXPECT_EQ(buffer[9] | (buffer[8] << 8), 1025);

  // The answer: our address as the server saw it, 3 padding bytes.
  Bytes answer(27, 0xAB);
  nat_detector_write_header(answer.data(), 24, 3, 1153, 1);
  std::memcpy(answer.data() + 16, &from.sin_addr.s_addr, 4);
  std::memcpy(answer.data() + 20, &from.sin_port, 2);
  ASSERT_EQ(nat_detector_scramble(answer.data(), 27), 24);
  ASSERT_EQ(::sendto(server.fd.get(), answer.data(), answer.size(), 0,
                     reinterpret_cast<const sockaddr*>(&m_port), sizeof m_port),
            27);
  for (int pass = 0; pass < 3; ++pass) CVmSocketReactor::instance()->run_pass(0);
  std::string body;
  sockaddr_in sender{};
  ASSERT_EQ(context.pop_message(body, sender), 0);
  EXPECT_EQ(context.pop_message(body, sender), -1);
  // The 16-byte header is gone from the 27 bytes: 4 of address, 2 of port, 2 of command and 3 of
  // padding remain.
  ASSERT_EQ(body.size(), 11u);
  EXPECT_EQ(std::memcmp(body.data(), &from.sin_addr.s_addr, 4), 0);
  EXPECT_EQ(std::memcmp(body.data() + 4, &from.sin_port, 2), 0);
  // The server left 0xAB in these two places, so the value seen here was put in from the header on
  // the way.
  EXPECT_EQ(static_cast<uint8_t>(body[6]), 0x04); // 1153, big-endian
  EXPECT_EQ(static_cast<uint8_t>(body[7]), 0x81);
  EXPECT_EQ(sender.sin_port, server.address.sin_port);
}

// Each detection result replaces the published record whole, the extra
// value the login-server client set included.
TEST_F(NatDetectorLink, AResultReplacesTheWholeRecordExtraValueIncluded) {
  CVmNatDetectorContext context(nullptr);
  context.set_extra(7);
  ASSERT_TRUE(context.has_extra());
  const VM::nataddr result;
  context.publish(result);
  EXPECT_FALSE(context.has_extra());
}

// A flood of answers keeps only the newest 64 for the detector thread.
TEST_F(NatDetectorLink, AFloodOfAnswersKeepsTheNewestSixtyFour) {
  CVmNatDetectorContext context(nullptr);
  // Payloads 0 to 69 are one byte each; the cap of 64 pushes out the six oldest, 0 to 5, leaving 6
  // to 69 in order.
  for (int k = 0; k < 70; ++k) {
    const uint8_t byte = static_cast<uint8_t>(k);
    context.on_recv(&byte, m_port, 1, 0);
  }
  std::string body;
  sockaddr_in sender{};
  std::vector<int> kept;
  while (context.pop_message(body, sender) == 0) kept.push_back(static_cast<uint8_t>(body.at(0)));
  ASSERT_EQ(kept.size(), CVmNatDetectorContext::kMaxQueued);
  EXPECT_EQ(kept.front(), 6);
  EXPECT_EQ(kept.back(), 69);
}

// The 15-byte send fails while a handler exists, so length alone is the cause; the 16-byte one is
// long enough, so there it is the missing handler.
TEST_F(NatDetectorLink, RawSendRefusesShortMessagesAndMissingHandler) {
  CVmNatDetectorContext context(nullptr);
  const uint8_t message[16] = {};
  const sockaddr_in to = loopback(9);
  EXPECT_EQ(context.send(message, 15, to), -1);
  CVmUdpHandlerFactory::instance()->remove_handler();
  EXPECT_EQ(context.send(message, 16, to), -1);
}

} // namespace nat_detector_context_test
