/*
 * Answers the agent client's questions and passes its events on through a set of replaceable
 * hooks. The installed set is global and guarded by a mutex, but each context copies it at
 * construction and then calls its own copy without locking. Installing new hooks therefore leaves
 * existing contexts unchanged.
 */
#include "kernel/session/CVmAgentdContext.h"

#include <mutex>

#include "kernel/CVpGlobalInfo.h"

namespace {
std::mutex g_hooks_mutex;
// Returns a reference to the shared set, so callers hold g_hooks_mutex while they use it.
agentd_context_hooks& installed() {
  static agentd_context_hooks hooks; // guarded by g_hooks_mutex
  return hooks;
}

agentd_context_hooks installed_copy() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return installed();
}
} // namespace

void agentd_install_context_hooks(agentd_context_hooks hooks) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  installed() = std::move(hooks);
}

CVmAgentdContext::CVmAgentdContext() : CVmAgentdContext(installed_copy()) {}

CVmAgentdContext::CVmAgentdContext(agentd_context_hooks hooks) : m_hooks(std::move(hooks)) {}

int CVmAgentdContext::get_local_address(sockaddr_in& out) {
  out = m_hooks.nat_local_address ? m_hooks.nat_local_address() : sockaddr_in{};
  return 0;
}

const uint8_t* CVmAgentdContext::get_peer_id() {
  const VM::peer id = global_info().GetGlobalPeerId();
  // The returned pointer refers to this member, so it lasts as long as the context and the next
  // call rewrites its bytes.
  std::copy(id.data(), id.data() + m_peer_id.size(), m_peer_id.begin());
  return m_peer_id.data();
}

int CVmAgentdContext::on_proxy_call(const CVpProxyCall& record) {
  if (m_hooks.on_proxy_call) m_hooks.on_proxy_call(record);
  return 0;
}

void CVmAgentdContext::count_traversal_result(int64_t remote_nat_type) {
  if (m_hooks.count_traversal_result) m_hooks.count_traversal_result(remote_nat_type);
}

void CVmAgentdContext::report(const char* record) {
  if (m_hooks.report) m_hooks.report(record);
}
