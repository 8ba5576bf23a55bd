#pragma once
// IContext: a task's download bookkeeping as the grid and the strategies
// see it: which part of the task is wanted now (on demand: the window ahead
// of the play position, the key data, the read-failure range; live: the
// chunk window, the read index and the first missing chunk). Both kinds
// share this one interface so that no caller tests the task kind: an
// operation that makes no sense for a kind does nothing there and answers
// 0, false or null.
//
// Ownership: the task's data facade owns the context; the context keeps the
// peers pool and the grid's task face without owning them. Threads: kernel
// thread-pool thread only; no lock.

#include <cstdint>
#include <list>
#include <memory>

#include "kernel/Protocol/CVmChunkInfoReq.h"
#include "kernel/Protocol/CVmPeerExchangeMsg.h"
#include "kernel/Protocol/peer_node.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVmPeersPool;
class IForPeer;
class IForTask;
class IStrategy;
class IVmPeer;

// The key-data range of an on-demand task.
struct key_data_record {
  uint32_t first = 0;
  uint32_t end = 0;
  uint32_t count = 0;
  uint32_t missing = 0;
};

class IContext {
public:
  static constexpr uint32_t kNoInterest = 0xFFFFFFFFu;

  virtual ~IContext() = default;

  virtual int32_t evaluate_peer(IVmPeer* peer, IStrategy* peer_strategy) = 0;
  virtual int32_t check_if_download(IVmPeer* peer, IStrategy* peer_strategy) = 0;
  // (not reached)
  virtual int32_t add_key_request(uint32_t index, uint32_t value, IStrategy* request_strategy) = 0;
  virtual int32_t allocate_requests(IVmPeer* peer, IStrategy* request_strategy, uint32_t count,
                                    uint32_t interval) = 0;
  virtual int32_t reserved_notify(uint32_t a, uint32_t b) = 0;
  virtual int32_t set_key_data(uint32_t last, uint32_t count) = 0;
  virtual int32_t drag_to(uint32_t index) = 0;
  virtual int32_t update_slide_window_start(uint32_t index) = 0;
  virtual uint32_t window_start() = 0;
  virtual uint32_t window_length() = 0;
  virtual int32_t on_piece_downloaded(uint32_t index) = 0;
  // How many wanted pieces the peer can give; kNoInterest when none.
  virtual uint32_t peer_interest(IVmPeer* peer) = 0;
  virtual int32_t key_data_info(key_data_record& out) = 0;
  virtual void set_peers_pool(IForPeer* pool) = 0;
  virtual void set_task(IForTask* task) = 0;
  virtual IForPeer* peers_pool() = 0;
  virtual IForTask* task() = 0;
  // Replaces the list with the entries of `peers`, which is left empty.
  virtual void set_exchange_list_1(std::list<peer_info>& peers) = 0;
  virtual void set_exchange_list_2(std::list<peer_info>& peers) = 0;
  // A peer-exchange message for the asking peer, or null (switched off, the
  // peer does not take them, or nothing to tell). The caller owns it.
  virtual std::unique_ptr<CVmPeerExchangeMsg> build_exchange_msg_1(IVmPeer* asking) = 0;
  virtual std::unique_ptr<CVmPeerExchangeMsg> build_exchange_msg_2(IVmPeer* asking) = 0;
  virtual void update_max_check_suc_idx(uint32_t index) = 0;
  virtual void set_playing_idx(uint32_t index) = 0;
  virtual bool is_key_data_piece(uint32_t index) = 0;
  virtual void set_read_fail_range(uint64_t first, uint64_t last) = 0;
  virtual bool in_read_fail_range(uint64_t index) = 0;
  virtual uint64_t read_fail_begin() = 0;
  virtual uint64_t read_fail_end() = 0;
  virtual void set_read_success(bool on) = 0;
  virtual bool read_success() = 0;
  virtual uint32_t play_index() = 0;
  virtual bool is_fast_enough(IVmPeer* peer, IStrategy* request_strategy) = 0;
  virtual void clear_fast_peers(IStrategy* request_strategy) = 0;
  virtual void update_fast_peer(IVmPeer* peer, IStrategy* request_strategy) = 0;
  virtual void erase_fast_peer(IVmPeer* peer, IStrategy* request_strategy) = 0;
  virtual bool is_urgent_piece(uint32_t index) = 0;
  virtual bool is_buffer_short(uint32_t count) = 0;
  virtual bool is_downloading_stable() = 0;
  virtual void set_play_status(int32_t value) = 0;
  virtual int32_t download_status() = 0;
  virtual bool is_large_alloc_unit() = 0;
  virtual bool may_request_piece(uint32_t index) = 0;
  virtual void set_stored_value(int32_t value) = 0;
  virtual int32_t stored_value() = 0;
  virtual void reset_window() = 0;
  virtual void init_live_info(uint32_t win_start, uint32_t win_len, uint32_t duration, uint32_t latest_chunk,
                              uint32_t latest_utc, uint32_t cur_utc) = 0;
  virtual uint32_t abi() = 0;
  virtual int32_t narrow_interest_span() = 0;
  virtual int32_t on_chunk_downloaded(uint32_t index) = 0;
  virtual void update_win_start(uint32_t index) = 0;
  virtual int32_t update_latest_chunk_info(const std::list<ChunkInfo>& chunks) = 0;
  virtual int32_t latest_chunk_info(ChunkInfo& out) = 0;
  virtual int32_t reset_chunk_info_request() = 0;
  virtual CVmChunkInfoReq* chunk_info_request() = 0;
  virtual int32_t buffer_level() = 0;
};
