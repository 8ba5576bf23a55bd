#pragma once
// Byte-rate meter of one flow: a one-second window with exponential smoothing
// (each closed window moves the rate a fifth of the way), the highest rates
// seen and two resettable byte totals. A window closes only when bytes are
// counted or a rate is queried; an idle stretch closes as one long window.
//
// Times are kernel milliseconds kept as signed 32-bit values, differences
// taken in that width. No lock: the owner updates and queries its meter from
// one thread, or guards it.

#include <cstdint>

class CVmRateMeter {
public:
  static constexpr uint64_t kWindowMs = 1000;

  CVmRateMeter();

  // Counts n bytes; type 1 and type 2 also go to their totals. Returns 0.
  int32_t add_bytes(uint64_t n, int32_t type);
  // The smoothed rate, after closing a window that has ended.
  uint64_t current_rate();
  // The rate of the last closed window, after the same update.
  uint64_t window_rate();
  // Highest smoothed rate since construction / since the last reset_peak.
  uint64_t max_rate() const { return m_highest_rate; }
  uint64_t peak_rate() const { return m_peak_rate; }
  void reset_peak() { m_peak_rate = 0; }
  // Bytes per second since the first bytes; 0 before one window has passed.
  uint64_t average_rate() const;
  // Type 1 or 2: that total, which is then cleared. Other types: all bytes
  // counted (not cleared).
  uint64_t take_total(int32_t type);
  uint64_t total_bytes() const { return m_total_bytes; }
  // Sets window and smoothed rate to v and empties the current window.
  void reset_rate(uint64_t v);

private:
  uint64_t m_total_bytes = 0;
  uint64_t m_type1_total = 0;
  uint64_t m_type2_total = 0;
  uint64_t m_window_length = kWindowMs;
  uint64_t m_window_rate = 0;
  uint64_t m_smoothed_rate = 0;
  int32_t m_window_start = 0;
  uint64_t m_window_bytes = 0;
  int32_t m_start_time;
  uint64_t m_highest_rate = 0;
  uint64_t m_peak_rate = 0;
};
