#pragma once
// The agent-server client's entry object: owns its context and drives the
// process-wide agent thread. The kernel start sequence starts it, NAT
// traversal relays its requests through it and the stop sequence stops and
// destroys it. instance/destroy_instance are thread-safe.

#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "kernel/session/CVpProxyCall.h"

class CVmAgentdContext;
class ivm_agentd_thread;

class CVmAgentdVisitor {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmAgentdVisitor* instance();
  // Deletes the singleton (if any), the context and the agent thread object.
  static void destroy_instance();

  // Initialises the agent thread on the configured port (8000 by default)
  // and starts it; later calls do nothing. 0.
  int start();
  // Logs out and waits for the agent thread to end. 0.
  int stop();
  // Asks the client to relay `record` (kept as its encoding) towards a
  // remote side; dropped while the client is not logged in. 0.
  int send_proxy_message(const CVpProxyCall& record, const sockaddr_in& remote, int64_t remote_nat_type);

  ~CVmAgentdVisitor();
  CVmAgentdVisitor(const CVmAgentdVisitor&) = delete;
  CVmAgentdVisitor& operator=(const CVmAgentdVisitor&) = delete;

private:
  CVmAgentdVisitor();

  ivm_agentd_thread* m_thread; // process-wide, not owned
  std::unique_ptr<CVmAgentdContext> m_context;
  bool m_started = false;
};
