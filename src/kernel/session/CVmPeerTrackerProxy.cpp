/*
 * Feeds the peer-tracker worker from a periodic step. Until login() has gone through, step()
 * returns at once and reported or removed tasks just wait in their lists. After that each step
 * carries out a pending relogin, offers a newer tracker list, then sends the reports and the
 * removals. relogin() only raises a flag, judged against the client info last sent. The worker
 * pointer is touched only under the stub lock.
 */
#include "kernel/session/CVmPeerTrackerProxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "kernel/CVmScopedElapsed.h"
#include "foundation/VmFormat.h"
#include "kernel/session/VmTrackerProxyServices.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kPeerTrackerProxyDumpCategory = 25;

void dump(const std::string& text) {
  if (dump_enabled(kPeerTrackerProxyDumpCategory)) dump_write(kPeerTrackerProxyDumpCategory, text);
}
} // namespace

int CVmPeerTrackerProxy::start_worker() {
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  m_worker = tracker_proxy_services().make_peer_tracker_worker();
  return 0;
}

// Addresses and ports keep the network byte order of sockaddr_in; nat_changed() compares them in
// that same form, so both must change together.
void CVmPeerTrackerProxy::fill_client_info() {
  IVmTrackerProxyServices& services = tracker_proxy_services();
  const tracker_nat_info local = services.nat_info();
  m_client_info.local_ip = local.local.sin_addr.s_addr;
  m_client_info.local_port = local.local.sin_port;
  const tracker_nat_info pub = services.nat_info();
  m_client_info.public_ip = pub.public_address.sin_addr.s_addr;
  m_client_info.public_port = pub.public_address.sin_port;
  m_client_info.public_port2 = pub.public_address.sin_port;
  // Cut to one byte, as in nat_changed(); comparing the uncut value there would make a type above
  // 255 look changed each time.
  m_client_info.nat_type = static_cast<uint8_t>(services.nat_info().nat_type);
  m_client_info.extra = static_cast<uint16_t>(services.nat_info().extra);
  m_client_info.constant = 0x88;
  m_client_info.version = inet_addr(services.kernel_version_text());
  const VM::peer id = services.own_peer_id();
  std::memcpy(m_client_info.peer_id, id.data(), sizeof(m_client_info.peer_id));
}

// Takes effect once. It returns 0 both while still waiting for the NAT value and after logging in,
// so callers can keep calling it and cannot tell the cases apart by the result.
int CVmPeerTrackerProxy::login() {
  if (m_logged_in) return 0;
  IVmTrackerProxyServices& services = tracker_proxy_services();
  if (!services.nat_info().has_extra && m_login_timer.elapsed() <= kLoginFallbackSeconds) return 0;
  fill_client_info();
  {
    std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
    // The proxy passes itself as both the querier and the receiver of results, so it must live as
    // long as the worker may call back.
    if (m_worker) m_worker->login(this, this, m_client_info);
  }
  dump(services.nat_info().has_extra ? "login|nat success|" : "login|nat failed|");
  m_logged_in = true;
  return 0;
}

// Compares the current NAT information with what was last sent. The extra value is not compared,
// so a change in it alone brings no relogin.
bool CVmPeerTrackerProxy::nat_changed() const {
  const tracker_nat_info now = tracker_proxy_services().nat_info();
  return now.local.sin_addr.s_addr != m_client_info.local_ip || now.local.sin_port != m_client_info.local_port ||
         now.public_address.sin_addr.s_addr != m_client_info.public_ip ||
         now.public_address.sin_port != m_client_info.public_port ||
         static_cast<uint8_t>(now.nat_type) != m_client_info.nat_type;
}

int CVmPeerTrackerProxy::relogin() {
  if (m_stopped) return -1;
  bool has_worker;
  {
    // The lock covers only the look at the pointer; the flags below rely on the caller's lock.
    std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
    has_worker = m_worker != nullptr;
  }
  if (!has_worker || !m_logged_in) {
    dump("relogin|denied|not init|");
    return -1;
  }
  if (nat_changed()) {
    dump("relogin|accepted|nat changed|");
    // The client info stays as it was until the step, so further calls before then are accepted
    // too and merge into one relogin.
    m_relogin_pending = true;
    return 0;
  }
  dump("relogin|denied|same nat|");
  return -1;
}

// Together with remove_task() this keeps a hash in at most one of the two lists, and there only
// once. A newer report replaces the queued one in place.
int CVmPeerTrackerProxy::report_task(const ptv::task_info& task) {
  const auto same = [&](const ptv::task_info& t) { return t.hash == task.hash; };
  const auto it = std::find_if(m_report_list.begin(), m_report_list.end(), same);
  if (it != m_report_list.end()) {
    dump(VM::format("update report task|hash=%1%|", task.hash.to_hex()));
    *it = task;
    return 0;
  }
  m_report_list.push_back(task);
  // A queued removal has to go, because step() sends removals after reports and would take the
  // task straight off again.
  const auto removed = std::find(m_removed_list.begin(), m_removed_list.end(), task.hash);
  if (removed != m_removed_list.end()) {
    dump(VM::format("|report|hash=%1%|", task.hash.to_hex()));
    m_removed_list.erase(removed);
  }
  return 0;
}

int CVmPeerTrackerProxy::remove_task(const VM::peer& hash) {
  const auto it = std::find_if(m_report_list.begin(), m_report_list.end(),
                               [&](const ptv::task_info& t) { return t.hash == hash; });
  if (it != m_report_list.end()) {
    dump(VM::format("erase report task|hash=%1%|", hash.to_hex()));
    m_report_list.erase(it);
    // The removal is queued even though the report was never sent: an earlier step may already
    // have reported this task.
    m_removed_list.push_back(hash);
    return 0;
  }
  if (std::find(m_removed_list.begin(), m_removed_list.end(), hash) != m_removed_list.end())
    dump(VM::format("update remove task|hash=%1%|", hash.to_hex()));
  else
    m_removed_list.push_back(hash);
  return 0;
}

// Looks for a newer list on each step until the first one is accepted, then only after 30 seconds
// have passed.
void CVmPeerTrackerProxy::dispatch_tracker_list() {
  if (!m_trackers_wanted && m_tracker_list_timer.elapsed() <= kTrackerListSeconds) return;
  IVmTrackerProxyServices& services = tracker_proxy_services();
  const int version = services.tracker_list_version();
  if (version > m_applied_list_version) {
    tracker_list_info_t list;
    services.tracker_list(list);
    std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
    // The version counts as applied only when the worker returns 0, so a refused list is offered
    // again at a later check.
    if (m_worker && m_worker->set_tracker_addrs(list) == 0) {
      m_applied_list_version = version;
      m_trackers_wanted = false;
    }
  }
  m_tracker_list_timer.restart();
}

int CVmPeerTrackerProxy::step() {
  CVmScopedElapsed probe(53, 200);
  if (!m_logged_in) return 0;
  if (m_relogin_pending) {
    m_relogin_pending = false;
    // Refilled now rather than when relogin() was accepted, so the newest NAT values are sent and
    // become the base for the next comparison.
    fill_client_info();
    std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
    if (m_worker) m_worker->relogin(m_client_info, 255, true);
  }
  dispatch_tracker_list();
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  if (!m_report_list.empty()) {
    if (m_worker) m_worker->report(m_report_list);
    m_report_list.clear();
  }
  if (!m_removed_list.empty()) {
    if (m_worker) m_worker->remove(m_removed_list);
    m_removed_list.clear();
  }
  return 0;
}

// The flag is atomic because query_tasks() reads it on the client's thread. It also makes
// relogin() refuse.
int CVmPeerTrackerProxy::mark_stopped() {
  m_stopped = true;
  return 0;
}

// The login flag stays set, so a later login() returns without logging in again.
int CVmPeerTrackerProxy::logout() {
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  if (m_logged_in && m_worker) m_worker->logout();
  return 0;
}
