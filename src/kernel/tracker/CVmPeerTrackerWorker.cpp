/*
 * Feeds server addresses, reports and removes from the owner's calls into the peer-tracker
 * handlers. The calls only fill queues under m_queue_mutex; run_pass() empties them on the
 * worker's thread, hands the data to the handlers and lets the imp take a step. login() must come
 * first, because a pass without an imp does nothing. When the server table is empty, the default
 * hosts are looked up again after a delay.
 */
#include "kernel/tracker/CVmPeerTrackerWorker.h"

#include <arpa/inet.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmDump.h"

namespace ptv {
namespace {

constexpr int kPeerTrackerWorkerDumpCategory = 25;

void peer_tracker_worker_dump(const std::string& text) {
  if (dump_enabled(kPeerTrackerWorkerDumpCategory))
    dump_write(kPeerTrackerWorkerDumpCategory, text); // the dump adds the tag
}

} // namespace

CVmPeerTrackerWorker::CVmPeerTrackerWorker(Threading threading)
    : m_threading(threading), m_dns_time(now_ms()) {}

CVmPeerTrackerWorker::~CVmPeerTrackerWorker() {
  // The thread uses the members and must end before they go; destroying a joinable std::thread
  // would also terminate the process.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

int CVmPeerTrackerWorker::login(i_ptvisitor_notifier* notifier, i_ptvisitor_querier* querier,
                                const local_client_info& info) {
  if (m_imp) return 0; // already logged in; relogin() changes the description
  m_imp = std::make_unique<CVmPeerTrackerWorkerImp>(querier, notifier);
  m_imp->set_client_info(info);
  // Started last, so the thread finds m_imp and the client description in place.
  if (m_threading == Threading::kOwnThread) m_thread = std::thread([this] { run(); });
  return 0;
}

int CVmPeerTrackerWorker::report(const std::list<task_info>& tasks) {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  // Merges by hash, the newest entry winning, so several calls between two passes hand over one
  // entry per hash they share.
  m_reported.remove_if([&](const task_info& t) {
    return std::any_of(tasks.begin(), tasks.end(), [&](const task_info& n) { return n.hash == t.hash; });
  });
  m_reported.insert(m_reported.end(), tasks.begin(), tasks.end());
  return 0;
}

int CVmPeerTrackerWorker::remove(const std::list<VM::peer>& hashes) {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  m_removed.remove_if(
      [&](const VM::peer& h) { return std::find(hashes.begin(), hashes.end(), h) != hashes.end(); });
  m_removed.insert(m_removed.end(), hashes.begin(), hashes.end());
  return 0;
}

int CVmPeerTrackerWorker::relogin(const local_client_info& info, uint16_t, bool) {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  // A second call before the next pass overwrites the first; only the latest description is used.
  m_relogin_info = info;
  m_relogin = true;
  return 0;
}

int CVmPeerTrackerWorker::set_tracker_addrs(const tracker_list_info_t& list) {
  // Limits a count from outside, so the index below stays between 0 and kTrackerListMax - 1; a
  // negative count gives no groups.
  const int32_t groups = std::clamp(list.count, 0, kTrackerListMax);
  for (int32_t g = 0; g < groups; ++g) {
    const tracker_list_t& group = list.lists[static_cast<size_t>(g)];
    if (group.count == 0) continue; // a group without addresses names no server
    server_info server{htonl(group.entries[0].ip), group.entries[0].port, "location visitor"};
    {
      std::lock_guard<std::mutex> lock(m_queue_mutex);
      m_pending_servers.push_back(server);
    }
    peer_tracker_worker_dump(
        VM::format("|set_tracker_addrs|ip=%1%|port=%2%|", ip_to_string(server.ip), server.port));
  }
  return 0;
}

int CVmPeerTrackerWorker::logout() {
  m_dns_phase = kDnsStopping;
  m_stop = true;
  // The last step below touches m_imp without a lock, so the thread must have ended first.
  if (m_thread.joinable()) m_thread.join();
  if (m_imp) {
    m_imp->begin_logout();
    m_imp->step();
  }
  return 0;
}

void CVmPeerTrackerWorker::run() {
  while (!m_stop) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      run_pass();
    } catch (const std::exception& e) {
      std::cerr << "peer-tracker worker pass failed: " << e.what() << '\n';
    }
    sleep_ms(kPassMs, &m_stop);
  }
}

void CVmPeerTrackerWorker::run_pass() {
  if (!m_imp) return;
  // The first pass looks up at once; with no server known, the next lookup waits more than 500000
  // ms after the last. It runs before the lock below because it takes the same non-recursive mutex
  // itself, and its results are picked up in this pass.
  if (m_dns_phase == kDnsPending ||
      (m_dns_phase == kDnsNoServer && now_ms() - m_dns_time > kDnsRetryMs)) {
    resolve_default_servers();
    m_dns_time = now_ms();
  }
  std::list<server_info> servers;
  std::list<task_info> reported;
  std::list<VM::peer> removed;
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    // Swapping keeps the lock short and lets step() run without it, so a notifier that calls
    // report() from there does not deadlock.
    servers.swap(m_pending_servers);
    reported.swap(m_reported);
    removed.swap(m_removed);
    if (m_relogin) {
      m_imp->set_client_info(m_relogin_info);
      m_imp->request_relogin();
      m_relogin = false;
    }
  }
  for (const auto& server : servers) m_imp->add_server(server);
  for (const auto& [k, info] : m_imp->servers()) {
    // Other handlers do not get these lists, and nothing is kept for them; their reports come from
    // the task query at login.
    if (info.handler->state() != kLoggedIn) continue;
    if (!reported.empty()) info.handler->add_reports(reported);
    if (!removed.empty()) info.handler->add_removes(removed);
  }
  m_imp->step();
  // Starts the retry delay when no server is left, but must not overwrite the phase set by
  // logout().
  if (m_imp->servers().empty() && m_dns_phase != kDnsStopping) m_dns_phase = kDnsNoServer;
}

void CVmPeerTrackerWorker::resolve_default_servers() {
  const struct {
    const char* host;
    const char* port;
    long long fallback;
  } rows[] = {{"peer_tracker_host_1", "peer_tracker_port_1", 8080},
              {"peer_tracker_host_2", "peer_tracker_port_2", 8000}};
  std::list<server_info> found;
  for (const auto& row : rows) {
    const std::string host = VM::setting_string(row.host);
    const auto port = static_cast<uint16_t>(VM::setting_int(row.port, row.fallback));
    std::vector<uint32_t> addresses;
    if (!host.empty()) resolve_host_all(host, addresses);
    // A host with several addresses yields one server for each, all with the same port.
    for (uint32_t address : addresses) {
      peer_tracker_worker_dump(
          VM::format("|DNS|host=%1%|ip=%2%|port=%3%|", host, ip_to_string(address), port));
      found.push_back(server_info{address, port, host});
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    // Moves the list nodes without copying, so the lock is held only briefly.
    m_pending_servers.splice(m_pending_servers.end(), found);
  }
  // Set even if nothing was found; run_pass() then changes it to kDnsNoServer if the table is
  // still empty.
  m_dns_phase = kDnsDone;
}

} // namespace ptv
