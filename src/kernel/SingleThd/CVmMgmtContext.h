#pragma once
// CVmMgmtContext: the data context of on-demand tasks. It forwards key
// requests and the fast-peer list to the request strategy and keeps the
// read-failure range, the read-success flag and the play position. The
// window and key-data bookkeeping keep the "does not apply" answers of
// CVmContextBase until they are built here.

#include "kernel/SingleThd/CVmContextBase.h"

class CVmMgmtContext : public CVmContextBase {
public:
  int32_t add_key_request(uint32_t index, uint32_t value, IStrategy* request_strategy) override;
  void set_playing_idx(uint32_t index) override { m_playing_idx = index; }
  uint32_t play_index() override { return m_playing_idx; }
  // Stores the range and clears the read-success flag.
  void set_read_fail_range(uint64_t first, uint64_t last) override;
  bool in_read_fail_range(uint64_t index) override { return m_read_fail_begin <= index && index <= m_read_fail_end; }
  uint64_t read_fail_begin() override { return m_read_fail_begin; }
  uint64_t read_fail_end() override { return m_read_fail_end; }
  void set_read_success(bool on) override { m_read_success = on; }
  bool read_success() override { return m_read_success; }
  bool is_fast_enough(IVmPeer* peer, IStrategy* request_strategy) override;
  void clear_fast_peers(IStrategy* request_strategy) override;
  void update_fast_peer(IVmPeer* peer, IStrategy* request_strategy) override;
  void erase_fast_peer(IVmPeer* peer, IStrategy* request_strategy) override;
  // The ten pieces from the play position, or the read-failure range.
  bool is_urgent_piece(uint32_t index) override;

private:
  uint32_t m_playing_idx = 0;
  // An empty range (begin above end) until one is set.
  uint64_t m_read_fail_begin = 1;
  uint64_t m_read_fail_end = 0;
  bool m_read_success = false;
};
