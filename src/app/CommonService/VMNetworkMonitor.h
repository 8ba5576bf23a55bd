#pragma once
// The application's view of the network: every 3 seconds (on the platform
// clock, on a serial queue of its own) a pass classifies the connection by
// the platform's reachability as 1 Wi-Fi, 2 cellular or 3 none, and watches
// the device's local IPv4 address. Each pass posts, on the main queue through
// the application's notification center and without a sender:
//   "NetworkStatusCheckNotification" with "LastNetworkStatus" and
//   "CurrentNetworkStatus" (numbers), every pass;
//   "NetworkStatusChangedNotification" with the same keys, when the previous
//   status differs from the status current when the main queue handles it;
//   "CurrentLocalIPChangedNotification" when the address changed (also on
//   the first pass).
// Classification: general reachability 3 gives 3; otherwise the first probe
// host's status, or, when that is 3 after a first pass, the second's. The
// probe hosts are the setting "network_probe_hosts" (two names, comma-separated).
//
// The status is readable from any thread; until the first pass it is 1.
// beginMonitor starts the passes once; runPass runs one pass at once (tests).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::dispatch {
class Queue;
}

class VMNetworkMonitor : public std::enable_shared_from_this<VMNetworkMonitor> {
public:
  static constexpr double kPassInterval = 3.0;
  static constexpr const char* kStatusCheckNotification = "NetworkStatusCheckNotification";
  static constexpr const char* kStatusChangedNotification = "NetworkStatusChangedNotification";
  static constexpr const char* kLocalIPChangedNotification = "CurrentLocalIPChangedNotification";
  static constexpr const char* kLastStatusKey = "LastNetworkStatus";
  static constexpr const char* kCurrentStatusKey = "CurrentNetworkStatus";

  static std::shared_ptr<VMNetworkMonitor> sharedInstance();
  static void releaseInstance();
  ~VMNetworkMonitor();

  // Starts the passes (the first at once); only the first call has an effect.
  void beginMonitor();
  // One pass (classification, notifications, local address), on the calling thread.
  void runPass();

  int64_t networdStatus() const { return m_networdStatus.load(); }
  bool firstCheckFinished() const { return m_firstCheckFinished.load(); }
  bool isNetAvailible() const { return networdStatus() != 3; }
  // Waits until the first pass has been made, then returns the status.
  // REQUIRES: the monitor was started (or a pass is run by another thread).
  int64_t getRealNetworkStatus();
  // Main queue: posts the status notifications.
  void reachabilityChanged(int64_t status, int64_t lastStatus);
  void monitorLocalIpAdress();
  std::string currentLocalIp() const;

  // Where the local address comes from (tests); default: the device's.
  void setLocalIpSource(std::function<std::string()> source);

private:
  VMNetworkMonitor() = default;
  void scheduleNext();
  int64_t classify();

  std::atomic<int64_t> m_networdStatus{1};
  std::atomic<bool> m_firstCheckFinished{false};
  std::atomic<bool> m_started{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_firstCheck;            // signalled under m_mutex
  std::string m_currentLocalIp;                    // guarded by m_mutex
  std::function<std::string()> m_localIpSource;    // guarded by m_mutex
  std::shared_ptr<platform::dispatch::Queue> m_queue; // guarded by m_mutex
};
