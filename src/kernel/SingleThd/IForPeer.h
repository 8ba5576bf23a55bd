#pragma once
// IForPeer: the peers pool as the grid and the strategies see a task's
// connections. CVmPeersPool is its one implementation. Kernel thread-pool
// thread only.

#include <cstdint>
#include <list>
#include <memory>

class IVmPeer;

using peer_list = std::list<std::shared_ptr<IVmPeer>>;

class IForPeer {
public:
  virtual ~IForPeer() = default;

  // The connected peers, in order of arrival.
  virtual peer_list& active_peers() = 0;
  // The per-task connection limit; half of it once the task is complete.
  virtual uint32_t peer_limit() = 0;
  virtual int32_t active_peer_count() = 0;
  virtual int32_t candidate_count() = 0;
  // Connect requests posted and not yet answered.
  virtual int32_t posted_connect_count() = 0;
  // -1 while no tracker rate figures arrived; else 0 with both written.
  virtual int32_t tracker_rates(int32_t& first, int32_t& second) = 0;
  // Active peers downloading faster than `peer` at the last network pass.
  // REQUIRES: peer is not null.
  virtual int32_t faster_suppliers_than_this(IVmPeer* peer) = 0;
  // Posts up to `count` connect requests for candidates of a destination
  // kind; the number posted.
  virtual int32_t connect_candidates(uint32_t count, uint32_t destination) = 0;
  virtual int32_t super_node_count() = 0;
};
