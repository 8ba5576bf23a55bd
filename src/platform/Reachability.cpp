/*
 * Works out the kind of network link from the kernel's route tables and interface directories, and
 * announces changes of status. Route parsing picks an interface name, its operstate must pass, and
 * only then is its kind decided; a forced kind bypasses all of this. The last kind seen is kept
 * under the mutex as the baseline that set_forced_kind() and refresh() compare against. Both
 * compare statuses rather than kinds, and post after releasing the mutex. The optional notifier is
 * a timer that calls refresh().
 */
#include "platform/Reachability.h"

#include "platform/Dispatch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

bool interface_up(const std::string& sys_root, const std::string& name) {
  // The name becomes a path component, so one that would lead out of class/net is refused. A
  // missing operstate file leaves the state empty, which also counts as down.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  std::ifstream in(fs::path(sys_root) / "class/net" / name / "operstate");
  std::string state;
  in >> state;
  // "unknown" is what many virtual and point-to-point links report while up.
  return state == "up" || state == "unknown";
}

// The interface of an IPv4 default route with the up flag, or "".
std::string ipv4_default_interface(const std::string& proc_root) {
  std::ifstream in(fs::path(proc_root) / "net/route");
  std::string line;
  std::getline(in, line); // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags_hex, refcnt, use, metric, mask;
    // A line with fewer than eight fields is skipped, so a malformed table yields no route instead
    // of an error.
    if (!(fields >> iface >> destination >> gateway >> flags_hex >> refcnt >> use >> metric >> mask)) continue;
    unsigned long flags = 0;
    try {
      flags = std::stoul(flags_hex, nullptr, 16);
    } catch (...) {
      continue;
    }
    // Zero destination and zero mask together mean a default route; bit 0x1 is the up flag, so
    // flags "0003" pass. The first matching line wins, whatever its metric.
    if (destination == "00000000" && mask == "00000000" && (flags & 0x1) && iface != "lo") return iface;
  }
  return {};
}

// The interface of an IPv6 default route (::/0), or "".
std::string ipv6_default_interface(const std::string& proc_root) {
  std::ifstream in(fs::path(proc_root) / "net/ipv6_route");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string dest, dest_len, src, src_len, next_hop, metric, refcnt, use, flags_hex, iface;
    if (!(fields >> dest >> dest_len >> src >> src_len >> next_hop >> metric >> refcnt >> use >> flags_hex >> iface))
      continue;
    // Here the interface is the last column and the prefix length is its own field. A next hop of
    // 32 zeros names no gateway, so such a line is passed over.
    if (dest == std::string(32, '0') && dest_len == "00" && iface != "lo" && next_hop != std::string(32, '0'))
      return iface;
  }
  return {};
}

ConnectionKind kind_of_interface(const std::string& sys_root, const std::string& name) {
  const fs::path dir = fs::path(sys_root) / "class/net" / name;
  std::error_code ec;
  // The error_code overloads keep a failed lookup from throwing; it counts as absent. Wireless is
  // tested before the name prefixes, so a "wwan" or "ppp" interface with a wireless directory is
  // still Wi-Fi.
  if (fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec)) return ConnectionKind::kWifi;
  if (name.rfind("wwan", 0) == 0 || name.rfind("ppp", 0) == 0) return ConnectionKind::kCellular;
  return ConnectionKind::kWired;
}

} // namespace

Reachability& Reachability::shared() {
  // The no-op deleter lets the default center be passed as a shared_ptr without this object ever
  // deleting it.
  static auto* reachability = new Reachability(
      std::shared_ptr<NotificationCenter>(&NotificationCenter::default_center(), [](NotificationCenter*) {}));
  return *reachability;
}

Reachability::Reachability(std::shared_ptr<NotificationCenter> center, std::string proc_root, std::string sys_root)
    : m_center(std::move(center)), m_proc_root(std::move(proc_root)), m_sys_root(std::move(sys_root)) {}

Reachability::~Reachability() { stop_notifier(); }

ConnectionKind Reachability::detect(const std::string& proc_root, const std::string& sys_root) {
  // Both tables are read before the loop starts, and IPv4 is tried first. If its interface is
  // down, the IPv6 one still gets its chance; with neither up the answer is kNone.
  for (const std::string& iface : {ipv4_default_interface(proc_root), ipv6_default_interface(proc_root)})
    if (!iface.empty() && interface_up(sys_root, iface)) return kind_of_interface(sys_root, iface);
  return ConnectionKind::kNone;
}

NetworkStatus Reachability::status_of(ConnectionKind kind) {
  switch (kind) {
  case ConnectionKind::kWifi:
  case ConnectionKind::kWired: return NetworkStatus::kReachableViaWiFi;
  case ConnectionKind::kCellular: return NetworkStatus::kReachableViaWWAN;
  case ConnectionKind::kNone: break;
  }
  return NetworkStatus::kNotReachable;
}

const char* Reachability::name_of(ConnectionKind kind) {
  switch (kind) {
  case ConnectionKind::kWifi: return "wifi";
  case ConnectionKind::kWired: return "wired";
  case ConnectionKind::kCellular: return "cellular";
  case ConnectionKind::kNone: break;
  }
  return "none";
}

// Call with m_mutex held: it reads m_forced, and the mutex is not recursive.
ConnectionKind Reachability::read_kind_locked() const {
  return m_forced ? *m_forced : detect(m_proc_root, m_sys_root);
}

ConnectionKind Reachability::current_kind() {
  std::lock_guard lock(m_mutex);
  return read_kind_locked();
}

NetworkStatus Reachability::current_status() { return status_of(current_kind()); }

NetworkStatus Reachability::status_for_host(const std::string&) { return current_status(); }

ReachabilityFlags Reachability::flags() {
  const ConnectionKind kind = current_kind();
  ReachabilityFlags f;
  f.reachable = kind != ConnectionKind::kNone;
  f.is_wwan = kind == ConnectionKind::kCellular;
  return f;
}

// Call without m_mutex: observers run inside post() and may query this object again.
void Reachability::publish(ConnectionKind kind) {
  m_center->post(kChangedNotification, {},
                 {{"status", static_cast<int64_t>(status_of(kind))}, {"kind", name_of(kind)}});
}

void Reachability::set_forced_kind(std::optional<ConnectionKind> kind) {
  ConnectionKind now;
  bool changed = false;
  {
    std::lock_guard lock(m_mutex);
    // The baseline has to be taken before m_forced changes. On a first call with no network,
    // forcing kWifi compares 3 with 1 and posts; going on to kWired compares 1 with 1 and stays
    // silent, though m_last still moves to kWired.
    const ConnectionKind before = m_last ? *m_last : read_kind_locked();
    m_forced = kind;
    now = read_kind_locked();
    changed = status_of(before) != status_of(now);
    m_last = now;
  }
  if (changed) publish(now);
}

NetworkStatus Reachability::refresh() {
  ConnectionKind now;
  bool changed = false;
  {
    std::lock_guard lock(m_mutex);
    now = read_kind_locked();
    // Without an earlier reading there is nothing to compare, so the first refresh() only records
    // a baseline.
    changed = m_last && status_of(*m_last) != status_of(now);
    m_last = now;
  }
  if (changed) publish(now);
  return status_of(now);
}

void Reachability::start_notifier(Duration interval) {
  std::lock_guard lock(m_mutex);
  // A second start is ignored, and the interval of the first stays in force.
  if (m_notifier) return;
  m_notifier = dispatch::TimerSource::create(dispatch::create_serial_queue("com.velmorin.reachability"));
  m_notifier->set_timer(interval, interval);
  m_notifier->set_event_handler([this] { refresh(); });
  m_notifier->resume();
}

void Reachability::stop_notifier() {
  std::shared_ptr<dispatch::TimerSource> notifier;
  {
    std::lock_guard lock(m_mutex);
    // Moving the pointer out under the lock leaves m_notifier null, so a repeated stop does
    // nothing and a later start can create a new timer. The cancel itself runs unlocked, since
    // refresh() on the timer's queue takes the same mutex.
    notifier = std::move(m_notifier);
  }
  if (notifier) notifier->cancel();
}

} // namespace platform::foundation
