/*
 * Keeps the NAT record behind m_record_mutex and passes the service starts on to installed hooks.
 * Callers read the record as a copy and change it through short locked setters, so no reference to
 * it leaves the lock. The hooks are process-wide and have a separate mutex, shared by every
 * context.
 */
#include "kernel/natdetector/IVmNatContext.h"

#include <utility>

#include "kernel/netasio/CVmNetworkStatusIndicator.h"

namespace {

std::mutex g_hooks_mutex;
nat_detector_hooks g_hooks; // guarded by g_hooks_mutex

std::function<void()> hook(std::function<void()> nat_detector_hooks::*which) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks.*which;
}

void call(std::function<void()> nat_detector_hooks::*which) {
  // hook() returns a copy and has released g_hooks_mutex by the time f runs, so a hook may take
  // its time or install new hooks without a deadlock. An empty hook is skipped.
  if (const std::function<void()> f = hook(which)) f();
}

} // namespace

void nat_detector_install_hooks(nat_detector_hooks hooks) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks = std::move(hooks);
}

IVmNatContext::IVmNatContext() {
  sockaddr_in local{};
  update_local_address(local);
}

VM::nataddr IVmNatContext::get_nat_addr() const {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  return m_record;
}

void IVmNatContext::set_nat_addr(const VM::nataddr& record) {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_record = record;
}

void IVmNatContext::publish(const VM::nataddr& result) {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_record = result;
}

void IVmNatContext::align(uint16_t port) {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_record.set_public_port(port);
}

void IVmNatContext::set_extra(uint64_t extra) {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_record.set_extra(extra);
}

bool IVmNatContext::has_extra() const {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  return m_record.get_extra() != 0;
}

void IVmNatContext::update_local_address(sockaddr_in& out) {
  uint32_t address = 0;
  uint16_t port = 0;
  CVmNetworkStatusIndicator::instance()->get_local_address(address, port);
  out = VM::make_inet_address(address, port);
  // Taken only after the indicator has answered, so the record stays available to other threads
  // during that call.
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_record.set_local_address(out);
}

void IVmNatContext::start_login_server() { call(&nat_detector_hooks::start_login_server); }
void IVmNatContext::login_peer_tracker() { call(&nat_detector_hooks::login_peer_tracker); }
void IVmNatContext::relogin_peer_tracker() { call(&nat_detector_hooks::relogin_peer_tracker); }
