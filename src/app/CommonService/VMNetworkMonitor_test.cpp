#include "app/CommonService/VMNetworkMonitor.h"

#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <vector>

namespace {

using platform::foundation::ConnectionKind;

class NetworkMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::runloop::RunLoop::main().bind_to_current_thread();
    m_center = pf::NotificationCenter::create();
    VmpAppStores::useCenter(m_center.get());
    for (const char* name : {VMNetworkMonitor::kStatusCheckNotification, VMNetworkMonitor::kStatusChangedNotification,
                             VMNetworkMonitor::kLocalIPChangedNotification}) {
      m_observations.push_back(m_center->observe(name, [this](const pf::Notification& n) { m_posted.push_back(n); }));
    }
    pf::Reachability::shared().set_forced_kind(ConnectionKind::kWifi);
    VMNetworkMonitor::releaseInstance();
  }
  void TearDown() override {
    VMNetworkMonitor::releaseInstance();
    pf::Reachability::shared().set_forced_kind(std::nullopt);
    platform::runloop::RunLoop::main().run_until_idle();
    m_observations.clear();
    VmpAppStores::useCenter(nullptr);
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& p : m_posted) n += p.name == name;
    return n;
  }

  std::shared_ptr<pf::NotificationCenter> m_center;
  std::vector<pf::Observation> m_observations;
  std::vector<pf::Notification> m_posted;
};

TEST_F(NetworkMonitorTest, OneChangeWhenReachabilityFlips) {
  auto monitor = VMNetworkMonitor::sharedInstance();
  std::string ip = "10.0.0.5";
  monitor->setLocalIpSource([&ip] { return ip; });
  EXPECT_TRUE(monitor->isNetAvailible()); // before the first pass
  EXPECT_FALSE(monitor->firstCheckFinished());

  monitor->runPass();
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(monitor->networdStatus(), 1);
  EXPECT_EQ(monitor->getRealNetworkStatus(), 1);
  EXPECT_EQ(count(VMNetworkMonitor::kStatusCheckNotification), 1u);
  EXPECT_EQ(count(VMNetworkMonitor::kStatusChangedNotification), 0u);
  EXPECT_EQ(count(VMNetworkMonitor::kLocalIPChangedNotification), 1u); // the first pass announces the address

  pf::Reachability::shared().set_forced_kind(ConnectionKind::kNone);
  monitor->runPass();
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(monitor->networdStatus(), 3);
  EXPECT_FALSE(monitor->isNetAvailible());
  EXPECT_EQ(VmpWebApiPort::currentNetworkStatus(), 3); // the seam reads the monitor
  ASSERT_EQ(count(VMNetworkMonitor::kStatusChangedNotification), 1u);
  for (const auto& n : m_posted) {
    if (n.name != VMNetworkMonitor::kStatusChangedNotification) continue;
    EXPECT_EQ(n.user_info.at(VMNetworkMonitor::kLastStatusKey), pf::Value(1));
    EXPECT_EQ(n.user_info.at(VMNetworkMonitor::kCurrentStatusKey), pf::Value(3));
  }

  monitor->runPass(); // same status: only the check
  ip = "10.0.0.6";
  monitor->runPass(); // new address
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(count(VMNetworkMonitor::kStatusCheckNotification), 4u);
  EXPECT_EQ(count(VMNetworkMonitor::kStatusChangedNotification), 1u);
  EXPECT_EQ(count(VMNetworkMonitor::kLocalIPChangedNotification), 2u);
}

// The first pass runs on the monitor's own queue and sets the rest before
// the next when it ends: the clock may move on only once that rest is set.
void awaitTheRestAfterThePass(const platform::ManualClock& clock) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (clock.pending() == 0 && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
  ASSERT_GT(clock.pending(), 0u);
}

TEST_F(NetworkMonitorTest, PassesRunEveryThreeSecondsOnThePlatformClock) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped(clock);
  auto monitor = VMNetworkMonitor::sharedInstance();
  monitor->setLocalIpSource([] { return std::string("10.0.0.5"); });
  monitor->beginMonitor();
  monitor->beginMonitor(); // only the first call starts passes
  EXPECT_EQ(monitor->getRealNetworkStatus(), 1);
  // The main queue compares with the status current when it runs: let the
  // first pass's notifications go before the status moves on.
  platform::runloop::RunLoop::main().run_until_idle();
  awaitTheRestAfterThePass(*clock);
  EXPECT_EQ(count(VMNetworkMonitor::kStatusCheckNotification), 1u);
  pf::Reachability::shared().set_forced_kind(ConnectionKind::kCellular);
  clock->advance_seconds(2.9);
  EXPECT_EQ(monitor->networdStatus(), 1);
  clock->advance_seconds(0.1);
  EXPECT_EQ(monitor->networdStatus(), 2);
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(count(VMNetworkMonitor::kStatusChangedNotification), 1u);
  VMNetworkMonitor::releaseInstance();
  clock->advance_seconds(3);
}

// The 3 s rest starts when a pass ends: a first pass that takes 2 s puts
// the second at 5 s, not at 3 s.
TEST_F(NetworkMonitorTest, TheRestBetweenPassesStartsWhenAPassEnds) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped(clock);
  auto monitor = VMNetworkMonitor::sharedInstance();
  std::atomic<int> passes{0};
  monitor->setLocalIpSource([&] {
    if (passes++ == 0) clock->advance_seconds(2); // the first pass is slow
    return std::string("10.0.0.5");
  });
  monitor->beginMonitor();
  EXPECT_EQ(monitor->getRealNetworkStatus(), 1);
  platform::runloop::RunLoop::main().run_until_idle();
  awaitTheRestAfterThePass(*clock);
  pf::Reachability::shared().set_forced_kind(ConnectionKind::kCellular);
  clock->advance_seconds(1); // 3 s after the first pass started
  EXPECT_EQ(monitor->networdStatus(), 1);
  clock->advance_seconds(2); // 3 s after it ended
  EXPECT_EQ(monitor->networdStatus(), 2);
  platform::runloop::RunLoop::main().run_until_idle();
  VMNetworkMonitor::releaseInstance();
  clock->advance_seconds(3);
}

} // namespace
