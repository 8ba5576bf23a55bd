#pragma once
// The agent-server client's thread: one pass of each task manager every
// 100 ms until a pass answers -1 (the logout has gone out).
//
// One process-wide instance (ivm_agentd_thread::instance). init/start/stop
// come from the agent visitor (kernel start and stop sequences),
// send_proxy_message from NAT traversal's thread. Passes run with the
// manager's lock held.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>

#include "kernel/session/cvm_agentd_task_manager.h"

class ivm_agentd_thread {
public:
  virtual ~ivm_agentd_thread() = default;
  virtual int start() = 0;
  // Logs out and waits for the thread to end.
  virtual int stop() = 0;
  virtual int init(ivm_agentd_context* context, uint16_t port) = 0;
  // Relays a traversal record through the first manager that takes it;
  // -1 without a manager.
  virtual int send_proxy_message(const CVpProxyCall& record, const sockaddr_in& remote,
                                 int64_t remote_nat_type) = 0;

  static ivm_agentd_thread* instance();
  static void destroy_instance();
};

class cvm_agentd_thread : public ivm_agentd_thread {
public:
  static constexpr int kStopPasses = 200;
  static constexpr int kPassMs = 100;

  cvm_agentd_thread() = default;
  ~cvm_agentd_thread() override;

  int start() override;
  int stop() override;
  int init(ivm_agentd_context* context, uint16_t port) override;
  int send_proxy_message(const CVpProxyCall& record, const sockaddr_in& remote, int64_t remote_nat_type) override;

  void run();

  std::list<std::unique_ptr<cvm_agentd_task_manager>>& managers() { return m_managers; }

private:
  std::list<std::unique_ptr<cvm_agentd_task_manager>> m_managers;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
};
