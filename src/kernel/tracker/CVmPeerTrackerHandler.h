#pragma once
// The conversation with one peer-tracker server: login, heartbeat, report,
// remove, logout, and the replies that steer them. The UDP and TCP handlers
// differ only in how a message travels. Owned by the worker's server table;
// every member runs on the worker's thread (or on the thread that calls
// logout, after the worker's thread has been joined).

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <string>

#include "kernel/common/VmPeer.h"
#include "kernel/session/ptv_visitor.h"
#include "kernel/tracker/ptv_message.h"

namespace ptv {

class CVmPeerTrackerWorkerImp;

// Handler states.
enum handler_state : int32_t {
  kConstructed = 16, kWaitLogin = 17, kLoginDue = 18, kLoggingOut = 19, kLoggedIn = 20,
  kFailed = 21, kLoginSent = 22,
};

class CVmPeerTrackerHandler {
public:
  static constexpr int64_t kLoginReplyWindowMs = 10000;
  static constexpr int64_t kResendMs = 5000;
  static constexpr size_t kUdpBatch = 8;
  // Pending marks.
  static constexpr int32_t kPending = 1;
  static constexpr int32_t kIdle = 2;

  // ip in network order, port in host order.
  CVmPeerTrackerHandler(uint32_t ip, uint16_t port);
  virtual ~CVmPeerTrackerHandler();
  CVmPeerTrackerHandler(const CVmPeerTrackerHandler&) = delete;
  CVmPeerTrackerHandler& operator=(const CVmPeerTrackerHandler&) = delete;

  virtual void connect();
  virtual int is_udp() const = 0;
  // Sends one message; counts it in the sequence.
  virtual void send(const ptv_command_data& command) = 0;
  // One step: queued replies, the action of the state, the timers.
  virtual void run();

  void set_imp(CVmPeerTrackerWorkerImp* imp) { m_imp = imp; }
  // A decoded reply for the next step.
  void queue_reply(ptv_command_data reply) { m_replies.push_back(std::move(reply)); }
  void add_reports(const std::list<task_info>& tasks);
  void add_removes(const std::list<VM::peer>& hashes);
  // Log in again with sequence 0 as soon as the current wait has passed.
  void need_relogin();
  void retry_login(int32_t seconds);
  void set_state(int32_t state) { m_state = state; }

  int32_t state() const { return m_state; }
  uint16_t sequence() const { return m_sequence; }
  const sockaddr_in& server() const { return m_server; }
  uint32_t ip() const { return m_server.sin_addr.s_addr; }
  uint16_t port() const { return m_server.sin_port; }
  const std::list<task_info>& report_list() const { return m_reports; }
  const std::list<VM::peer>& remove_list() const { return m_removes; }
  uint16_t heartbeat_interval() const { return m_heartbeat_interval; }
  uint16_t server_timeout() const { return m_server_timeout; }
  size_t queued_replies() const { return m_replies.size(); }

protected:
  void act();
  void check_timers();
  void on_reply(const ptv_command_data& reply);
  void send_login();
  void send_heartbeat();
  void send_logout();
  virtual void send_remove();
  virtual void send_report();
  virtual void check_login_timeout();
  void notify_result(int32_t kind, int32_t tu);
  void dump(const std::string& text) const;
  std::string where() const; // "ip=..|port=..|"
  ptv_command_data command(int32_t type) const;
  size_t batch_limit() const;

  // Constant after construction.
  sockaddr_in m_server{}; // port in host order, address in network order

  CVmPeerTrackerWorkerImp* m_imp = nullptr;
  int32_t m_state = kConstructed;
  uint16_t m_sequence = 0;
  int64_t m_heartbeat_time;   // s
  int64_t m_heard_time;       // s
  int64_t m_wait_start;       // ms
  int64_t m_report_time;      // ms
  int64_t m_remove_time;      // ms
  int64_t m_login_time;       // ms
  int64_t m_wait = 0;         // ms
  std::list<VM::peer> m_removes;
  std::list<task_info> m_reports;
  std::list<ptv_command_data> m_replies;
  uint16_t m_heartbeat_interval = 0; // s
  uint16_t m_server_timeout = 0;     // s
  int32_t m_report_pending = kIdle;
  int32_t m_remove_pending = kIdle;
  int32_t m_heartbeat_pending = kIdle;
  int32_t m_login_pending = kIdle;
  int64_t m_report_sent;    // ms
  int64_t m_heartbeat_sent; // ms
  int64_t m_remove_sent;    // ms
};

} // namespace ptv
