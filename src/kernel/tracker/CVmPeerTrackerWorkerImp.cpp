/*
 * Keeps a map of tracker servers, each with a handler that speaks UDP or TCP, and drives them from
 * step(). Datagrams from the shared socket are matched to a handler by the sender's address and
 * port and queued there before the handlers run. After the run the table is tidied: a failed login
 * is retried after growing waits, then moved to the other protocol, and in the end the server is
 * dropped. Timeouts and redirects come back through this class on their way to the notifier.
 */
#include "kernel/tracker/CVmPeerTrackerWorkerImp.h"

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/tracker/CVmPeerTrackerTcpHandler.h"
#include "kernel/tracker/CVmPeerTrackerUdpHandler.h"
#include "plugin/Dump/VmDump.h"

namespace ptv {
namespace {

constexpr int kPeerTrackerWorkerImpDumpCategory = 25;

void peer_tracker_worker_imp_dump(const std::string& text) {
  if (dump_enabled(kPeerTrackerWorkerImpDumpCategory))
    dump_write(kPeerTrackerWorkerImpDumpCategory, text); // the dump adds the tag
}

// The name stays empty here; callers fill it in from the table.
server_info server_of(const CVmPeerTrackerHandler& handler) {
  return server_info{handler.ip(), handler.port(), {}};
}

} // namespace

CVmPeerTrackerWorkerImp::CVmPeerTrackerWorkerImp(i_ptvisitor_querier* querier,
                                                 i_ptvisitor_notifier* notifier)
    : m_subject(std::make_unique<CVmPeerTrackerUdpSubject>(this)), m_querier(querier),
      m_notifier(notifier) {
  m_subject->open();
}

CVmPeerTrackerWorkerImp::~CVmPeerTrackerWorkerImp() {
  // Handlers go first, while the socket object they can reach through subject() still exists.
  m_servers.clear();
  m_subject.reset();
}

std::unique_ptr<CVmPeerTrackerHandler> CVmPeerTrackerWorkerImp::make_handler(bool udp, uint32_t ip,
                                                                             uint16_t port) {
  std::unique_ptr<CVmPeerTrackerHandler> handler;
  if (udp) handler = std::make_unique<CVmPeerTrackerUdpHandler>(ip, port);
  else handler = std::make_unique<CVmPeerTrackerTcpHandler>(ip, port);
  handler->set_imp(this);
  handler->connect();
  return handler;
}

void CVmPeerTrackerWorkerImp::add_server(const server_info& server) {
  const uint64_t k = key(server.ip, server.port);
  // A known address and port is left alone, so a repeated server list keeps the running handler,
  // its name and its retry state.
  if (m_servers.count(k) != 0) return;
  handle_info info;
  info.handler = make_handler(true, server.ip, server.port);
  info.name = server.name;
  m_servers.emplace(k, std::move(info));
}

void CVmPeerTrackerWorkerImp::step() {
  if (m_relogin_flag) relogin_all();
  // Receiving comes first so that replies are already queued when the handlers run in this same
  // pass.
  m_subject->receive(m_servers.size());
  for (auto& [k, info] : m_servers) info.handler->run();
  manage_servers();
}

void CVmPeerTrackerWorkerImp::relogin_all() {
  for (auto& [k, info] : m_servers) {
    server_info server = server_of(*info.handler);
    server.name = info.name;
    m_notifier->on_relogin(server, 4);
    info.handler->need_relogin();
  }
  m_relogin_flag = false;
}

void CVmPeerTrackerWorkerImp::begin_logout() {
  for (auto& [k, info] : m_servers) info.handler->set_state(kLoggingOut);
}

void CVmPeerTrackerWorkerImp::manage_servers() {
  for (auto it = m_servers.begin(); it != m_servers.end();) {
    handle_info& info = it->second;
    // Starting from UDP, the four switches lead to TCP, UDP, TCP and UDP; the entry is erased on
    // the pass after the fourth.
    if (info.removal_mark == 1 || info.switch_count >= kMaxSwitches) {
      it = m_servers.erase(it);
      continue;
    }
    if (info.handler->state() == kFailed) {
      // Indexes 0 to 3 give waits of 10, 30, 50 and 100 seconds; the fifth failure finds index 4
      // and switches protocol instead.
      if (info.retry_index < std::size(kRetryWaits)) {
        info.handler->retry_login(kRetryWaits[info.retry_index]);
        ++info.retry_index;
      } else {
        switch_protocol(info);
      }
    }
    ++it;
  }
}

void CVmPeerTrackerWorkerImp::switch_protocol(handle_info& info) {
  const bool to_udp = info.handler->is_udp() == 0;
  // Address and port are copied out first because info.handler is null after the move below.
  const uint32_t ip = info.handler->ip();
  const uint16_t port = info.handler->port();
  std::unique_ptr<CVmPeerTrackerHandler> old = std::move(info.handler);
  info.handler = make_handler(to_udp, ip, port);
  peer_tracker_worker_imp_dump(
      VM::format("|switch connect|ip=%1%|port=%2%|", ip_to_string(ip), port));
  ++info.switch_count;
  info.retry_index = 0;
  old.reset();
}

void CVmPeerTrackerWorkerImp::on_datagram(const uint8_t* data, size_t n, uint32_t ip, uint16_t port) {
  const auto it = m_servers.find(key(ip, port));
  // Senders outside the table are ignored, and so are datagrams for a server that has since moved
  // to TCP.
  if (it == m_servers.end() || it->second.handler->is_udp() == 0) return;
  ptv_command_data reply;
  if (decode_ptv_message(data, n, reply) > 0) it->second.handler->queue_reply(std::move(reply));
}

void CVmPeerTrackerWorkerImp::query_tasks(std::list<task_info>& out) {
  if (m_querier == nullptr) return;
  std::vector<task_info> tasks;
  m_querier->query_tasks(tasks);
  out.assign(tasks.begin(), tasks.end());
}

std::string CVmPeerTrackerWorkerImp::server_name(uint32_t ip, uint16_t port) const {
  const auto it = m_servers.find(key(ip, port));
  return it == m_servers.end() ? std::string("NULL") : it->second.name;
}

uint32_t CVmPeerTrackerWorkerImp::retry_index(uint32_t ip, uint16_t port) const {
  const auto it = m_servers.find(key(ip, port));
  return it == m_servers.end() ? 0 : it->second.retry_index;
}

void CVmPeerTrackerWorkerImp::on_login_timeout(CVmPeerTrackerHandler& handler) {
  server_info server = server_of(handler);
  server.name = server_name(handler.ip(), handler.port());
  m_notifier->on_relogin(server, 3);
  // For a listed server the connect_time field holds the retry index, so 0 means no retry has been
  // scheduled on this protocol.
  peer_tracker_worker_imp_dump(VM::format("|server timeout|ip=%1%|port=%2%|connect_time=%3%|",
                                          ip_to_string(handler.ip()), handler.port(),
                                          retry_index(handler.ip(), handler.port())));
}

void CVmPeerTrackerWorkerImp::on_server_timeout(CVmPeerTrackerHandler& handler) {
  server_info server = server_of(handler);
  server.name = server_name(handler.ip(), handler.port());
  m_notifier->on_relogin(server, 2);
}

void CVmPeerTrackerWorkerImp::redirect(CVmPeerTrackerHandler& handler, const server_info& target) {
  m_notifier->on_redirect(target, handler.server());
  const auto it = m_servers.find(key(handler.ip(), handler.port()));
  // Erasing here would destroy the handler passed in by reference, so the entry is only marked and
  // manage_servers() removes it later.
  if (it != m_servers.end()) it->second.removal_mark = 1;
  server_info redirected = target;
  redirected.name = "redirect";
  add_server(redirected);
}

} // namespace ptv
