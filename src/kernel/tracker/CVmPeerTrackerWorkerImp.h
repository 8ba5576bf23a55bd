#pragma once
// The peer-tracker client's table of servers, one handler each, keyed by
// port and address, and the shared UDP socket. Every member runs on the
// worker's thread (or on the caller of logout once that thread is joined).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel/session/ptv_visitor.h"
#include "kernel/tracker/CVmPeerTrackerHandler.h"
#include "kernel/tracker/CVmPeerTrackerUdpSubject.h"

namespace ptv {

class CVmPeerTrackerWorkerImp {
public:
  // Retry waits in seconds, by retry index; past the last, the protocol switches.
  static constexpr int32_t kRetryWaits[] = {10, 30, 50, 100};
  static constexpr uint32_t kMaxSwitches = 4;

  struct handle_info {
    std::unique_ptr<CVmPeerTrackerHandler> handler;
    uint32_t retry_index = 0;
    uint32_t removal_mark = 0; // 1: redirected away, to be removed
    std::string name;
    uint32_t switch_count = 0;
  };

  // Opens the shared UDP socket. REQUIRES: querier and notifier outlive this.
  CVmPeerTrackerWorkerImp(i_ptvisitor_querier* querier, i_ptvisitor_notifier* notifier);
  ~CVmPeerTrackerWorkerImp();

  static uint64_t key(uint32_t ip, uint16_t port) {
    return (static_cast<uint64_t>(port) << 32) | ip;
  }

  void add_server(const server_info& server);
  // Relogins if asked, receives, runs every handler, manages the table.
  void step();
  void set_client_info(const local_client_info& info) { m_client_info = info; }
  void request_relogin() { m_relogin_flag = true; }
  // Every handler into the logging-out state.
  void begin_logout();

  // --- used by the handlers and the UDP subject ---
  void on_datagram(const uint8_t* data, size_t n, uint32_t ip, uint16_t port);
  const local_client_info& client_info() const { return m_client_info; }
  void query_tasks(std::list<task_info>& out);
  i_ptvisitor_notifier* notifier() const { return m_notifier; }
  std::string server_name(uint32_t ip, uint16_t port) const;
  uint32_t retry_index(uint32_t ip, uint16_t port) const;
  void on_login_timeout(CVmPeerTrackerHandler& handler);
  void on_server_timeout(CVmPeerTrackerHandler& handler);
  void redirect(CVmPeerTrackerHandler& handler, const server_info& target);
  CVmPeerTrackerUdpSubject& subject() { return *m_subject; }

  const std::map<uint64_t, handle_info>& servers() const { return m_servers; }

private:
  void relogin_all();
  void manage_servers();
  void switch_protocol(handle_info& info);
  std::unique_ptr<CVmPeerTrackerHandler> make_handler(bool udp, uint32_t ip, uint16_t port);

  std::unique_ptr<CVmPeerTrackerUdpSubject> m_subject;
  i_ptvisitor_querier* const m_querier;
  i_ptvisitor_notifier* const m_notifier;
  std::map<uint64_t, handle_info> m_servers;
  local_client_info m_client_info;
  bool m_relogin_flag = false;
};

} // namespace ptv
