#include "kernel/nat/nat_sessions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "kernel/common/VmClock.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace {

TEST(NatSessionsObserver, GreetingsBetweenTwoPortsReachTheQueue) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  CVmNetworkStatusIndicator* indicator = CVmNetworkStatusIndicator::instance();
  VM::nat_sessions* sessions = VM::nat_sessions::instance();
  ASSERT_EQ(indicator->attach_udp_observer(sessions), 0);
  EXPECT_EQ(indicator->attach_udp_observer(sessions), -1);
  sockaddr_in port{};
  port.sin_family = AF_INET;
  port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  indicator->open_udp_handler(port);

  // The manager greets itself through the shared port, plain and scrambled.
  ASSERT_EQ(sessions->send_to(reinterpret_cast<const uint8_t*>("hello"), 5, port, 0), 0);
  ASSERT_EQ(sessions->send_to(reinterpret_cast<const uint8_t*>("ack"), 3, port, 1), 0);
  for (int pass = 0; pass < 4; ++pass) CVmSocketReactor::instance()->run_pass(0);
  auto received = sessions->take_received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].payload, "hello");
  EXPECT_EQ(received[1].payload, "ack");
  EXPECT_EQ(received[0].source.sin_port, port.sin_port);

  CVmUdpHandlerFactory::instance()->remove_handler();
  CVmNetworkStatusIndicator::stop();
  CVmSocketReactor::stop();
  // The subject went with the indicator: sending fails cleanly.
  EXPECT_EQ(sessions->send_to(reinterpret_cast<const uint8_t*>("x"), 1, port, 0), -1);
}

} // namespace
