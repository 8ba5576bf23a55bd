#pragma once
// Reachability of the network, as the application classifies it. Real on
// Linux: the interface of the default route (IPv4 /proc/net/route, else IPv6
// /proc/net/ipv6_route), if it is up, decides the kind: a wireless interface
// (…/wireless or …/phy80211 in /sys/class/net) is Wi-Fi, "wwan*"/"ppp*" is
// cellular, anything else is wired; no default route is none.
//
// Status codes are those the application uses: 1 reachable not over a
// cellular link (Wi-Fi, and wired, which the application treats alike),
// 2 reachable over a cellular link, 3 not reachable.
//
// A test switch (set_forced_kind) overrides the machine's state; the status
// change it causes, like any change refresh() finds, posts exactly one
// kChangedNotification on the reachability's center, on the calling thread,
// with user info {"status": code, "kind": "wifi"|"wired"|"cellular"|"none"}.
// Thread-safe.

#include "platform/NotificationCenter.h"
#include "platform/TimerSource.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

enum class ConnectionKind { kNone, kWired, kWifi, kCellular };

enum class NetworkStatus : int64_t { kReachableViaWiFi = 1, kReachableViaWWAN = 2, kNotReachable = 3 };

struct ReachabilityFlags {
  bool reachable = false;
  bool connection_required = false;
  bool is_wwan = false;
};

class Reachability {
public:
  static constexpr const char* kChangedNotification = "ReachabilityChangedNotification";

  // Reads the machine; posts on the default center.
  static Reachability& shared();
  // `proc_root` and `sys_root` locate /proc and /sys (tests use fixtures).
  Reachability(std::shared_ptr<NotificationCenter> center, std::string proc_root = "/proc",
               std::string sys_root = "/sys");
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  ConnectionKind current_kind();
  NetworkStatus current_status();
  // Reachability of a named host: on this stand-in, that of the network.
  NetworkStatus status_for_host(const std::string& host);
  ReachabilityFlags flags();

  // Test and demo switch: a kind to report instead of the machine's
  // (nullopt: the machine's again). Posts once when the status changes.
  void set_forced_kind(std::optional<ConnectionKind> kind);
  // Re-reads the state; posts once when the status changed since the last
  // read. Returns the current status.
  NetworkStatus refresh();
  // Calls refresh() every `interval` on a queue of its own until stop.
  void start_notifier(Duration interval = seconds(2.0));
  void stop_notifier();

  static NetworkStatus status_of(ConnectionKind kind);
  static const char* name_of(ConnectionKind kind);
  // The machine's kind, read from the given roots.
  static ConnectionKind detect(const std::string& proc_root, const std::string& sys_root);

private:
  ConnectionKind read_kind_locked() const;
  void publish(ConnectionKind kind);

  const std::shared_ptr<NotificationCenter> m_center;
  const std::string m_proc_root;
  const std::string m_sys_root;
  std::mutex m_mutex;
  std::optional<ConnectionKind> m_forced;             // guarded by m_mutex
  std::optional<ConnectionKind> m_last;               // guarded by m_mutex; last kind published or read
  std::shared_ptr<dispatch::TimerSource> m_notifier;  // guarded by m_mutex
};

} // namespace platform::foundation
