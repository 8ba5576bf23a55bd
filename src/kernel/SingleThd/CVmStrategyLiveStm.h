#pragma once
// CVmStrategyLiveStm: the request strategy of live tasks. When a peer may
// be given requests it first asks the peer for chunk information that is
// still missing, decides whether the peer may be used at all (media servers
// only while the buffer is low or the device uploads a lot), sets the
// peer's request window and time-out, and walks the 12 chunks from the abi,
// asking the peer for sub-pieces of pieces it holds and the task lacks.
// Sub-pieces already requested from other peers are asked again only for
// the two chunks at the player's position, from a good peer, while the task
// downloads fast enough. Every 8 s it re-arms the chunk-information round.
//
// Works through a CVmLiveContext (other contexts get the defaults).
// Ownership: the task's data facade. Threads: kernel thread-pool thread.

#include <cstdint>

#include "kernel/SingleThd/IStrategy.h"
#include "foundation/VmTimer.h"

class CVmLiveContext;

class CVmStrategyLiveStm : public IStrategy {
public:
  static constexpr int32_t kChunkInfoRequest = 199;

  CVmStrategyLiveStm() = default;

  // --- IStrategy ---
  // The number of sub-pieces requested; 1 when the walk ran past the newest
  // chunk whose information is known; 0 when nothing was done.
  int32_t allocate_requests(IVmPeer* peer, IContext* ctx, int32_t count, int32_t minipiece_interval) override;
  // Re-arms the chunk-information round every 8 s (setting
  // "live_chunk_info_interval").
  void on_dispatch(IContext* ctx) override;
  void on_first_peer_connect(bool connected) override;

  // --- steps ---
  // 1 when a chunk-information request was sent, else 0.
  int32_t request_chunk_info(IVmPeer* peer, IContext* ctx);
  bool may_request_from(IVmPeer* peer, IContext* ctx);
  // 1, 2 or 3 by the task's upload speed.
  int32_t upload_class(IContext* ctx);
  int32_t peer_alloc_param(IVmPeer* peer, int32_t& bits, int32_t& subbits, int32_t& timeout, IContext* ctx,
                           int32_t minipiece_interval);
  void adapt_window(IVmPeer* peer, int32_t minipiece_interval);
  int32_t alloc_in_window(int32_t bits, int32_t& n, int32_t timeout, IVmPeer* peer, IContext* ctx);
  int32_t streaming_alloc_requests(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer, uint32_t start,
                                   uint32_t end, IContext* ctx);
  int32_t insert_bit_to_peer(IVmPeer* peer, uint32_t chunk, int32_t& bits, int32_t& subbits, int32_t timeout,
                             IContext* ctx);

  bool first_connected() const { return m_first_connected; }
  uint32_t first_connect_time() const { return m_first_connect_time; }

  // Configuration items are read once per process; tests re-read them.
  static void reload_settings();

private:
  VM::timer m_rearm_timer;
  bool m_first_connected = false;
  uint32_t m_first_connect_time = 0;
};
