/*
 * Runs the tracker client as a loop of passes over a table of servers keyed by address and port.
 * Other threads only queue addresses and requests; a pass moves them into the table and the
 * servers, steps each server and then looks after the default trackers. The pause between passes
 * depends on whether a server reported itself busy. Stopping empties the table and raises the stop
 * flag under one lock, so a pass still running cannot refill it.
 */
#include "kernel/tracker/reactor.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"

namespace tracker_common {
namespace {

constexpr int64_t kBusyPassMs = 20;
constexpr int64_t kIdlePassMs = 100;
constexpr double kDefaultsEveryProcessorS = 120.0;

// The pass pauses (settings "tracker_busy_pass_ms" and "tracker_idle_pass_ms",
// 1 to 100), read once per process.
int64_t pass_setting(const char* name, int64_t fallback) {
  const long long v = VM::setting_int(name, fallback);
  // A value out of range is replaced by the fallback, not clamped: 250 for the idle pause gives
  // 100.
  return v >= 1 && v <= 100 ? static_cast<int64_t>(v) : fallback;
}

int64_t tracker_pass_ms(bool busy) {
  static const int64_t s_busy = pass_setting("tracker_busy_pass_ms", kBusyPassMs);
  static const int64_t s_idle = pass_setting("tracker_idle_pass_ms", kIdlePassMs);
  return busy ? s_busy : s_idle;
}

constexpr default_tracker kDefaults[] = {
    {"tracker_default_host_1", "tracker_default_port_1", 8080, 0},
    {"tracker_default_host_2", "tracker_default_port_2", 8000, 1},
};

double process_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

} // namespace

reactor::reactor() : m_processor_seconds(process_seconds), m_timer_start(process_seconds()) {}

// A std::thread destroyed while joinable ends the process, so the join in stop() is required here.
reactor::~reactor() { stop(); }

void reactor::attach(i_task_receiver* receiver, i_task_queryer* queryer) {
  m_receiver = receiver;
  m_queryer = queryer;
}

void reactor::set_processor_clock(std::function<double()> seconds) {
  m_processor_seconds = std::move(seconds);
  m_timer_start = m_processor_seconds();
}

int reactor::start(i_task_receiver* receiver, i_task_queryer* queryer) {
  // A second start while running reports success and keeps the first receiver and queryer.
  if (m_thread.joinable()) return 0;
  attach(receiver, queryer);
  // The flag must be down before the thread exists, or after an earlier stop() the new loop would
  // end at once.
  m_stop = false;
  try {
    m_thread = std::thread([this] { thread_main(); });
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

void reactor::stop() {
  {
    std::lock_guard lock(m_server_lock);
    m_servers.clear();
    m_stop = true;
  }
  // The join is outside the lock because the running pass may need that lock to finish.
  if (m_thread.joinable()) m_thread.join();
}

void reactor::post(const std::string& hash, int kind) {
  std::lock_guard lock(m_request_lock);
  m_requests.emplace_back(hash, kind);
}

void reactor::add_trackers(const tracker_list_info_t& list) {
  std::lock_guard lock(m_list_lock);
  const int groups = std::min(list.count, kTrackerListMax);
  for (int g = 0; g < groups; ++g) {
    const tracker_list_t& group = list.lists[static_cast<size_t>(g)];
    const int n = std::min<int>(group.count, kTrackerListMax);
    for (int i = 0; i < n; ++i) {
      const tracker_entry_t& entry = group.entries[static_cast<size_t>(i)];
      // A group of three gets the flags 1, 1, 0 and the ranks 2, 1, 0.
      m_pending.push_back({entry.ip, entry.port, i + 1 < n ? 1 : 0, static_cast<uint16_t>(n - 1 - i)});
    }
  }
}

int reactor::query(const std::string& hash, tracker_status_record* out, int n) {
  if (out == nullptr || n <= 0) return 0;
  std::lock_guard lock(m_server_lock);
  const int64_t now = now_ms_absolute() / 1000;
  int filled = 0;
  for (const auto& [key, server] : m_servers) {
    if (filled >= n) break;
    // A server that declines does not advance `filled`, so the records stay contiguous.
    if (server->query(hash, now, out[filled])) ++filled;
  }
  return filled;
}

void reactor::with_servers(const std::function<void(const server_table&)>& look) {
  std::lock_guard lock(m_server_lock);
  look(m_servers);
}

// The caller must hold m_server_lock. An address already in the table keeps its server, with its
// original flag and rank.
void reactor::add_server(const tracker_addr_info& address) {
  if (m_stop) return;
  const server_key key{address.ip, address.port};
  if (m_servers.count(key) != 0) return;
  m_servers[key] = std::make_unique<tas_maps>(tas_address{address.ip, address.port}, address.group_flag,
                                              address.group_rank, m_receiver, m_queryer);
}

void reactor::apply_addresses() {
  std::lock_guard list_lock(m_list_lock);
  std::lock_guard server_lock(m_server_lock);
  for (const tracker_addr_info& address : m_pending) add_server(address);
  m_pending.clear();
}

void reactor::apply_requests() {
  std::lock_guard server_lock(m_server_lock);
  // Returning here keeps the requests queued until there is a server to take them. Once handed out
  // they are gone, so a server added later does not receive them.
  if (m_servers.empty()) return;
  std::lock_guard request_lock(m_request_lock);
  for (const auto& [hash, kind] : m_requests)
    for (auto& [key, server] : m_servers) server->post_request(hash, kind);
  m_requests.clear();
}

void reactor::add_default_trackers() {
  for (const default_tracker& d : kDefaults) {
    // The name is resolved before the server lock is taken, so a slow lookup does not hold up
    // query() or stop().
    const uint32_t ip = resolve_host(VM::setting_string(d.host_setting));
    if (ip == 0) continue;
    const long long port = VM::setting_int(d.port_setting, d.default_port);
    // Cut to 16 bits, a mistyped port would send announces to another
    // port of the tracker's host, a service nobody named.
    if (port <= 0 || port > 65535) continue;
    std::lock_guard lock(m_server_lock);
    add_server({ntohl(ip), static_cast<uint16_t>(port), d.group_flag, 0});
  }
}

bool reactor::run_pass(int64_t now) {
  // Addresses go first so that new servers receive the requests of the same pass.
  apply_addresses();
  apply_requests();
  bool busy = false;
  {
    std::lock_guard lock(m_server_lock);
    for (auto& [key, server] : m_servers)
      if (server->step(now)) busy = true;
  }
  if (m_defaults_pending) {
    add_default_trackers();
    // Cleared only afterwards, so if adding the defaults throws, the next pass tries again.
    m_defaults_pending = false;
  }
  // This is processor time, not wall time: at a load of 10 percent, 120 s take 20 minutes.
  // Repeating the step adds a server only when a host resolves to an address not yet in the table.
  if (m_processor_seconds() - m_timer_start > kDefaultsEveryProcessorS) {
    add_default_trackers();
    m_timer_start = m_processor_seconds();
  }
  return busy;
}

void reactor::thread_main() {
  while (!m_stop) {
    bool busy = false;
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      busy = run_pass(now_ms_absolute() / 1000);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tracker client pass failed: %s\n", e.what());
    }
    // After a failed pass `busy` is still false, so the longer idle pause applies by default.
    sleep_ms(tracker_pass_ms(busy), &m_stop);
  }
}

} // namespace tracker_common
