#pragma once
// The login-server session's tasks and the decisions of their states. Each
// task kind (login, heartbeat, logout, relogin, flux, buffering, pause) is a
// cvm_general_task with its own prepare, reply and time-out hooks; the four
// state classes carry the decisions that choose each task's next state.
//
// Tasks are owned by their task manager's task map (the last flux report of
// a logout owns its task itself) and used on the session thread, or under
// the manager's lock by the thread that stops the session.

#include <cstdint>
#include <memory>

#include "kernel/session/ic2s_task.h"
#include "kernel/session/ic2s_task_state.h"

class cvm_lsv_task_manager;

namespace lsv {

// Results this client adds to the framework's step results.
inline constexpr int kResultTooManyTries = 1;
inline constexpr int kResultOpenFailed = 2;
inline constexpr int kResultMalformed = 5;
inline constexpr int kResultRedirected = 8;
inline constexpr int kResultRoundFailed = 9;

inline constexpr int kGiveUpWaitMs = 300000;
inline constexpr int kReportTimeoutMs = 3000;
inline constexpr int kLoginAttempts = 5;
inline constexpr int kFirstTcpAttempt = 4;

class cvm_general_task : public ic2s_task {
public:
  cvm_general_task(cvm_lsv_task_manager& manager, int key, int type);

  // Init state current; wait, send and receive places empty.
  int setup() override;
  // More than one try of either kind: 1; a connection that cannot be opened:
  // 2; else 0.
  int prepare() override;
  // 5 for a malformed reply; else 0.
  int on_reply() override;
  // Logout, buffering and pause time out 3000 ms after their send stamp.
  int timed_out() override;

  cvm_lsv_task_manager& lsv_manager() const { return m_lsv; }

protected:
  // -1 when now minus the send stamp exceeds `limit_ms`, else 0.
  int timed_out_after(int64_t limit_ms) const;

private:
  cvm_lsv_task_manager& m_lsv;
};

class cvm_login_task : public cvm_general_task {
public:
  explicit cvm_login_task(cvm_lsv_task_manager& manager);

  // A new connection per attempt (UDP for attempts 1-3, TCP for 4 and 5
  // while the fallback holds) with a time-out growing 3, 5 .. 11 s; the sixth
  // prepare resets the round and answers 9.
  int prepare() override;
  // Spent time and, for a redirect, a new round: 8.
  int on_reply() override;
  // Times out after the back-off.
  int timed_out() override;

  // The connection kind the current attempt uses (1 UDP, 2 TCP).
  int login_type() const;
  int attempts() const { return m_attempts; }
  int32_t spent_ms() const { return m_start_ms; }
  void set_tcp_fallback(bool on) { m_tcp_fallback = on; }

private:
  int m_attempts = 0;
  int32_t m_start_ms = 0; // attempt start, then the time the reply took
  bool m_tcp_fallback = true;
};

class cvm_heart_task : public cvm_general_task {
public:
  explicit cvm_heart_task(cvm_lsv_task_manager& manager);
  // Starts in a wait of the heartbeat interval.
  int setup() override;
  // Fails (1) once a try count exceeds the miss limit.
  int prepare() override;
  int timed_out() override;
};

class cvm_flux_task : public cvm_general_task {
public:
  explicit cvm_flux_task(cvm_lsv_task_manager& manager);
  // Empties the location flux through the context.
  ~cvm_flux_task() override;
  int setup() override;
  // Adds the traffic since the last prepare to the unacknowledged totals.
  int prepare() override;
  // An answer acknowledges the totals.
  int on_reply() override;
  int timed_out() override;
};

class cvm_relogin_task : public cvm_general_task {
public:
  explicit cvm_relogin_task(cvm_lsv_task_manager& manager);
  // Waits in the receive state, without time-out.
  int setup() override;
  int timed_out() override { return 0; }
};

// Buffering (type 7, key 4) and pause (type 8, key 5) reports.
class cvm_buff_task : public cvm_general_task {
public:
  cvm_buff_task(cvm_lsv_task_manager& manager, int key, int type) : cvm_general_task(manager, key, type) {}
};

class cvm_logout_task : public cvm_general_task {
public:
  explicit cvm_logout_task(cvm_lsv_task_manager& manager);
};

class cvm_init_state : public ic2s_init_state {
public:
  explicit cvm_init_state(ic2s_task& task) : ic2s_init_state(task) {}
  int on_result(int result) override;
};

class cvm_wait_state : public ic2s_wait_state {
public:
  cvm_wait_state(ic2s_task& task, int wait_ms) : ic2s_wait_state(task, kWait, wait_ms) {}
  int on_result(int result) override;
};

class cvm_send_state : public ic2s_send_state {
public:
  explicit cvm_send_state(ic2s_task& task) : ic2s_send_state(task) {}
  int on_result(int result) override;
};

class cvm_recv_state : public ic2s_recv_state {
public:
  explicit cvm_recv_state(ic2s_task& task) : ic2s_recv_state(task) {}
  int on_result(int result) override;
};

// Builds the session's tasks with their codecs, set up and ready to run.
struct cvm_task_factory {
  static std::unique_ptr<ic2s_task> create_task(cvm_lsv_task_manager& manager, int type);
  // A buffering (type 7) or pause (type 8) task carrying one report.
  static std::unique_ptr<ic2s_task> create_report_task(cvm_lsv_task_manager& manager, int type,
                                                       const uint8_t* content_id, uint16_t first,
                                                       uint16_t second);
};

} // namespace lsv
