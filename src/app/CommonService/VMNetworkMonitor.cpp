/*
 * Each pass classifies the connection on the thread that runs it, swaps the result into the atomic
 * status and queues the notifications on the main queue, so posting lags behind the status.
 * beginMonitor queues the first pass, and each queued pass then arms the timer for the next one.
 * The blocks hold the monitor weakly, so the chain ends once the object is gone. m_mutex is
 * released before the address source or the dispatch layer is called.
 */
#include "app/CommonService/VMNetworkMonitor.h"

#include "app/Utility/VMUtility_Network.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpWebApiPort.h"
#include "foundation/VmSettings.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"
#include "platform/Reachability.h"

#include <sstream>
#include <vector>

namespace {

std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<VMNetworkMonitor>& instanceSlot() {
  static std::shared_ptr<VMNetworkMonitor> slot;
  return slot;
}

// Splits at commas without trimming, so a space after a comma stays part of the name. Padding with
// empty names to two entries lets classify read [0] and [1] even when the setting is empty.
std::vector<std::string> probeHosts() {
  std::vector<std::string> hosts;
  std::stringstream in(VM::setting_string("network_probe_hosts"));
  std::string host;
  while (std::getline(in, host, ',')) hosts.push_back(host);
  while (hosts.size() < 2) hosts.emplace_back();
  return hosts;
}

// The enum's own numbers serve as the status; classify relies on 3 meaning no connection.
int64_t statusOf(pf::NetworkStatus status) { return static_cast<int64_t>(status); }

} // namespace

std::shared_ptr<VMNetworkMonitor> VMNetworkMonitor::sharedInstance() {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) {
    // The constructor is private, which rules out make_shared.
    slot.reset(new VMNetworkMonitor());
    std::weak_ptr<VMNetworkMonitor> weak = slot;
    // A strong capture would keep the monitor alive after releaseInstance. If it is gone when the
    // source is asked, general reachability answers instead.
    VmpWebApiPort::installNetworkStatusSource([weak]() -> std::int64_t {
      if (auto self = weak.lock()) return self->networdStatus();
      return statusOf(pf::Reachability::shared().current_status());
    });
  }
  return slot;
}

// Drops only the slot's reference: a caller still holding the monitor keeps it and its passes
// going. The next sharedInstance makes a new one, which needs its own beginMonitor.
void VMNetworkMonitor::releaseInstance() {
  std::lock_guard lock(instanceMutex());
  instanceSlot().reset();
  VmpWebApiPort::installNetworkStatusSource({});
}

VMNetworkMonitor::~VMNetworkMonitor() = default;

void VMNetworkMonitor::beginMonitor() {
  // Test and set are one step, so two simultaneous callers cannot both start a chain of passes.
  if (m_started.exchange(true)) return;
  std::shared_ptr<platform::dispatch::Queue> queue = platform::dispatch::create_serial_queue("VMNetworkMonitor");
  {
    std::lock_guard lock(m_mutex);
    m_queue = queue;
  }
  // Each pass is followed by a 3 s rest before the next.
  std::weak_ptr<VMNetworkMonitor> weak = weak_from_this();
  queue->async([weak] {
    if (auto self = weak.lock()) {
      self->runPass();
      self->scheduleNext();
    }
  });
}

void VMNetworkMonitor::scheduleNext() {
  std::shared_ptr<platform::dispatch::Queue> queue;
  {
    std::lock_guard lock(m_mutex);
    queue = m_queue;
  }
  // There is no queue before beginMonitor has run, so nothing is scheduled.
  if (!queue) return;
  std::weak_ptr<VMNetworkMonitor> weak = weak_from_this();
  platform::dispatch::after_seconds(kPassInterval, queue, [weak] {
    if (auto self = weak.lock()) {
      self->runPass();
      self->scheduleNext();
    }
  });
}

int64_t VMNetworkMonitor::classify() {
  auto& reachability = pf::Reachability::shared();
  if (reachability.current_status() == pf::NetworkStatus::kNotReachable) return 3;
  const auto hosts = probeHosts();
  int64_t status = statusOf(reachability.status_for_host(hosts[0]));
  // With the first host at 3 and the second at 1, the first pass still gives 3 and the next gives
  // 1, because the flag is set only at the end of a pass.
  if (status == 3 && firstCheckFinished()) status = statusOf(reachability.status_for_host(hosts[1]));
  return status;
}

void VMNetworkMonitor::runPass() {
  const int64_t status = classify();
  const int64_t last = m_networdStatus.exchange(status);
  std::weak_ptr<VMNetworkMonitor> weak = weak_from_this();
  platform::dispatch::main_queue()->async([weak, status, last] {
    if (auto self = weak.lock()) self->reachabilityChanged(status, last);
  });
  monitorLocalIpAdress();
  // Set last, so that a waiter finds the pass's notifications already queued.
  {
    std::lock_guard lock(m_mutex);
    m_firstCheckFinished = true;
  }
  m_firstCheck.notify_all();
}

int64_t VMNetworkMonitor::getRealNetworkStatus() {
  std::unique_lock lock(m_mutex);
  // The flag is set under this same mutex, so the signal cannot slip in between the check and the
  // wait. There is no timeout.
  m_firstCheck.wait(lock, [this] { return m_firstCheckFinished.load(); });
  return networdStatus();
}

void VMNetworkMonitor::reachabilityChanged(int64_t status, int64_t lastStatus) {
  const pf::Dictionary info{{kLastStatusKey, lastStatus}, {kCurrentStatusKey, status}};
  auto& center = VmpAppStores::center();
  center.post(kStatusCheckNotification, {}, info);
  // Compares with the live status, not the argument. If 1 to 3 and 3 to 1 are both queued before
  // the main queue runs, the first finds 1 equal to 1 and posts no change; the second, with 3
  // against 1, does.
  if (lastStatus != networdStatus()) center.post(kStatusChangedNotification, {}, info);
  // Written once the application has taken the new kind: a reader of the
  // diagnostics (a scripted session too) knows from when on plays see it,
  // without guessing at the 3 s between passes.
  if (status != lastStatus)
    platform::PlatformLog::diagnostic("network: status " + std::to_string(status));
}

void VMNetworkMonitor::monitorLocalIpAdress() {
  std::function<std::string()> source;
  {
    std::lock_guard lock(m_mutex);
    source = m_localIpSource;
  }
  // Called without the lock, so a source may use the monitor's locking methods without deadlock.
  const std::string ip = source ? source() : VMUtility_Network::getLocalIPAddress();
  {
    std::lock_guard lock(m_mutex);
    // An empty address does not count as unchanged, so the first pass posts even when none was
    // found.
    if (ip == m_currentLocalIp && !m_currentLocalIp.empty()) return;
    m_currentLocalIp = ip;
  }
  platform::dispatch::main_queue()->async([] { VmpAppStores::center().post(kLocalIPChangedNotification); });
}

std::string VMNetworkMonitor::currentLocalIp() const {
  std::lock_guard lock(m_mutex);
  return m_currentLocalIp;
}

void VMNetworkMonitor::setLocalIpSource(std::function<std::string()> source) {
  std::lock_guard lock(m_mutex);
  m_localIpSource = std::move(source);
}
