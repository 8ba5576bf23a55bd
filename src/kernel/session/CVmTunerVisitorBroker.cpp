/*
 * Queues converted peer lists in arrival order and hands over the whole batch with one swap.
 */
#include "kernel/session/CVmTunerVisitorBroker.h"

int CVmTunerVisitorBroker::on_peer_list(const std::string& hash, const tracker_common::announce_notify_t& notify,
                                        int32_t group_flag, uint16_t group_rank) {
  // Built before the lock is taken, so the conversion does not hold up a step that is collecting
  // the queue.
  auto record = std::make_unique<task_peerinfo_t>(make_task_peerinfo(hash, notify, group_flag, group_rank));
  std::lock_guard<std::recursive_mutex> lock(m_broker_mutex);
  m_peer_lists.push_back(std::move(record));
  return 0;
}

std::list<std::unique_ptr<task_peerinfo_t>> CVmTunerVisitorBroker::take_peer_lists() {
  std::list<std::unique_ptr<task_peerinfo_t>> out;
  std::lock_guard<std::recursive_mutex> lock(m_broker_mutex);
  out.swap(m_peer_lists);
  return out;
}
