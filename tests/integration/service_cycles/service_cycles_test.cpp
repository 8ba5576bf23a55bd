// Start and stop of the network services as the kernel's start and stop
// sequences run them: the status indicator opens the shared UDP port and
// starts its poll thread, then the NAT detector starts; the stop ends the
// detector, then the indicator. Each cycle runs while another thread flips
// the network status and reads the detector's record, the poll thread sees
// the local address change, and every detection pass calls the peer-tracker
// login hook, which reads the detector's record back (the path by which the
// tracker proxies ask for it) under the task manager's lock.
//
// A lock-order cycle between these services shows up here as a hang: a
// watchdog fails the program after 30 s instead of letting it hang ctest.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "kernel/CVmNsiObserver.h"
#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/natdetector/IVmNatContext.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace {

using reachability = CVmNetworkStatusIndicator::reachability;

constexpr int kCycles = 20;
constexpr auto kWatchdog = std::chrono::seconds(30);
// Detection passes seen in a cycle before its stop is raced.
constexpr int kPassesPerCycle = 3;

// An observer that, like the resolver, calls back into the indicator from
// its notification.
class AddressReader : public CVmNsiObserver {
public:
  int32_t on_network_status(int32_t) override {
    uint32_t address = 0;
    uint16_t port = 0;
    CVmNetworkStatusIndicator::instance()->get_local_address(address, port);
    m_told.fetch_add(1);
    return 0;
  }
  std::atomic<int> m_told{0};
};

class ServiceCycles : public testing::Test {
protected:
  void SetUp() override {
    // Sleeps return at once: every thread runs flat out, which is what
    // makes the interleavings below likely.
    VM::set_clock(&m_clock);
    global_info_reset();
    global_info().set_local_ip(inet_addr("127.0.0.1"));
    global_info().set_listen_port(0);
    nat_detector_hooks hooks;
    hooks.login_peer_tracker = [this] {
      (void)CVmNatInterface::instance()->get_nat_info();
      m_passes.fetch_add(1);
    };
    hooks.relogin_peer_tracker = [] { (void)CVmNatInterface::instance()->is_detected(); };
    nat_detector_install_hooks(std::move(hooks));
  }

  void TearDown() override {
    nat_detector_install_hooks({});
    CVmNatInterface::instance()->stop();
    CVmNetworkStatusIndicator::stop();
    CVmSocketReactor::stop();
    global_info_reset();
    VM::set_clock(nullptr);
  }

  // One start and stop; the stop comes once the detector has made a few
  // passes, while the status keeps changing.
  void cycle(int n) {
    CVmSocketReactor::instance()->start_thread();
    CVmUdpHandlerFactory::instance()->set_handler_type(1);
    CVmNetworkStatusIndicator* nsi = CVmNetworkStatusIndicator::instance();
    // The poll thread sees the address move between two loopback addresses
    // (status 3 and a handler restart) and a route that comes and goes.
    nsi->set_address_source(
        [this] { return inet_addr((m_flip.load() & 2) != 0 ? "127.0.0.2" : "127.0.0.1"); });
    nsi->set_reachability_probe([this] {
      return (m_flip.load() & 4) != 0 ? reachability::unusable : reachability::usable;
    });
    nsi->set_report_sink([](const std::string&) {});
    nsi->add_observer(&m_reader);
    nsi->start();
    const int before = m_passes.load();
    CVmNatInterface::instance()->start();
    // Passes counted, not time waited; bounded by the watchdog.
    while (m_passes.load() - before < kPassesPerCycle)
      std::this_thread::yield();
    // The kernel's stop order: the detector, then the indicator. Odd cycles
    // stop the detector from another thread, as the stop sequence runs on a
    // thread of its own.
    if (n % 2 == 0) {
      CVmNatInterface::instance()->stop();
    } else {
      std::thread([] { CVmNatInterface::instance()->stop(); }).join();
    }
    nsi->remove_observer(&m_reader);
    CVmNetworkStatusIndicator::stop();
    CVmSocketReactor::stop();
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  AddressReader m_reader;
  std::atomic<int> m_passes{0};
  std::atomic<int> m_flip{0};
};

TEST_F(ServiceCycles, TwentyStartsAndStopsWithStatusChangesRacingNeverHang) {
  std::atomic<bool> done{false};
  // Status changes and record reads from an application thread, racing
  // every start and stop.
  std::thread racer([&] {
    int i = 0;
    while (!done.load()) {
      m_flip.store(++i);
      // The application's entry, which may meet the indicator's stop.
      set_network_status(i % 3 == 0 ? -1 : i % 3);
      if (i % 7 == 0) set_network_status(CVmNetworkStatusIndicator::kRestartRequest);
      (void)CVmNatInterface::instance()->get_nat_info();
      CVmNatInterface::instance()->set_peer_address(inet_addr("127.0.0.9"), htons(4000));
      std::this_thread::yield();
    }
  });

  auto cycles = std::async(std::launch::async, [&] {
    for (int n = 0; n < kCycles; ++n)
      cycle(n);
  });
  if (cycles.wait_for(kWatchdog) != std::future_status::ready) {
    std::fprintf(stderr, "service cycles hung: a lock-order cycle between the services\n");
    std::fflush(stderr);
    std::_Exit(1); // the hung threads cannot be joined
  }
  done.store(true);
  racer.join();
  cycles.get();

  EXPECT_GE(m_passes.load(), kCycles * kPassesPerCycle);
  EXPECT_GT(m_reader.m_told.load(), 0) << "status changes reached the observer";
  // The record stays readable after the last stop.
  (void)CVmNatInterface::instance()->get_nat_info();
}

} // namespace
