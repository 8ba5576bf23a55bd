#pragma once
// CVmMgmtContext: the data context of on-demand tasks. It keeps the sliding
// window of wanted pieces (its start follows the play position, the
// backward start and the first missing pieces), the key data at the end of
// the media file, the read-failure range the player reported and the
// download status 1..7 derived from the distance between window start and
// play position. The status picks the request strategy's allocation unit and
// throttles or frees the task's download rate through the task face.
//
// Configuration items 2 "vmp_bit_count_in_slide_window" (128) and 10
// "jitter_buffer_length" (64) are read once per process.
// Threads: kernel thread-pool thread only; no lock.

#include "kernel/SingleThd/CVmContextBase.h"

class CVmMgmtContext : public CVmContextBase {
public:
  // The defaults of the settings "ondemand_far_ahead_rate" and
  // "ondemand_near_rate": the task's token rate while the download runs far
  // ahead of the play position, and once it is near again.
  static constexpr uint64_t kThrottledRate = 358400;
  static constexpr uint64_t kFreedRate = 10485760;
  static constexpr uint64_t kLargeUnitRate = 409600;

  int32_t add_key_request(uint32_t index, uint32_t value, IStrategy* request_strategy) override;
  int32_t allocate_requests(IVmPeer* peer, IStrategy* request_strategy, uint32_t count, uint32_t interval) override;
  // Ignored (0) when last <= 9.
  int32_t set_key_data(uint32_t last, uint32_t count) override;
  int32_t update_slide_window_start(uint32_t index) override;
  uint32_t window_start() override { return m_window_start; }
  uint32_t window_length() override { return m_window_length; }
  int32_t on_piece_downloaded(uint32_t index) override;
  uint32_t peer_interest(IVmPeer* peer) override;
  int32_t key_data_info(key_data_record& out) override;
  // Stores the task face and, when not null, places the window.
  void set_task(IForTask* task) override;
  void update_max_check_suc_idx(uint32_t index) override;
  void set_playing_idx(uint32_t index) override;
  bool is_key_data_piece(uint32_t index) override;
  // Stores the range and clears the read-success flag.
  void set_read_fail_range(uint64_t first, uint64_t last) override;
  bool in_read_fail_range(uint64_t index) override { return m_read_fail_begin <= index && index <= m_read_fail_end; }
  uint64_t read_fail_begin() override { return m_read_fail_begin; }
  uint64_t read_fail_end() override { return m_read_fail_end; }
  void set_read_success(bool on) override { m_read_success = on; }
  bool read_success() override { return m_read_success; }
  uint32_t play_index() override { return static_cast<uint32_t>(m_playing_idx); }
  bool is_fast_enough(IVmPeer* peer, IStrategy* request_strategy) override;
  void clear_fast_peers(IStrategy* request_strategy) override;
  void update_fast_peer(IVmPeer* peer, IStrategy* request_strategy) override;
  void erase_fast_peer(IVmPeer* peer, IStrategy* request_strategy) override;
  // The ten pieces from the play position, or the read-failure range.
  bool is_urgent_piece(uint32_t index) override;
  bool is_buffer_short(uint32_t count) override;
  bool is_downloading_stable() override { return m_downloading_stable; }
  // Stores the status and recomputes the download status; the window stays.
  void set_play_status(int32_t value) override;
  int32_t download_status() override { return static_cast<int32_t>(m_status); }
  bool is_large_alloc_unit() override { return m_alloc_unit == 2; }
  bool may_request_piece(uint32_t index) override;
  void reset_window() override;

  // For tests and log lines.
  uint32_t alloc_unit() const { return m_alloc_unit; }
  uint32_t backward_start() const { return m_window_backward; }
  uint64_t max_check_suc_idx() const { return m_max_check_suc_idx; }
  uint64_t playing_update_idx() const { return m_playing_update_idx; }
  // Re-reads the two configuration items at next use (tests).
  static void reload_settings();

private:
  uint32_t first_missing_from(uint32_t index);
  uint32_t piece_count();
  bool playing() const { return m_play_status != 0; }
  bool has(uint32_t piece);
  // Step 6 of a window update: the download status.
  void recompute_status();
  // Steps 7 and 8 of a window update: allocation unit and rate throttle.
  void apply_status();

  uint32_t m_key_last = 0;
  uint32_t m_key_count = 0;
  uint32_t m_key_missing = 0;
  // An empty range (begin above end) until one is set.
  uint64_t m_read_fail_begin = 1;
  uint64_t m_read_fail_end = 0;
  bool m_read_success = true;
  bool m_downloading_stable = false;
  uint32_t m_window_backward = 0;
  uint32_t m_window_start = 0;
  uint32_t m_window_length = 0;
  uint32_t m_play_status = 0;
  uint64_t m_max_check_suc_idx = 0;
  uint64_t m_playing_idx = 0;
  uint64_t m_previous_playing_idx = 0;
  uint64_t m_playing_update_idx = 0;
  bool m_rate_lift_done = false;
  uint32_t m_status = 1;
  uint32_t m_alloc_unit = 1;
  bool m_rate_limited = false;
};
