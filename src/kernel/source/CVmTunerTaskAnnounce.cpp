/*
 * Looks up one hash by running several reactors side by side and counting how they end. start adds
 * a reactor per host, a finishing reactor reports through on_reactor_done on its own thread, and
 * the visitor's repeated step calls launch the fallback or notice the end. stop has to come before
 * release, or the join would last through the remaining retries.
 */
#include "kernel/source/CVmTunerTaskAnnounce.h"

#include <arpa/inet.h>

#include <vector>

#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "kernel/source/CVmTunerTaskReactor.h"
#include "kernel/source/tuner_ip_store.h"

CVmTunerTaskAnnounce::CVmTunerTaskAnnounce(std::string hash, int32_t mode) : m_hash(std::move(hash)), m_mode(mode) {}

CVmTunerTaskAnnounce::~CVmTunerTaskAnnounce() {
  stop();
  release();
}

std::string CVmTunerTaskAnnounce::fixed_host(int which) {
  return VM::setting_string(which == 1 ? "tuner_locator_host_1" : "tuner_locator_host_2");
}

void CVmTunerTaskAnnounce::add_reactor(const std::string& host) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The host text is the map key, so a stored address equal to a host already asked adds no
  // reactor and leaves m_pending alone.
  if (host.empty() || m_reactors.count(host) != 0) return;
  ++m_pending;
  auto reactor = std::make_unique<CVmTunerTaskReactor>(this, m_hash, host);
  reactor->start();
  m_reactors.emplace(host, std::move(reactor));
}

void CVmTunerTaskAnnounce::start() {
  if (m_mode == 1) {
    add_reactor(tuner_ip_store::instance().live_host());
    return;
  }
  add_reactor(fixed_host(1));
  add_reactor(fixed_host(2));
}

void CVmTunerTaskAnnounce::resume() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto& [host, reactor] : m_reactors) reactor->resume();
}

void CVmTunerTaskAnnounce::stop() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == kQuerying || m_state == kFallback) m_state = kStopping;
  for (auto& [host, reactor] : m_reactors) reactor->stop();
}

void CVmTunerTaskAnnounce::release() {
  std::map<std::string, std::unique_ptr<CVmTunerTaskReactor>> reactors;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    reactors.swap(m_reactors);
  }
  // Joined without the lock: a finishing reactor takes it in on_reactor_done.
  for (auto& [host, reactor] : reactors) reactor->join();
}

int32_t CVmTunerTaskAnnounce::step() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A task stopped after its reactors ended, or one without any host to ask,
  // would otherwise never finish.
  if (m_pending == 0 && (m_state == kStopping || (m_state == kQuerying && m_reactors.empty()))) m_state = kDone;
  if (m_state != kFallback) return m_state;
  const std::vector<uint32_t> stored = tuner_ip_store::instance().addresses();
  // The stored round runs in kStopping, so its failures lead to kDone and cannot bring a second
  // fallback. If every stored address is already in the map, m_pending stays 0 and the next step
  // finishes the task.
  m_state = stored.empty() ? kDone : kStopping;
  for (const uint32_t ip : stored) add_reactor(ip_to_string(htonl(ip)));
  return m_state;
}

void CVmTunerTaskAnnounce::on_reactor_done(int result) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  --m_pending;
  if (result != 0) ++m_failed;
  if (m_pending > 0) return;
  // Reached when the last running reactor ends. Two failed fixed hosts make m_failed 2 and the
  // fallback due; one success leaves it at 1 and finishes the task, as does a live task's single
  // host.
  if (m_state == kQuerying) m_state = m_failed == 2 ? kFallback : kDone;
  else if (m_state == kStopping) m_state = kDone;
}

int32_t CVmTunerTaskAnnounce::state() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state;
}

int32_t CVmTunerTaskAnnounce::pending() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pending;
}

int32_t CVmTunerTaskAnnounce::failed() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_failed;
}
