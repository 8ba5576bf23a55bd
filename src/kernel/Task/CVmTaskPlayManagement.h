#pragma once
// A task's play management: play state, play status, play rate and the
// player's last read. Placeholder: keeps the values; the play logic (state
// commands, stall timing, the read analysis) replaces it.

#include <atomic>
#include <cstdint>
#include <string>

class CVmTaskPlayManagement {
public:
  virtual ~CVmTaskPlayManagement() = default;
  int32_t get_play_state() const { return m_play_state; }
  void set_task_play_state(int32_t state) { m_play_state = state; }
  void clear_play_state() { m_play_state = 0; }
  int32_t get_play_status() const { return m_play_status; }
  void set_play_status(int32_t status) { m_play_status = status; }
  int32_t get_play_rate() const { return m_play_rate; }
  void set_play_rate(int32_t rate) { m_play_rate = rate; }
  uint32_t get_read_piece() const { return m_read_piece; }
  void record_read(const std::wstring&, uint32_t end_piece, uint64_t) { m_read_piece = end_piece; }
  void mark_empty_start() {}

private:
  std::atomic<int32_t> m_play_state{0};
  std::atomic<int32_t> m_play_status{0};
  std::atomic<int32_t> m_play_rate{0};
  std::atomic<uint32_t> m_read_piece{0};
};
