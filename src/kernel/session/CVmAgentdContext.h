#pragma once
// The agent-server client's view of the kernel (ivm_agentd_context). The
// peer id is read from the kernel core; NAT detection, the traversal and
// the statistics reporter live above the session library, so the start
// sequence installs them as hooks (agentd_install_context_hooks). A hook not
// installed does nothing and reads as zero.
//
// Owned by the agent-server visitor; called on the client's thread.

#include <array>
#include <functional>

#include "kernel/session/ivm_agentd_context.h"

struct agentd_context_hooks {
  // The local socket address of the current NAT information.
  std::function<sockaddr_in()> nat_local_address;
  // Hands a relayed traversal record to the NAT session manager.
  std::function<void(const CVpProxyCall&)> on_proxy_call;
  // Counts an answered relay request for the remote NAT type.
  std::function<void(int64_t)> count_traversal_result;
  // Sends one finished "dt=" record to the statistics reporter.
  std::function<void(const char*)> report;
};

// Installs the hooks that contexts created from now on use. Any thread.
void agentd_install_context_hooks(agentd_context_hooks hooks);

class CVmAgentdContext : public ivm_agentd_context {
public:
  // Takes the hooks installed at construction.
  CVmAgentdContext();
  explicit CVmAgentdContext(agentd_context_hooks hooks);

  int address_length() override { return 16; }
  int get_local_address(sockaddr_in& out) override;
  const uint8_t* get_peer_id() override;
  int on_proxy_call(const CVpProxyCall& record) override;
  void count_traversal_result(int64_t remote_nat_type) override;
  void report(const char* record) override;

private:
  const agentd_context_hooks m_hooks;
  std::array<uint8_t, 20> m_peer_id{};
};
