/*
 * Turns byte counts and clock readings into smoothed, last-window and average rates. Counting and
 * querying share one path: the two window-based queries call add_bytes with zero bytes, so an
 * expired window closes before its rate is read. The average works from the running total and
 * start time alone and changes nothing.
 */
#include "kernel/CVmRateMeter.h"

#include <algorithm>

#include "foundation/VmClock.h"

namespace {

int32_t clock32() { return static_cast<int32_t>(now_ms()); }

// Milliseconds from `from` to `to` in 32-bit wrapping arithmetic; a clock that
// seems to run backwards counts as no time.
uint64_t since(int32_t from, int32_t to) {
  // Subtracting as unsigned lets the clock wrap without signed overflow: from 2147483647 to
  // -2147483648 is 1 ms.
  const auto d = static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
  return d > 0 ? static_cast<uint64_t>(d) : 0;
}

} // namespace

CVmRateMeter::CVmRateMeter() : m_start_time(clock32()) {}

int32_t CVmRateMeter::add_bytes(uint64_t n, int32_t type) {
  const int32_t now = clock32();
  // Until bytes arrive, every call restarts both times, so idle time beforehand does not dilute
  // the rates.
  if (m_total_bytes == 0) {
    m_start_time = now;
    m_window_start = now;
  }
  const uint64_t elapsed = since(m_window_start, now);
  m_total_bytes += n;
  m_window_bytes += n;
  // The totals match only before a window holding bytes has closed; until then the rate is
  // provisional.
  if (m_total_bytes == m_window_bytes && elapsed > 0) {
    m_smoothed_rate = (m_total_bytes / elapsed) * 1000;
  }
  if (type == 1) m_type1_total += n;
  if (type == 2) m_type2_total += n;
  if (elapsed >= m_window_length) {
    // 3000 bytes closed after 2500 ms: provisional 1000 decays to 800, the window gives 3000 / 2 =
    // 1500, and a fifth of that makes 1100.
    m_smoothed_rate = m_smoothed_rate * 4 / 5;
    const uint64_t seconds = elapsed / 1000;
    m_window_rate = seconds > 0 ? m_window_bytes / seconds : m_window_bytes;
    m_window_bytes = 0;
    m_window_start = now;
    m_smoothed_rate += m_window_rate / 5;
    m_highest_rate = std::max(m_highest_rate, m_smoothed_rate);
    m_peak_rate = std::max(m_peak_rate, m_smoothed_rate);
  }
  return 0;
}

uint64_t CVmRateMeter::current_rate() {
  add_bytes(0, 0);
  return m_smoothed_rate;
}

uint64_t CVmRateMeter::window_rate() {
  add_bytes(0, 0);
  return m_window_rate;
}

uint64_t CVmRateMeter::average_rate() const {
  const uint64_t elapsed = since(m_start_time, clock32());
  if (elapsed < m_window_length || elapsed == 0) return 0;
  return (m_total_bytes / elapsed) * 1000;
}

uint64_t CVmRateMeter::take_total(int32_t type) {
  uint64_t value = m_total_bytes;
  if (type == 1) {
    value = m_type1_total;
    m_type1_total = 0;
  } else if (type == 2) {
    value = m_type2_total;
    m_type2_total = 0;
  }
  return value;
}

void CVmRateMeter::reset_rate(uint64_t v) {
  m_window_rate = v;
  m_smoothed_rate = v;
  m_window_bytes = 0;
}
