/*
 * Gives a data context its neutral answers and the small state that does not depend on its kind.
 * Strategies are called with the context itself, so what they read back is the derived class's
 * answer where it overrides one and the default here where it does not. Setters with an empty body
 * drop their value, and the matching getters keep returning the default.
 */
#pragma once
// CVmContextBase: what both data contexts share: the peers pool and task
// face they keep, the strategy forwarding of admission and download choice,
// the two peer-exchange lists, the stored value and the chunk-information
// request record. Every kind-specific operation answers the "does not
// apply" value (0, false, null, nothing); CVmMgmtContext and CVmLiveContext
// override what their kind does.

#include <list>

#include "kernel/SingleThd/IContext.h"

class CVmContextBase : public IContext {
public:
  int32_t evaluate_peer(IVmPeer* peer, IStrategy* peer_strategy) override;
  int32_t check_if_download(IVmPeer* peer, IStrategy* peer_strategy) override;
  int32_t add_key_request(uint32_t, uint32_t, IStrategy*) override { return 0; }
  int32_t allocate_requests(IVmPeer* peer, IStrategy* request_strategy, uint32_t count, uint32_t interval) override;
  int32_t reserved_notify(uint32_t, uint32_t) override { return 0; }
  int32_t set_key_data(uint32_t, uint32_t) override { return 0; }
  int32_t drag_to(uint32_t) override { return 0; }
  int32_t update_slide_window_start(uint32_t) override { return 0; }
  uint32_t window_start() override { return 0; }
  uint32_t window_length() override { return 0; }
  int32_t on_piece_downloaded(uint32_t) override { return 0; }
  // Unlike its neighbours this default is a named constant, so callers should compare with
  // kNoInterest and not assume 0.
  uint32_t peer_interest(IVmPeer*) override { return kNoInterest; }
  int32_t key_data_info(key_data_record&) override { return 0; }
  // The pool and the task are kept as plain pointers that this class does not delete. Both are
  // null until set, and whoever sets them must keep them alive while the context may use them.
  void set_peers_pool(IForPeer* pool) override { m_pool = pool; }
  void set_task(IForTask* task) override { m_task = task; }
  IForPeer* peers_pool() override { return m_pool; }
  IForTask* task() override { return m_task; }
  void set_exchange_list_1(std::list<peer_info>& peers) override;
  void set_exchange_list_2(std::list<peer_info>& peers) override;
  std::unique_ptr<CVmPeerExchangeMsg> build_exchange_msg_1(IVmPeer* asking) override;
  std::unique_ptr<CVmPeerExchangeMsg> build_exchange_msg_2(IVmPeer* asking) override;
  void update_max_check_suc_idx(uint32_t) override {}
  void set_playing_idx(uint32_t) override {}
  bool is_key_data_piece(uint32_t) override { return false; }
  // The range is dropped: in_read_fail_range stays false and both ends stay 0 after this call. A
  // kind that needs the range has to override the four functions together.
  void set_read_fail_range(uint64_t, uint64_t) override {}
  bool in_read_fail_range(uint64_t) override { return false; }
  uint64_t read_fail_begin() override { return 0; }
  uint64_t read_fail_end() override { return 0; }
  void set_read_success(bool) override {}
  bool read_success() override { return false; }
  uint32_t play_index() override { return 0; }
  bool is_fast_enough(IVmPeer*, IStrategy*) override { return false; }
  void clear_fast_peers(IStrategy*) override {}
  void update_fast_peer(IVmPeer*, IStrategy*) override {}
  void erase_fast_peer(IVmPeer*, IStrategy*) override {}
  bool is_urgent_piece(uint32_t) override { return false; }
  bool is_buffer_short(uint32_t) override { return false; }
  bool is_downloading_stable() override { return false; }
  void set_play_status(int32_t) override {}
  int32_t download_status() override { return 0; }
  bool is_large_alloc_unit() override { return false; }
  // Refuses by default, so a kind that wants pieces requested has to override this.
  bool may_request_piece(uint32_t) override { return false; }
  void set_stored_value(int32_t value) override { m_stored_value = value; }
  int32_t stored_value() override { return m_stored_value; }
  void reset_window() override {}
  void init_live_info(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  uint32_t abi() override { return 0; }
  int32_t narrow_interest_span() override { return 0; }
  int32_t on_chunk_downloaded(uint32_t) override { return 0; }
  void update_win_start(uint32_t) override {}
  int32_t update_latest_chunk_info(const std::list<ChunkInfo>&) override { return 0; }
  int32_t latest_chunk_info(ChunkInfo&) override { return 0; }
  // Leaves the record returned by chunk_info_request as it is.
  int32_t reset_chunk_info_request() override { return 0; }
  // Points into this object, so the caller must not delete it or keep it longer than the context.
  CVmChunkInfoReq* chunk_info_request() override { return &m_chunk_info_request; }
  int32_t buffer_level() override { return 0; }

  // Configuration item 136 "enable_peer_track" (default 1) is read once per
  // process; tests re-read it with this.
  static void reload_settings();

private:
  // Shared by both public builders. It returns null when tracking is off, there is no asking peer,
  // the list is empty, or the peer's id is null or lacks flag11.
  std::unique_ptr<CVmPeerExchangeMsg> build_exchange_msg(const std::list<peer_info>& peers, IVmPeer* asking);

  IForPeer* m_pool = nullptr;
  IForTask* m_task = nullptr;
  // The two lists are independent: setting one leaves the other unchanged.
  std::list<peer_info> m_exchange_1;
  std::list<peer_info> m_exchange_2;
  int32_t m_stored_value = 0;
  CVmChunkInfoReq m_chunk_info_request;
};
