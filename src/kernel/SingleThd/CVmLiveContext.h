#pragma once
// CVmLiveContext: the data context of a live task. It keeps the live window
// (first chunk and length) that peers and media servers are asked about,
// the read index (the chunk the player reads), the abi (the first chunk at
// or after the read index that the task does not hold), a four-step buffer
// level derived from abi - read index, the newest chunk known from the
// playlist, and the chunks of the wanted range whose size and time are
// still unknown. The live strategies read it; the grid feeds it the window,
// the player's position and finished chunks.
//
// Ownership: owned by the task's data facade; the pool, the task face and
// the live task face are borrowed. Threads: kernel thread-pool thread only.

#include <set>

#include "kernel/SingleThd/CVmContextBase.h"
#include "kernel/SingleThd/IForLiveTask.h"

class IForPeer;

class CVmLiveContext : public CVmContextBase {
public:
  static constexpr uint32_t kWideInterestSpan = 240;
  static constexpr int32_t kNarrowInterestSpan = 12;
  static constexpr uint32_t kChunkInfoCount = 12;
  // How far behind a new read position the window starts.
  static constexpr uint32_t kReadBacklog = 40;

  // --- wiring ---
  void set_peers_pool(IForPeer* pool) override;
  // Also takes the task's live face when the task offers one.
  void set_task(IForTask* task) override;
  void set_live_task(IForLiveTask* task) { m_live = task; }
  IForLiveTask* live_task() const { return m_live; }
  // The pool as the strategies see it (the peers pool unless a test
  // installed another).
  void set_peer_face(IForPeer* peers) { m_peers = peers; }
  IForPeer* peer_face() const { return m_peers; }

  // --- the live window ---
  // (win_start, win_len, third value, duration, latest chunk, latest chunk
  // time): read index, abi and the newest chunk start at the latest chunk.
  void init_live_info(uint32_t win_start, uint32_t win_len, uint32_t third, uint32_t duration,
                      uint32_t latest_chunk, uint32_t latest_utc) override;
  void set_playing_idx(uint32_t index) override;
  int32_t drag_to(uint32_t index) override;
  int32_t on_chunk_downloaded(uint32_t index) override;
  void update_win_start(uint32_t index) override;
  // 0 when the list brought a newer chunk than the newest known, else -1
  // (the unknown set is updated either way).
  int32_t update_latest_chunk_info(const std::list<ChunkInfo>& chunks) override;
  int32_t latest_chunk_info(ChunkInfo& out) override;
  int32_t reset_chunk_info_request() override;
  uint32_t abi() override { return m_abi; }
  int32_t buffer_level() override { return static_cast<int32_t>(m_buffer_level); }
  uint32_t window_start() override { return m_win_start; }
  uint32_t window_length() override { return m_win_len; }
  uint32_t play_index() override { return m_read_index; }
  int32_t narrow_interest_span() override;
  uint32_t peer_interest(IVmPeer* peer) override;
  // The read chunk and the one after it.
  bool is_urgent_piece(uint32_t index) override;

  uint32_t interest_span() const { return m_interest_span; }
  uint32_t third_value() const { return m_third; }
  uint32_t duration() const { return m_duration; }
  const std::set<uint32_t>& unknown_chunks() const { return m_unknown; }
  uint32_t info_end() const { return m_info_end; }

  // The level after `level` for `ahead` chunks buffered (bands overlap so a
  // level holds near its edges).
  static uint32_t next_buffer_level(uint32_t level, uint32_t ahead);

private:
  bool had(uint32_t chunk);
  // abi moves past every held chunk from `from`, stopping before `end`.
  void advance_abi(uint32_t from, uint64_t end);
  void recompute_buffer_level();
  std::string task_hex();

  IForLiveTask* m_live = nullptr;
  IForPeer* m_peers = nullptr;
  uint32_t m_win_start = 0;
  uint32_t m_win_len = 0;
  uint32_t m_third = 0;
  uint32_t m_read_index = 0;
  uint32_t m_abi = 0;
  uint32_t m_interest_span = kWideInterestSpan;
  uint32_t m_duration = 240;
  uint32_t m_latest_chunk_at_start = 0;
  uint32_t m_latest_utc_at_start = 0;
  uint32_t m_buffer_level = 1;
  ChunkInfo m_newest;
  uint32_t m_info_end = 0;
  std::set<uint32_t> m_unknown;
};
