#pragma once
// A task's flux record: download and upload meters, progress, remaining time,
// play state and the count of data units by source (1 media server, 2 hidden
// media server, 3 peer). Owned by the task; its progress is also written by
// piece storage's rebuild (task_set_download_progress), so the scalar fields
// are atomic. The meters are used on the pool thread only.

#include <atomic>
#include <cstdint>

#include "kernel/CVmRateMeter.h"
#include "kernel/Task/VmTaskRecords.h"

class CVmTaskStatisticInfo {
public:
  virtual ~CVmTaskStatisticInfo() = default;

  void add_download(uint64_t bytes, int32_t kind) { m_download.add_bytes(bytes, kind); }
  void add_upload(uint64_t bytes, int32_t kind) { m_upload.add_bytes(bytes, kind); }
  // Kind 1 (TCP) or 2 (UDP): that total, then cleared; other kinds: all-time.
  uint64_t take_download_total(int32_t kind) { return m_download.take_total(kind); }
  uint64_t take_upload_total(int32_t kind) { return m_upload.take_total(kind); }
  uint64_t take_download_delta();
  uint64_t take_upload_delta();
  uint64_t get_download_speed() { return m_download.current_rate(); }
  uint64_t get_upload_speed() { return m_upload.current_rate(); }
  uint64_t get_peak_download_speed() const { return m_download.max_rate(); }

  void set_progress(uint32_t progress) { m_progress = progress; }
  uint32_t get_progress() const { return m_progress; }
  void set_remaining_time(int32_t seconds) { m_remaining = seconds; }
  int32_t get_remaining_time() const { return m_remaining; }
  // A finished task (progress 1000) stores 0 and 0.
  int32_t set_play_state(int32_t state, int32_t position);

  void count_source(int32_t kind);
  uint32_t get_count() const { return m_ms_count; }
  uint32_t get_hidden_count() const { return m_hidden_count; }
  uint32_t get_normal_count() const { return m_normal_count; }
  uint32_t get_flux_sum() const { return m_ms_count + m_hidden_count + m_normal_count; }

  struct source_flux {
    uint32_t sum, ms, hidden, normal, download_speed;
  };
  struct detail_flux {
    uint64_t udp_down_kb, udp_up_kb, tcp_down_kb, tcp_up_kb;
  };
  // False (record untouched) when no unit was counted.
  bool get_source_flux(source_flux& out);
  // False when both all-time totals are at most 1,024 bytes; otherwise the
  // four typed totals in KB, each cleared.
  bool get_detail_flux(detail_flux& out);

  void fill_task_info(task::task_info& info);
  void clear_counts();
  // Counters zeroed, both rates 0 with a fresh window; totals kept.
  void reset();
  // The download rate 0 with a fresh window; totals and counts kept.
  void reset_download_rate() { m_download.reset_rate(0); }

private:
  CVmRateMeter m_download;
  CVmRateMeter m_upload;
  uint64_t m_last_download_total = 0;
  uint64_t m_last_upload_total = 0;
  std::atomic<int32_t> m_play_state{0};
  std::atomic<int32_t> m_play_position{0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<int32_t> m_remaining{-1};
  uint32_t m_ms_count = 0;
  uint32_t m_hidden_count = 0;
  uint32_t m_normal_count = 0;
};
