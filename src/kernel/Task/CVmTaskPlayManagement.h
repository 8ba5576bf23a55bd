#pragma once
// A playable task's record of what the player does with it: the play rate,
// the player's last served read, whether the application watches the task
// (play status) and the play state set by the play (280), pause (281) and
// stop (282) commands. From their transitions it sends the "dt=play_halt"
// record when watching ends and the "dt=play_halt_detail" record when a play
// period (opened by a play command on an incomplete task) ends.
//
// Owned by its task. attach() names the owner task and its stall report
// (neither owned; both outlive this object); until then no record is sent.
// Threads: the pool thread, and record_read from the task's readers; the
// scalar fields are atomic for those readers.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

class ITaskForApp;
class CVmPlayChokeReport;

class CVmTaskPlayManagement {
public:
  CVmTaskPlayManagement() = default;
  explicit CVmTaskPlayManagement(ITaskForApp* owner, CVmPlayChokeReport* choke = nullptr)
      : m_owner(owner), m_choke(choke) {}
  virtual ~CVmTaskPlayManagement() = default;
  CVmTaskPlayManagement(const CVmTaskPlayManagement&) = delete;
  CVmTaskPlayManagement& operator=(const CVmTaskPlayManagement&) = delete;

  void attach(ITaskForApp* owner, CVmPlayChokeReport* choke) {
    m_owner = owner;
    m_choke = choke;
  }

  void set_play_rate(int32_t rate) { m_play_rate = rate; }
  int32_t get_play_rate() const { return m_play_rate; }
  int32_t get_play_state() const { return m_play_state; }
  void clear_play() { m_play_state = 0; }
  void clear_play_state() { clear_play(); }
  int32_t get_play_status() const { return m_play_status; }
  uint32_t get_read_piece() const { return m_read_piece; }
  // (read end piece, play rate).
  virtual std::pair<uint32_t, int32_t> get_read_pos_and_rate() { return {m_read_piece, m_play_rate}; }
  int32_t record_read(const std::wstring& file_name, uint32_t end_piece, uint64_t offset);
  // The task started with no stored piece: a stop may record the peak rate.
  void mark_empty_start() { m_peak_recording = true; }
  int32_t get_halt_type() const { return m_halt_type; }
  uint32_t get_play_start() const { return m_play_start; }
  // The player asked what is stored: while playing (state 1) without an
  // open play period, the period starts now.
  void stamp_play_start();

  // 280 play, 281 pause, 282 stop; other codes keep the state.
  void set_task_play_state(int32_t code);
  // 1 watching, 0 not.
  void set_play_status(int32_t status);

private:
  std::string hash_text();

  std::atomic<int32_t> m_play_rate{0};
  std::atomic<uint32_t> m_read_piece{0};
  std::atomic<int32_t> m_play_status{0};
  uint32_t m_status_start = 0;
  std::atomic<int32_t> m_play_state{0};
  int32_t m_halt_type = 0;
  // Written by the player's data queries and the play commands.
  std::atomic<uint32_t> m_play_start{0};
  bool m_peak_recording = false;
  std::atomic<uint64_t> m_read_offset{0};
  std::mutex m_name_mutex;
  std::wstring m_read_file_name; // guarded by m_name_mutex
  ITaskForApp* m_owner = nullptr;
  CVmPlayChokeReport* m_choke = nullptr;
};
