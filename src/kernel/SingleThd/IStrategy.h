#pragma once
// IStrategy: the one interface of a task's two strategy objects. The peer
// strategy decides which connected peers to accept, download from, keep or
// close, when to connect more and which rate the task must reach; the
// request strategy decides which sub-pieces (or chunks) are asked from which
// peer. Every operation has a default body, so an implementation overrides
// only the operations of its role; a strategy asked something outside its
// role answers the default.
//
// Ownership: the task's data facade (CVmMgmtFacade) owns both strategies.
// Strategies hold no reference to the grid: every operation that needs task
// state is handed the context. Threads: kernel thread-pool thread; no lock.

#include <cstdint>

class IContext;
class IVmPeer;

class IStrategy {
public:
  virtual ~IStrategy() = default;

  // 0: a newly connected (interested) peer may stay and be served; -1 not.
  virtual int32_t evaluate_peer(IVmPeer* peer, IContext* ctx);
  // 0: download from the peer; negative: why not.
  virtual int32_t check_if_download(IVmPeer* peer, IContext* ctx);
  // The peer-set work of a dispatch pass.
  virtual int32_t build_download_peers(IContext* ctx);
  virtual int32_t set_play_rate(int32_t rate);
  virtual void set_play_status(int32_t status);
  // Hands requests to the peer, at most `count`; `interval` is the peer's
  // last reliable-UDP mini-piece interval (0 for other links).
  virtual int32_t allocate_requests(IVmPeer* peer, IContext* ctx, int32_t count, int32_t interval);
  virtual int32_t add_key_request(uint32_t index, uint32_t value, IContext* ctx);
  virtual bool is_fast_enough(IVmPeer* peer);
  virtual void clear_fast_peers();
  virtual int32_t update_fast_peer(IVmPeer* peer);
  virtual void erase_fast_peer(IVmPeer* peer);
  virtual bool need_more_peers(IContext* ctx);
  virtual int32_t dynamic_max_download_peer_count(IContext* ctx);
  // Called on the request strategy at the start of every dispatch pass,
  // before the peer strategy's build_download_peers.
  virtual void on_dispatch(IContext* ctx);
  // A peer was admitted to the task's pool.
  virtual void on_first_peer_connect(bool connected);

  // --- the same slots under the names the live code uses (none of the
  // five is called: not reached) ---
  bool has_key_request(IVmPeer* peer) { return is_fast_enough(peer); }
  void clear_key_requests() { clear_fast_peers(); }
  int32_t is_key_peer(IVmPeer* peer) { return update_fast_peer(peer); }
  void add_key_peer(IVmPeer* peer) { erase_fast_peer(peer); }
  void on_grid_pass(IContext* ctx) { on_dispatch(ctx); }
};
