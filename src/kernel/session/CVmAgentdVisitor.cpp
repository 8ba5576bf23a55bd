/*
 * Ties the agent thread to the context it calls back into, behind a lazily created singleton.
 * start() initialises the thread with the context before running it, and relay requests pass
 * straight through to the thread.
 */
#include "kernel/session/CVmAgentdVisitor.h"

#include <mutex>

#include "kernel/session/CVmAgentdContext.h"
#include "kernel/session/cvm_agentd_thread.h"

namespace {
std::mutex g_mutex;
std::unique_ptr<CVmAgentdVisitor> g_agentd_visitor_instance; // guarded by g_mutex
} // namespace

CVmAgentdVisitor::CVmAgentdVisitor()
    : m_thread(ivm_agentd_thread::instance()), m_context(std::make_unique<CVmAgentdContext>()) {}

CVmAgentdVisitor::~CVmAgentdVisitor() = default;

CVmAgentdVisitor* CVmAgentdVisitor::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_agentd_visitor_instance) g_agentd_visitor_instance.reset(new CVmAgentdVisitor());
  return g_agentd_visitor_instance.get();
}

int CVmAgentdVisitor::start() {
  if (m_started) return 0;
  // stop() does not clear this flag, so a visitor starts its thread once; starting again takes a
  // new instance after destroy_instance().
  m_started = true;
  m_thread->init(m_context.get(), agentd_server_port());
  m_thread->start();
  return 0;
}

int CVmAgentdVisitor::stop() { return m_thread->stop(); }

int CVmAgentdVisitor::send_proxy_message(const CVpProxyCall& record, const sockaddr_in& remote,
                                         int64_t remote_nat_type) {
  m_thread->send_proxy_message(record, remote, remote_nat_type);
  return 0;
}

void CVmAgentdVisitor::destroy_instance() {
  // Emptied under the lock but destroyed at return, so the context outlives the thread object.
  std::unique_ptr<CVmAgentdVisitor> gone;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    gone = std::move(g_agentd_visitor_instance);
  }
  // The thread object refers to the context: it goes first.
  if (gone) ivm_agentd_thread::destroy_instance();
}
