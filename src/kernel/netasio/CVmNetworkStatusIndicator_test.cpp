#include "kernel/netasio/CVmNetworkStatusIndicator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/CVmNsiObserver.h"
#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"
#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandler.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace {

using reachability = CVmNetworkStatusIndicator::reachability;

class StatusLog : public CVmNsiObserver {
public:
  int32_t on_network_status(int32_t status) override {
    m_values.push_back(status);
    return 0;
  }
  std::vector<int32_t> m_values;
};

class Echo : public CVmObserver {
public:
  int get_type() const override { return 2048; }
  int on_recv(const uint8_t* payload, const sockaddr_in&, int length, uint8_t) override {
    m_payloads.emplace_back(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    return 0;
  }
  std::vector<std::string> m_payloads;
};

// The indicator on a fake local address and a fake probe, with its shared
// port on loopback (listen port 0: the system picks it). The poll thread
// waits on a blocking manual clock that never moves, so the test drives
// passes itself.
class Indicator : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    select_reactor_handler();
    global_info().set_local_ip(m_address);
    global_info().set_listen_port(0);
    m_nsi = CVmNetworkStatusIndicator::instance();
    m_nsi->set_address_source([this] { return m_address; });
    m_nsi->set_reachability_probe([this] { return m_reach; });
    m_nsi->set_report_sink([this](const std::string& r) { m_records.push_back(r); });
    m_nsi->add_observer(&m_log);
    ASSERT_EQ(m_nsi->attach_udp_observer(&m_echo), 0);
  }
  void TearDown() override {
    CVmNetworkStatusIndicator::stop();
    CVmSocketReactor::stop();
    global_info_reset();
  }

  // The tests drive the reactor: the kernel's start selects its handler
  // kind before the indicator opens the port (stopping the indicator drops
  // the factory, and with it the selection).
  static void select_reactor_handler() { CVmUdpHandlerFactory::instance()->set_handler_type(1); }

  // Starts the poll thread and returns once its first pass is done and it
  // sleeps on the still clock; no route is usable during that pass, so it
  // changes nothing and the test's own passes are the only ones that count.
  void start_polling() {
    m_reach = reachability::unusable;
    m_nsi->start();
    ASSERT_TRUE(m_clock.wait_for_sleepers(1));
    m_reach = reachability::usable;
  }

  uint16_t port() const {
    uint32_t address = 0;
    uint16_t port = 0;
    m_nsi->get_local_address(address, port);
    return port;
  }

  // A datagram from the indicator's subject to its own port comes back.
  bool loops_back(const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = port();
    to.sin_addr.s_addr = m_address;
    m_echo.m_payloads.clear();
    // The reactor pauses on the kernel clock; the poll thread stays asleep
    // on the blocking one.
    VM::ManualClock fast{VM::ManualClock::Mode::kAutoAdvance};
    VM::ScopedClock scoped{fast};
    if (m_echo.send_to(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), to, 0) != 0)
      return false;
    for (int pass = 0; pass < 4; ++pass) CVmSocketReactor::instance()->run_pass(0);
    return m_echo.m_payloads == std::vector<std::string>{text};
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock m_scoped{m_clock};
  uint32_t m_address = htonl(INADDR_LOOPBACK);
  reachability m_reach = reachability::usable;
  std::vector<std::string> m_records;
  StatusLog m_log;
  Echo m_echo;
  CVmNetworkStatusIndicator* m_nsi = nullptr;
};

TEST_F(Indicator, ApplicationValuesMapToTwoOrZeroAndOnlyChangesAreReported) {
  struct Step {
    int32_t value;
    int32_t status;
    const char* record; // nullptr: no change
  };
  const Step steps[] = {
      {1, 2, "dt=nsi&olds=0&news=2"}, {1, 2, nullptr}, {0, 2, nullptr},  {2, 2, nullptr},
      {-1, 0, "dt=nsi&olds=2&news=0"}, {3, 0, nullptr}, {7, 0, nullptr}, {0, 2, "dt=nsi&olds=0&news=2"},
      {3, 0, "dt=nsi&olds=2&news=0"},
  };
  std::vector<std::string> records;
  std::vector<int32_t> told;
  for (const Step& s : steps) {
    EXPECT_EQ(m_nsi->set_network_status(s.value), 0);
    EXPECT_EQ(m_nsi->get_status(), s.status) << s.value;
    if (s.record != nullptr) {
      records.push_back(s.record);
      told.push_back(s.status);
    }
  }
  EXPECT_EQ(m_records, records);
  EXPECT_EQ(m_log.m_values, told);
}

TEST_F(Indicator, StartBindsTheListenPortRecordsItAndRoutesDatagrams) {
  start_polling();
  const uint16_t bound = port();
  ASSERT_NE(bound, 0);
  EXPECT_EQ(global_info().udp_port(), ntohs(bound));
  EXPECT_TRUE(loops_back("hello"));
}

TEST_F(Indicator, RestartRequestWaitsForThePassAndReopensOnTheSamePort) {
  start_polling();
  const uint16_t bound = port();
  const auto first = CVmUdpHandlerFactory::instance()->current_handler();
  EXPECT_EQ(set_network_status(CVmNetworkStatusIndicator::kRestartRequest), 0);
  EXPECT_EQ(CVmUdpHandlerFactory::instance()->current_handler(), first);
  EXPECT_EQ(m_nsi->get_status(), 0);
  m_reach = reachability::unusable; // the pass changes nothing else
  m_nsi->run_pass();
  EXPECT_NE(CVmUdpHandlerFactory::instance()->current_handler(), first);
  EXPECT_EQ(port(), bound);
  EXPECT_TRUE(loops_back("again"));
  EXPECT_TRUE(m_records.empty());
  EXPECT_TRUE(m_log.m_values.empty());
  // Served once: the next pass keeps the handler.
  const auto second = CVmUdpHandlerFactory::instance()->current_handler();
  m_nsi->run_pass();
  EXPECT_EQ(CVmUdpHandlerFactory::instance()->current_handler(), second);
}

TEST_F(Indicator, ProbeFindsTheNetworkOnlyWhenARouteIsUsable) {
  for (reachability r : {reachability::failed, reachability::unusable}) {
    m_reach = r;
    m_nsi->run_pass();
    EXPECT_EQ(m_nsi->get_status(), 0);
  }
  EXPECT_TRUE(m_records.empty());
  m_reach = reachability::usable;
  m_nsi->run_pass();
  EXPECT_EQ(m_nsi->get_status(), 1);
  EXPECT_EQ(m_records, std::vector<std::string>{"dt=nsi&olds=0&news=1"});
  EXPECT_EQ(m_log.m_values, std::vector<int32_t>{1});
  m_nsi->run_pass(); // same address: nothing
  EXPECT_EQ(m_log.m_values, std::vector<int32_t>{1});
}

TEST_F(Indicator, LocalAddressChangeReopensTheHandlerThereAndTellsThreeOrZero) {
  start_polling();
  m_nsi->set_network_status(1);
  m_log.m_values.clear();
  m_records.clear();
  const auto first = CVmUdpHandlerFactory::instance()->current_handler();

  m_address = inet_addr("127.0.0.2");
  m_nsi->run_pass();
  uint32_t held = 0;
  uint16_t bound = 0;
  m_nsi->get_local_address(held, bound);
  EXPECT_EQ(held, m_address);
  EXPECT_NE(CVmUdpHandlerFactory::instance()->current_handler(), first);
  EXPECT_EQ(global_info().udp_port(), ntohs(bound));
  EXPECT_TRUE(loops_back("moved"));
  EXPECT_EQ(m_log.m_values, std::vector<int32_t>{3});
  EXPECT_EQ(m_nsi->get_status(), 2);

  // The address moves again while no route is usable: status 0, told 0,
  // and no report record on this road.
  m_reach = reachability::unusable;
  m_address = htonl(INADDR_LOOPBACK);
  m_nsi->run_pass();
  EXPECT_EQ(m_nsi->get_status(), 0);
  EXPECT_EQ(m_log.m_values, (std::vector<int32_t>{3, 0}));
  EXPECT_TRUE(m_records.empty());
}

TEST_F(Indicator, AnAddressThisHostLacksStillGetsAServedPort) {
  // A documentation address is on no interface here: the port is served on
  // every address instead of not at all.
  m_address = inet_addr("192.0.2.7");
  CVmNetworkStatusIndicator::stop();
  select_reactor_handler();
  global_info().set_local_ip(m_address);
  m_nsi = CVmNetworkStatusIndicator::instance();
  m_nsi->set_report_sink([this](const std::string& r) { m_records.push_back(r); });
  ASSERT_EQ(m_nsi->attach_udp_observer(&m_echo), 0);
  m_nsi->start();
  // The poll thread sleeps on the still clock before the echo swaps in its
  // fast one: a thread still on its way into a pause would pause on a clock
  // the echo destroys on return.
  ASSERT_TRUE(m_clock.wait_for_sleepers(1));
  ASSERT_NE(port(), 0);
  EXPECT_EQ(global_info().udp_port(), ntohs(port()));
  m_address = htonl(INADDR_LOOPBACK); // where the test sends from and to
  EXPECT_TRUE(loops_back("anywhere"));
}

// Sockets on loopback holding every port the handler tries from a base, as
// other kernels of the host do; closed with the object.
class HeldPorts {
public:
  HeldPorts() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50 && m_fds.empty(); ++attempt) {
      const auto base = static_cast<uint16_t>(20000 + random() % 20000);
      for (uint16_t p = base; p < base + kSpan; ++p) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(p);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
          ::close(fd);
          release();
          break;
        }
        m_fds.push_back(fd);
      }
      if (!m_fds.empty()) m_base = base;
    }
  }
  ~HeldPorts() { release(); }
  HeldPorts(const HeldPorts&) = delete;
  HeldPorts& operator=(const HeldPorts&) = delete;
  void release() {
    for (int fd : m_fds) ::close(fd);
    m_fds.clear();
  }
  static constexpr uint16_t kSpan = 12; // more than the handler's bind attempts
  uint16_t m_base = 0;
  std::vector<int> m_fds;
};

TEST_F(Indicator, PortsTakenOnTheAddressGiveASystemPortOnThatSameAddress) {
  // Every port from the listening port up is held on the address: the port
  // the system picks is on that address, not on every address (a socket on
  // every address answers from the address the route picks, which is not
  // the one its peers reach it at).
  HeldPorts held;
  ASSERT_FALSE(held.m_fds.empty());
  CVmNetworkStatusIndicator::stop(); // the next one starts at the held base
  select_reactor_handler();
  global_info().set_listen_port(held.m_base);
  m_nsi = CVmNetworkStatusIndicator::instance();
  m_nsi->set_reachability_probe([this] { return m_reach; });
  ASSERT_EQ(m_nsi->attach_udp_observer(&m_echo), 0);
  start_polling();
  const uint16_t bound = ntohs(port());
  ASSERT_NE(bound, 0);
  EXPECT_TRUE(bound < held.m_base || bound >= held.m_base + HeldPorts::kSpan) << bound;
  EXPECT_EQ(global_info().udp_port(), bound);
  EXPECT_TRUE(loops_back("same address"));
  m_address = inet_addr("127.0.0.2"); // loopback too, but not the address bound
  EXPECT_FALSE(loops_back("other address"));
}

TEST_F(Indicator, RemovedObserverIsNotToldAndStopEndsThePollThread) {
  start_polling();
  m_nsi->remove_observer(&m_log);
  m_nsi->set_network_status(2);
  EXPECT_TRUE(m_log.m_values.empty());
  EXPECT_EQ(m_records.size(), 1u);
  CVmNetworkStatusIndicator::stop(); // joins the waiting poll thread
  EXPECT_EQ(check_network_status(), 0);
}

} // namespace
