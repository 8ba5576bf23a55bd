#pragma once
// The agent-server client's messages, tasks and state decisions: login (to
// the bootstrap server, then to the server it names), heartbeat, keep-alive,
// logout and one relay task per traversal request.
//
// Owned by the agent task manager (tasks) and their tasks (states, codecs);
// used on the client's thread or under the manager's lock.

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/session/CVpProxyCall.h"
#include "kernel/session/ic2s_msg_decoder.h"
#include "kernel/session/ic2s_msg_encoder.h"
#include "kernel/session/ic2s_task.h"
#include "kernel/session/ic2s_task_state.h"

class cvm_agentd_task_manager;

namespace Agentd {

// Value-store keys.
inline constexpr int kKeyServer = 0;
inline constexpr int kKeyLocalAddress = 1;
inline constexpr int kKeyPeerId = 2;

// Commands.
inline constexpr uint16_t kCmdLogin = 288;
inline constexpr uint16_t kCmdHeartbeat = 305;
inline constexpr uint16_t kCmdLogout = 306;
inline constexpr uint16_t kCmdKeepAlive = 307;
inline constexpr uint16_t kCmdRelay = 308;
inline constexpr uint16_t kCmdRelayed = 309;
inline constexpr uint16_t kReplyLogin = 400;
inline constexpr uint16_t kReplyRedirect = 401;
inline constexpr uint16_t kReplyHeartbeat = 417;
inline constexpr uint16_t kReplyRelay = 420;

// Covered lengths of the requests and of the server's messages.
inline constexpr int kLoginLength = 44;
inline constexpr int kHeartbeatLength = 38;
inline constexpr int kLogoutLength = 36;
inline constexpr int kKeepAliveLength = 16;
inline constexpr int kRelayLength = 155;
inline constexpr int kLoginReplyLength = 19;
inline constexpr int kRedirectLength = 24;
inline constexpr int kHeartbeatReplyLength = 24;
inline constexpr int kRelayReplyLength = 22;
inline constexpr int kRelayedLength = 111;

// Task types (and keys; a relay task's key is its proxy id).
inline constexpr int kTypeLogin = 0;
inline constexpr int kTypeHeartbeat = 1;
inline constexpr int kTypeKeepAlive = 2;
inline constexpr int kTypeLogout = 3;
inline constexpr int kTypeRedirected = 4;
inline constexpr int kTypeRelay = 6;

// Step results this client adds.
inline constexpr int kResultTooManyTries = 1;
inline constexpr int kResultOpenFailed = 2;
inline constexpr int kResultMalformed = 5;
inline constexpr int kResultRedirected = 8;
inline constexpr int kResultRoundFailed = 9;

inline constexpr int kGiveUpWaitMs = 300000;
inline constexpr int kLogoutTimeoutMs = 3000;
inline constexpr int kRelayTimeoutMs = 10000;

// The next relay proxy id: 101, 102, ... 65535, then 101 again. Any thread.
uint16_t next_proxy_id();

// Process-wide-in-spirit session parameters; one set per task manager.
struct session_params {
  uint16_t port = 8000;
  int login_timeout_ms = 0;
  int heart_retry_limit = 0;
  int heart_interval_ms = 0;
  int keepalive_interval_ms = 0;
  int keepalive_guard_ms = 0;
  int64_t last_keepalive_ms = 0;
  void reset() { login_timeout_ms = heart_retry_limit = heart_interval_ms = keepalive_interval_ms = 0; }
};

class cvm_agentd_encoder : public ic2s_msg_encoder {
public:
  cvm_agentd_encoder(uint16_t command, int covered, const cvm_agentd_task_manager& manager)
      : ic2s_msg_encoder(command), m_covered(covered), m_manager(manager) {}
  // Header, peer id (unless keep-alive), the request's fields, random padding.
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;

protected:
  // Writes the body from offset 36 of a zeroed 256-byte area.
  virtual void write_fields(uint8_t* /*area*/) const {}
  const cvm_agentd_task_manager& manager() const { return m_manager; }

private:
  const int m_covered;
  const cvm_agentd_task_manager& m_manager;
};

class cvm_login_encoder : public cvm_agentd_encoder {
public:
  explicit cvm_login_encoder(const cvm_agentd_task_manager& m) : cvm_agentd_encoder(kCmdLogin, kLoginLength, m) {}

protected:
  void write_fields(uint8_t* area) const override;
};

class cvm_heart_encoder : public cvm_agentd_encoder {
public:
  explicit cvm_heart_encoder(const cvm_agentd_task_manager& m)
      : cvm_agentd_encoder(kCmdHeartbeat, kHeartbeatLength, m) {}

protected:
  void write_fields(uint8_t* area) const override;
};

class cvm_logout_encoder : public cvm_agentd_encoder {
public:
  explicit cvm_logout_encoder(const cvm_agentd_task_manager& m) : cvm_agentd_encoder(kCmdLogout, kLogoutLength, m) {}
};

class cvm_keepalive_encoder : public cvm_agentd_encoder {
public:
  explicit cvm_keepalive_encoder(const cvm_agentd_task_manager& m)
      : cvm_agentd_encoder(kCmdKeepAlive, kKeepAliveLength, m) {}
};

class cvm_proxy_encoder : public cvm_agentd_encoder {
public:
  cvm_proxy_encoder(const cvm_agentd_task_manager& m, uint16_t proxy_id, const CVpProxyCall& record)
      : cvm_agentd_encoder(kCmdRelay, kRelayLength, m), m_proxy_id(proxy_id), m_target(record.recipient_id),
        m_record(record.encode()) {}

protected:
  void write_fields(uint8_t* area) const override;

private:
  uint16_t m_proxy_id;
  CVpProxyCall::id_t m_target;
  CVpProxyCall::wire_t m_record;
};

// 400 (acceptance: retry limit 5-10, heart interval 1-120 s, keep-alive
// 1-60 s or 255 for none) or 401 (redirect into key 0).
class cvm_login_decoder : public ic2s_msg_decoder {
public:
  cvm_login_decoder(ic2s_task& task, cvm_agentd_task_manager& manager)
      : ic2s_msg_decoder(kReplyLogin), m_task(task), m_manager(manager) {}
  int decode(const std::vector<uint8_t>& message) override;

private:
  ic2s_task& m_task;
  cvm_agentd_task_manager& m_manager;
};

// 417: status 1 (unknown to the server) is -1.
class cvm_heart_decoder : public ic2s_msg_decoder {
public:
  cvm_heart_decoder() : ic2s_msg_decoder(kReplyHeartbeat) {}
  int decode(const std::vector<uint8_t>& message) override;
};

// 420: result 1 gives 3, 2 gives 4, anything else 0.
class cvm_proxy_decoder : public ic2s_msg_decoder {
public:
  cvm_proxy_decoder() : ic2s_msg_decoder(kReplyRelay) {}
  int decode(const std::vector<uint8_t>& message) override;
};

class cvm_agentd_task : public ic2s_task {
public:
  cvm_agentd_task(cvm_agentd_task_manager& manager, int key, int type);
  int setup() override;
  // More than one try of either kind: 1; else 0.
  int prepare() override;
  int timed_out() override;
  cvm_agentd_task_manager& agent() const { return m_agent; }

protected:
  int timed_out_after(int64_t limit_ms) const;

private:
  cvm_agentd_task_manager& m_agent;
};

class cvm_login_task : public cvm_agentd_task {
public:
  explicit cvm_login_task(cvm_agentd_task_manager& manager) : cvm_agentd_task(manager, 0, kTypeLogin) {}
  int prepare() override;
  int on_reply() override;
  int timed_out() override;
  int32_t login_time() const { return m_login_time; }
  int attempts() const { return m_attempts; }

private:
  int m_attempts = 0;
  int32_t m_login_time = 0;
  bool m_tcp_allowed = true;
};

class cvm_heart_task : public cvm_agentd_task {
public:
  explicit cvm_heart_task(cvm_agentd_task_manager& manager) : cvm_agentd_task(manager, 1, kTypeHeartbeat) {}
  int setup() override;
  int prepare() override;
  int on_reply() override;
  int timed_out() override;
};

class cvm_keepalive_task : public cvm_agentd_task {
public:
  explicit cvm_keepalive_task(cvm_agentd_task_manager& manager) : cvm_agentd_task(manager, 2, kTypeKeepAlive) {}
  int setup() override;
  int after_send() override;
  int timed_out() override;
};

class cvm_logout_task : public cvm_agentd_task {
public:
  explicit cvm_logout_task(cvm_agentd_task_manager& manager) : cvm_agentd_task(manager, 3, kTypeLogout) {}
};

class cvm_proxy_task : public cvm_agentd_task {
public:
  cvm_proxy_task(cvm_agentd_task_manager& manager, uint16_t proxy_id, const sockaddr_in& remote,
                 int64_t remote_nat_type)
      : cvm_agentd_task(manager, proxy_id, kTypeRelay), m_remote(remote), m_remote_nat_type(remote_nat_type) {}
  int on_reply() override;
  int timed_out() override { return timed_out_after(kRelayTimeoutMs); }

private:
  sockaddr_in m_remote;
  int64_t m_remote_nat_type;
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

// Builds a task of a type (not relay) with its codec, set up.
std::unique_ptr<ic2s_task> create_task(cvm_agentd_task_manager& manager, int type);

} // namespace Agentd
