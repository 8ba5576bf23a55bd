/*
 * Keeps one pending add and one pending removal per hash, stamped in milliseconds, until step
 * sends them to the locator. The same step then empties the broker's queue into the peers pools.
 */
#include "kernel/session/CVmTunerVistorProxy.h"

#include "foundation/VmClock.h"
#include "kernel/session/VmTrackerProxyServices.h"

namespace {
int32_t tuner_vistor_proxy_now32() { return static_cast<int32_t>(now_ms()); }
} // namespace

int CVmTunerVistorProxy::attach() {
  IVmTrackerProxyServices& services = tracker_proxy_services();
  m_locator = services.tuner_visitor();
  if (m_locator == nullptr) return -1;
  return m_locator->start(this);
}

int CVmTunerVistorProxy::detach() {
  if (m_locator != nullptr) tracker_proxy_services().destroy_tuner_visitor();
  m_locator = nullptr;
  return 0;
}

int CVmTunerVistorProxy::add_task(const std::string& hash, int32_t value) {
  const auto it = m_add_requests.find(hash);
  if (it != m_add_requests.end())
    it->second.stamp = tuner_vistor_proxy_now32();
  else
    m_add_requests.emplace(hash, tuner_task_info_t{tuner_vistor_proxy_now32(), value});
  return 0;
}

int CVmTunerVistorProxy::remove_task(const std::string& hash) {
  m_removal_requests[hash] = tuner_vistor_proxy_now32();
  return 0;
}

int CVmTunerVistorProxy::step() {
  dispatch();
  handle_peer_lists();
  return 0;
}

void CVmTunerVistorProxy::dispatch() {
  if (m_add_requests.empty() && m_removal_requests.empty()) return;
  if (m_window_timer.elapsed() > kWindowSeconds) {
    m_adds_in_window = 0;
    m_window_timer.restart();
  }
  while (m_adds_in_window < kAddsPerWindow && !m_add_requests.empty()) {
    // The map is keyed by hash, so adds leave in hash order, not arrival order; those over the
    // limit wait for a later step.
    const auto add = m_add_requests.begin();
    const auto removal = m_removal_requests.find(add->first);
    // With a removal stamped 100 and an add stamped 250, the removal goes first and is erased so
    // the loop below does not send it again.
    if (removal != m_removal_requests.end() && removal->second < add->second.stamp) {
      // The qualified call reaches the locator; the unqualified name would only queue the request
      // again.
      CVmTunerVisitorStub::remove_task(removal->first);
      m_removal_requests.erase(removal);
    }
    CVmTunerVisitorStub::add_task(add->first, add->second.value);
    m_add_requests.erase(add);
    ++m_adds_in_window;
  }
  for (const auto& [hash, stamp] : m_removal_requests) CVmTunerVisitorStub::remove_task(hash);
  m_removal_requests.clear();
}

void CVmTunerVistorProxy::handle_peer_lists() {
  // The broker mutex is already released here, so the locator can queue more lists during
  // delivery.
  for (auto& record : take_peer_lists()) tracker_proxy_services().deliver_peer_list(std::move(record));
}
