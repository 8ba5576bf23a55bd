/*
 * Starts the reliable-UDP listener and, on each pass, runs it and passes the queued connection
 * announcements to deliver_connection.
 */
#include "kernel/Peer/CVmListeners.h"

#include <utility>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/Peer/CVmUdptListener.h"
#include "kernel/Peer/VpConnectionSink.h"
#include "plugin/Dump/VmConfig.h"

CVmListeners::CVmListeners(udpt_facade& facade) : m_facade(facade) {}

CVmListeners::~CVmListeners() {
  std::lock_guard lock(m_msg_mutex);
  m_pending.clear();
}

int32_t CVmListeners::start(const sockaddr_in& local) {
  if (config_get_int(config_item::kDisableUdptListening) == 0) {
    auto listener = std::make_shared<CVmUdptListener>(this, m_facade);
    // A listener that fails to listen is not kept, so the empty list is what makes start answer
    // -1.
    if (listener->listen(local) == 0) m_listeners.push_back(std::move(listener));
  }
  return m_listeners.empty() ? -1 : 0;
}

int32_t CVmListeners::run() {
  CVmScopedElapsed probe(kProbeId, kProbeThresholdMs);
  for (const auto& listener : m_listeners) listener->run();
  std::list<std::unique_ptr<CVmPerHandleMsg>> taken;
  {
    std::lock_guard lock(m_msg_mutex);
    // The swap empties the queue in one step; an announcement posted during delivery waits for the
    // next pass.
    taken.swap(m_pending);
  }
  for (auto& message : taken) {
    deliver_connection(*message);
    // Frees each announcement before the next is delivered.
    message.reset();
  }
  return 0;
}

int32_t CVmListeners::post_msg(std::unique_ptr<CVmPerHandleMsg> message) {
  if (!message) return 0;
  std::lock_guard lock(m_msg_mutex);
  m_pending.push_back(std::move(message));
  return 0;
}

size_t CVmListeners::pending_count() const {
  std::lock_guard lock(m_msg_mutex);
  return m_pending.size();
}
