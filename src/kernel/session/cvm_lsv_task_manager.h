#pragma once
// The login-server session: logs in (UDP, then TCP, following redirects),
// then keeps heartbeat, flux-report and relogin tasks running, sends the
// queued buffering and pause reports, hands server messages to the context
// and logs out when stopped.
//
// Owned by the session thread object. Its pass (run_once) runs on the
// session thread with m_mutex held; queue_report (play handlers) and
// stop_tasks (kernel stop sequence) take the same lock, so the last flux
// report of a logout never shares the connection with a running pass.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "kernel/session/ic2s_task_manager.h"
#include "kernel/session/ivm_lsv_context.h"
#include "kernel/session/lsv_session_state.h"

class cvm_lsv_task_manager : public ic2s_task_manager {
public:
  // Report kinds of queue_report.
  static constexpr int kReportBuffering = 0;
  static constexpr int kReportPause = 1;

  struct report_record {
    std::array<uint8_t, lsv::kContentIdSize> content_id{};
    uint16_t first = 0;
    uint16_t second = 0;
  };

  cvm_lsv_task_manager();
  ~cvm_lsv_task_manager() override;

  // Opens the endpoint (when closed) to the server of key 0; 0 or -1.
  int open() override;
  int scramble(uint8_t* bytes, int length) override;
  int unscramble(uint8_t* bytes, int length) override;
  uint32_t get_length(const uint8_t* bytes) override;
  // Files a reply in the inbox under its task's key.
  int on_message(const uint8_t* bytes, int length) override;
  // The login task, and key 0 := the login server resolved now.
  int start_tasks() override;
  // One pass over the tasks (see the .cpp); -1 once the logout has gone.
  int step() override;
  // Sends a last flux report, then replaces every task by the logout.
  int stop_tasks() override;

  // Keeps the context (not owned) and fills the store from it.
  int set_context(ivm_lsv_context* context);
  // Queues a buffering (kind 0) or pause (kind 1) report; other kinds are
  // ignored. Any thread. 0.
  int queue_report(int kind, const uint8_t* content_id, uint16_t first, uint16_t second);

  int start_session_tasks();
  int reset_session_settings();
  int start_report_tasks();
  int deliver_server_messages();
  // Drops the first report of the queue of a task type (7 or 8).
  int pop_report(int type);

  // Where the login server is: `resolve(port)` replaces the configured
  // server's look-up (tests point the session at their own endpoint).
  void set_server_resolver(std::function<sockaddr_in(uint16_t port)> resolve);

  lsv::session_state& state() { return m_state; }
  ivm_lsv_context* context() const { return m_context; }
  int32_t login_rounds() const { return m_login_rounds; }
  std::recursive_mutex& mutex() { return m_mutex; }
  size_t queued_reports(int kind);

  // A line on the session's debug-dump category (19) when it is on.
  static void log(const std::string& line);

private:
  sockaddr_in resolve_server() const;
  // The endpoint's kind and server address (0 without an endpoint).
  int login_type() const;
  uint32_t server_address() const;
  // Ends the session and begins a new login.
  void restart_session();

  ivm_lsv_context* m_context = nullptr;
  std::recursive_mutex m_mutex;
  int32_t m_login_rounds = 0;        // guarded by m_mutex
  std::deque<report_record> m_buffering; // guarded by m_mutex
  std::deque<report_record> m_pause;     // guarded by m_mutex
  lsv::session_state m_state;
  std::function<sockaddr_in(uint16_t)> m_resolve;
};
