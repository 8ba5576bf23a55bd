/*
 * Puts one stopped flag and one recursive lock in front of three proxies. A locked entry point
 * tests the flag and its own proxy pointer before it forwards, and run steps the proxies under the
 * same lock, so a step and a locked call from another thread do not overlap. destroy_visitors sets
 * the flag again, then disconnects and frees the proxies. A separate mutex guards the singleton
 * pointer; destroy takes it before m_lock.
 */
#include "kernel/session/CVmTrackerVisitorsProxy.h"

#include "kernel/CVmScopedElapsed.h"
#include "kernel/session/CVmPeerTrackerProxy.h"
#include "kernel/session/CVmTaskTrackerProxy.h"
#include "kernel/session/CVmTunerVistorProxy.h"

namespace {
std::mutex g_tracker_visitors_proxy_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmTrackerVisitorsProxy* g_instance = nullptr;
} // namespace

CVmTrackerVisitorsProxy::CVmTrackerVisitorsProxy() = default;
CVmTrackerVisitorsProxy::~CVmTrackerVisitorsProxy() = default;

CVmTrackerVisitorsProxy* CVmTrackerVisitorsProxy::instance() {
  std::lock_guard<std::mutex> lock(g_tracker_visitors_proxy_mutex);
  if (g_instance == nullptr) g_instance = new CVmTrackerVisitorsProxy();
  return g_instance;
}

void CVmTrackerVisitorsProxy::destroy() {
  std::lock_guard<std::mutex> lock(g_tracker_visitors_proxy_mutex);
  if (g_instance == nullptr) return;
  // The hold on m_lock ends when this returns, before the delete destroys that mutex with the
  // object. The instance mutex is still held here, so code running under m_lock must not call
  // instance(), or two threads could wait for each other.
  g_instance->destroy_visitors();
  delete g_instance;
  g_instance = nullptr;
}

void CVmTrackerVisitorsProxy::create_visitors() {
  m_stopped = false;
  m_task_tracker = std::make_unique<CVmTaskTrackerProxy>();
  m_task_tracker->attach();
  m_peer_tracker = std::make_unique<CVmPeerTrackerProxy>();
  m_peer_tracker->start_worker();
  m_tuner = std::make_unique<CVmTunerVistorProxy>();
  // The result is not looked at: after a -1 the tuner proxy stays in place, and its step still
  // drains the requests with no locator to send them to.
  m_tuner->attach();
}

// Leaves m_stopped false and the tuner unmarked, so the entry points keep forwarding until
// destroy_visitors runs.
void CVmTrackerVisitorsProxy::stop_visitors() {
  if (m_task_tracker) m_task_tracker->mark_stopped();
  if (m_peer_tracker) m_peer_tracker->mark_stopped();
}

void CVmTrackerVisitorsProxy::destroy_visitors() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Set under the lock, so a run or locked entry point that was waiting for it returns before it
  // would touch a proxy.
  m_stopped = true;
  if (m_task_tracker) {
    m_task_tracker->detach();
    m_task_tracker.reset();
  }
  if (m_peer_tracker) {
    m_peer_tracker->logout();
    m_peer_tracker.reset();
  }
  if (m_tuner) {
    // The locator was started with this proxy as its broker, so it is given up before the proxy is
    // freed.
    m_tuner->detach();
    m_tuner.reset();
  }
}

int32_t CVmTrackerVisitorsProxy::run() {
  // Constructed before the lock, so its lifetime covers the wait for m_lock as well as the steps.
  CVmScopedElapsed probe(15, 200);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped) return 0;
  if (m_task_tracker) m_task_tracker->step();
  if (m_peer_tracker) m_peer_tracker->step();
  if (m_tuner) m_tuner->step();
  return 0;
}

int CVmTrackerVisitorsProxy::task_tracker_announce(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The proxy's own result is dropped, as in scrape and stop, so 0 does not tell whether the hash
  // was forwarded.
  if (!m_stopped && m_task_tracker) m_task_tracker->announce_task(hash);
  return 0;
}

int CVmTrackerVisitorsProxy::task_tracker_scrape(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_stopped && m_task_tracker) m_task_tracker->scrape_task(hash);
  return 0;
}

int CVmTrackerVisitorsProxy::task_tracker_stop(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_stopped && m_task_tracker) m_task_tracker->stop_task(hash);
  return 0;
}

int CVmTrackerVisitorsProxy::task_tracker_query(const std::string& hash,
                                                tracker_common::tracker_status_record* out, int max_count) {
  // The proxy pointer only changes in the start and stop sequences.
  CVmTaskTrackerProxy* proxy = m_task_tracker.get();
  if (proxy == nullptr) return -1;
  return proxy->query(hash, out, max_count);
}

int CVmTrackerVisitorsProxy::peer_tracker_report_task(const ptv::task_info& task) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped || !m_peer_tracker) return 0;
  return m_peer_tracker->report_task(task);
}

int CVmTrackerVisitorsProxy::peer_tracker_remove_task(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped || !m_peer_tracker) return 0;
  return m_peer_tracker->remove_task(hash);
}

int CVmTrackerVisitorsProxy::peer_tracker_login() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped || !m_peer_tracker) return 0;
  return m_peer_tracker->login();
}

int CVmTrackerVisitorsProxy::peer_tracker_relogin() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped || !m_peer_tracker) return 0;
  return m_peer_tracker->relogin();
}

// Only records the request; the locator hears of it from a later step in run. Holding m_lock keeps
// the request maps from changing during that step.
int CVmTrackerVisitorsProxy::tuner_add_task(const std::string& hash, int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped || !m_tuner) return 0;
  return m_tuner->add_task(hash, value);
}

int CVmTrackerVisitorsProxy::tuner_remove_task(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_stopped || !m_tuner) return 0;
  return m_tuner->remove_task(hash);
}

// instance() builds the singleton when there is none, so a call ahead of create_visitors or after
// destroy reaches a stopped object: 0 here, -1 from the query.
int task_tracker_announce(const std::string& hash) {
  return CVmTrackerVisitorsProxy::instance()->task_tracker_announce(hash);
}
int task_tracker_scrape(const std::string& hash) {
  return CVmTrackerVisitorsProxy::instance()->task_tracker_scrape(hash);
}
int task_tracker_stop(const std::string& hash) { return CVmTrackerVisitorsProxy::instance()->task_tracker_stop(hash); }
int task_tracker_query(const std::string& hash, tracker_common::tracker_status_record* out, int max_count) {
  return CVmTrackerVisitorsProxy::instance()->task_tracker_query(hash, out, max_count);
}
int peer_tracker_report_task(const ptv::task_info& task) {
  return CVmTrackerVisitorsProxy::instance()->peer_tracker_report_task(task);
}
int peer_tracker_remove_task(const VM::peer& hash) {
  return CVmTrackerVisitorsProxy::instance()->peer_tracker_remove_task(hash);
}
int tuner_add_task(const std::string& hash, int32_t value) {
  return CVmTrackerVisitorsProxy::instance()->tuner_add_task(hash, value);
}
int tuner_remove_task(const std::string& hash) { return CVmTrackerVisitorsProxy::instance()->tuner_remove_task(hash); }
