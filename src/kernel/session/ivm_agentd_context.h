#pragma once
// What the agent-server client asks of the rest of the kernel: the local
// address and peer id its login carries, where relayed traversal records go
// and where relay outcomes are counted. Called on the client's thread.

#include <netinet/in.h>

#include <cstdint>

#include "kernel/session/CVpProxyCall.h"

class ivm_agentd_context {
public:
  virtual ~ivm_agentd_context() = default;
  virtual int address_length() = 0;
  // The kernel's local IPv4 socket address as NAT detection holds it; 0.
  virtual int get_local_address(sockaddr_in& out) = 0;
  // The kernel's 20-byte peer id (valid until the next call).
  virtual const uint8_t* get_peer_id() = 0;
  // A relay record another kernel sent through the server; 0.
  virtual int on_proxy_call(const CVpProxyCall& record) = 0;
  // A relay request was answered by the server.
  virtual void count_traversal_result(int64_t remote_nat_type) = 0;
  // Sends one finished "dt=" record to the statistics reporter.
  virtual void report(const char* record) = 0;
};
