#pragma once
// The agent-server session: logs in at the bootstrap agent server, follows
// its redirect to the agent server, then keeps heartbeat and keep-alive
// tasks running and relays NAT-traversal records (308 out, 309 in) while
// logged in; a failed heartbeat starts over at the bootstrap server.
//
// Owned by the agent thread object. Its pass runs on the client's thread
// with m_mutex held; send_proxy (traversal's thread) and stop_tasks (kernel
// stop sequence) take the same lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kernel/session/c2s_value_store.h"
#include "kernel/session/cvm_agentd_tasks.h"
#include "kernel/session/ic2s_task_manager.h"
#include "kernel/session/ivm_agentd_context.h"

class cvm_agentd_task_manager : public ic2s_task_manager {
public:
  // Login states.
  static constexpr int kStateConstructed = 1;
  static constexpr int kStateFailed = 2;
  static constexpr int kStateRedirected = 3;
  static constexpr int kStateLoggedIn = 4;

  cvm_agentd_task_manager();
  ~cvm_agentd_task_manager() override;

  int open() override;
  int scramble(uint8_t* bytes, int length) override;
  int unscramble(uint8_t* bytes, int length) override;
  uint32_t get_length(const uint8_t* bytes) override;
  int on_message(const uint8_t* bytes, int length) override;
  // The login task, and key 0 := the bootstrap agent server.
  int start_tasks() override;
  int step() override;
  // Puts the logout under its key; the other tasks run until its pass ends
  // the thread.
  int stop_tasks() override;

  // Keeps the context (not owned); keys 1 and 2 from it.
  int set_context(ivm_agentd_context* context);
  // Relays `record` while logged in (else drops it); 0. Any thread.
  int send_proxy(const CVpProxyCall& record, const sockaddr_in& remote, int64_t remote_nat_type);

  // Replaces the bootstrap server's look-up (tests).
  void set_server_resolver(std::function<sockaddr_in(uint16_t port)> resolve);

  // One "dt=hs" record; address and port as held in a socket address (both
  // non-zero: the endpoint's server; else key 0 is printed).
  void report_hs(uint32_t tu, int lm, uint32_t address, uint16_t port, int mt, uint32_t remote_ip = 0,
                 int64_t remote_nat_type = 0);
  static void log(const std::string& line);

  c2s_value_store& store() { return m_store; }
  const c2s_value_store& store() const { return m_store; }
  Agentd::session_params& params() { return m_params; }
  ivm_agentd_context* context() const { return m_context; }
  int login_state() const { return m_login_state; }
  std::recursive_mutex& mutex() { return m_mutex; }
  // The endpoint's kind (0 without one) and server address.
  int endpoint_kind() const;
  sockaddr_in endpoint_server() const;

private:
  sockaddr_in bootstrap_address() const;
  void on_login();

  ivm_agentd_context* m_context = nullptr;
  std::recursive_mutex m_mutex;
  int m_login_state = kStateConstructed; // guarded by m_mutex
  c2s_value_store m_store;
  Agentd::session_params m_params;
  std::function<sockaddr_in(uint16_t)> m_resolve;
};

// The configured bootstrap agent server's host name.
std::string agentd_bootstrap_host();
// The configured bootstrap port (8000 unless set).
uint16_t agentd_server_port();
