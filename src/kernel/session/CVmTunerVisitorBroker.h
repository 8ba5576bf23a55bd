#pragma once
// The part of the tuner visitor proxy that takes the media-server locator's
// peer lists on the locator's thread and queues them (under m_broker_mutex,
// one append at a time) for the proxy's step.

#include <list>
#include <memory>
#include <mutex>

#include "kernel/session/iTunerVisitor.h"
#include "kernel/session/task_peerinfo_t.h"

class CVmTunerVisitorBroker : public iTunerBroker {
public:
  int on_peer_list(const std::string& hash, const tracker_common::announce_notify_t& notify, int32_t group_flag,
                   uint16_t group_rank) override;

protected:
  // Moves the queued peer lists out, leaving the queue empty.
  std::list<std::unique_ptr<task_peerinfo_t>> take_peer_lists();

private:
  std::recursive_mutex m_broker_mutex;
  std::list<std::unique_ptr<task_peerinfo_t>> m_peer_lists; // guarded by m_broker_mutex
};
