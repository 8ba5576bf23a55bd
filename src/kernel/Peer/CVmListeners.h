#pragma once
// CVmListeners: the listener set, a thread resource run on every pass of the
// kernel thread pool. It owns the listeners (only the reliable-UDP one:
// incoming TCP peer connections are not accepted) and the queue of
// announcements of accepted connections, which it hands, on its own pass,
// to the connection sink (the peer-add interface).
//
// Threads: start and run on the pool thread; post_msg from the listeners'
// threads (the reliable-UDP thread). The message lock is held only to
// append or to take the whole queue; announcements are handed on outside it.

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "kernel/CVmThreadResource.h"
#include "kernel/Peer/IListener.h"
#include "kernel/Peer/VpUdptFacade.h"
#include "kernel/netasio/CVmPerHandleMsg.h"

class CVmListeners : public CVmThreadResource {
public:
  static constexpr uint32_t kProbeId = 4;
  static constexpr int32_t kProbeThresholdMs = 200;

  // `facade` serves the reliable-UDP listener (tests give their own).
  explicit CVmListeners(udpt_facade& facade = process_udpt_facade());
  ~CVmListeners() override;
  CVmListeners(const CVmListeners&) = delete;
  CVmListeners& operator=(const CVmListeners&) = delete;

  // Makes and starts the reliable-UDP listener unless configuration item 71
  // disable_udpt_listening is on: 0 when a listener runs, else -1.
  int32_t start(const sockaddr_in& local);
  // One pass: every listener's run, then every queued announcement to the
  // connection sink, oldest first. 0.
  int32_t run() override;
  // Queues an announcement; the set owns it from now on. 0. Any thread.
  int32_t post_msg(std::unique_ptr<CVmPerHandleMsg> message);

  size_t listener_count() const { return m_listeners.size(); }
  size_t pending_count() const;

private:
  udpt_facade& m_facade;
  std::list<std::shared_ptr<IListener>> m_listeners; // pool thread
  mutable std::recursive_mutex m_msg_mutex;
  std::list<std::unique_ptr<CVmPerHandleMsg>> m_pending; // guarded by m_msg_mutex
};
