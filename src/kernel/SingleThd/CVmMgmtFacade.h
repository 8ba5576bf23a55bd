#pragma once
// CVmMgmtFacade: owns a task grid's request strategy, peer strategy and data
// context (made by the strategy factory for the task's kind) and forwards
// the grid's calls to them. Owned by the grid; kernel thread-pool thread
// only; no lock.

#include <cstdint>
#include <list>
#include <memory>

#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IStrategy.h"

class CVmMgmtFacade {
public:
  // Asks the factory for the request strategy, the peer strategy and the
  // context, in that order, then hands the pool and task face to the
  // context. on_demand: every task type but live (4).
  CVmMgmtFacade(CVmPeersPool* pool, IForTask* task, bool on_demand);
  // Deletes the request strategy, the peer strategy, then the context.
  virtual ~CVmMgmtFacade();
  CVmMgmtFacade(const CVmMgmtFacade&) = delete;
  CVmMgmtFacade& operator=(const CVmMgmtFacade&) = delete;

  IStrategy& request_strategy() { return *m_request; }
  IStrategy& peer_strategy() { return *m_peer; }
  IContext& context() { return *m_context; }

  // The request strategy's on_dispatch, then the peer strategy's
  // build_download_peers (its result).
  int32_t rebuild_peer_sets();
  int32_t evaluate_peer(IVmPeer* peer) { return m_context->evaluate_peer(peer, m_peer.get()); }
  int32_t check_if_download(IVmPeer* peer) { return m_context->check_if_download(peer, m_peer.get()); }
  int32_t reserved_notify(uint32_t a, uint32_t b) { return m_context->reserved_notify(a, b); }
  int32_t set_key_data(uint32_t last, uint32_t count) { return m_context->set_key_data(last, count); }
  int32_t update_window(uint32_t index) { return m_context->update_slide_window_start(index); }
  uint32_t window_start() { return m_context->window_start(); }
  uint32_t window_length() { return m_context->window_length(); }
  int32_t set_play_rate(int32_t rate) { return m_peer->set_play_rate(rate); }
  // The peer strategy first, then the context, with the same value.
  void set_play_status(int32_t value);
  int32_t allocate_requests(IVmPeer* peer, uint32_t count, uint32_t interval) {
    return m_context->allocate_requests(peer, m_request.get(), count, interval);
  }
  std::unique_ptr<CVmPeerExchangeMsg> exchange_msg_1(IVmPeer* asking) { return m_context->build_exchange_msg_1(asking); }
  std::unique_ptr<CVmPeerExchangeMsg> exchange_msg_2(IVmPeer* asking) { return m_context->build_exchange_msg_2(asking); }
  int32_t piece_downloaded(uint32_t index) { return m_context->on_piece_downloaded(index); }
  void check_succeeded(uint32_t index) { m_context->update_max_check_suc_idx(index); }
  void set_playing_index(uint32_t index) { m_context->set_playing_idx(index); }
  uint32_t play_index() { return m_context->play_index(); }
  bool is_key_data_piece(uint32_t index) { return m_context->is_key_data_piece(index); }
  void set_read_fail_range(uint64_t first, uint64_t last) { m_context->set_read_fail_range(first, last); }
  void set_read_success(bool on) { m_context->set_read_success(on); }
  // (not reached)
  bool is_fast_enough(IVmPeer* peer) { return m_context->is_fast_enough(peer, m_request.get()); }
  void clear_fast_peers() { m_context->clear_fast_peers(m_request.get()); }
  void update_fast_peer(IVmPeer* peer) { m_context->update_fast_peer(peer, m_request.get()); }
  void erase_fast_peer(IVmPeer* peer) { m_context->erase_fast_peer(peer, m_request.get()); }
  bool is_buffer_short(uint32_t count) { return m_context->is_buffer_short(count); }
  uint32_t peer_interest(IVmPeer* peer) { return m_context->peer_interest(peer); }
  bool need_more_peers() { return m_peer->need_more_peers(m_context.get()); }
  int32_t dynamic_max_download_peer_count() { return m_peer->dynamic_max_download_peer_count(m_context.get()); }
  bool is_large_alloc_unit() { return m_context->is_large_alloc_unit(); }
  void reset_window() { m_context->reset_window(); }
  void first_peer_connected(bool connected) { m_request->on_first_peer_connect(connected); }
  // --- live ---
  int32_t chunk_downloaded(uint32_t index) { return m_context->on_chunk_downloaded(index); }
  void init_live_info(uint32_t win_start, uint32_t win_len, uint32_t duration, uint32_t latest_chunk,
                      uint32_t latest_utc, uint32_t cur_utc) {
    m_context->init_live_info(win_start, win_len, duration, latest_chunk, latest_utc, cur_utc);
  }
  uint32_t abi() { return m_context->abi(); }
  void update_win_start(uint32_t index) { m_context->update_win_start(index); }
  int32_t drag_to(uint32_t index) { return m_context->drag_to(index); }
  int32_t update_latest_chunk_info(const std::list<ChunkInfo>& chunks) {
    return m_context->update_latest_chunk_info(chunks);
  }

private:
  std::unique_ptr<IStrategy> m_request;
  std::unique_ptr<IStrategy> m_peer;
  std::unique_ptr<IContext> m_context;
};
