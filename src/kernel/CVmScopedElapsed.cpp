/*
 * Takes the closing clock reading of a timed section once and logs it only when the threshold was
 * exceeded and that message is enabled.
 */
#include "kernel/CVmScopedElapsed.h"

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kSlowSectionLogId = 601;
}

CVmScopedElapsed::CVmScopedElapsed(uint32_t probe_id, int32_t threshold_ms)
    : m_start(static_cast<int32_t>(now_ms())), m_threshold_ms(threshold_ms), m_probe_id(probe_id) {}

int32_t CVmScopedElapsed::finish() {
  if (m_finished) return elapsed();
  // Must be set before over_threshold, which answers false for an unfinished probe.
  m_finished = true;
  m_end = static_cast<int32_t>(now_ms());
  if (over_threshold() && log_enabled(kSlowSectionLogId)) {
    log_write(kSlowSectionLogId,
              VM::format("%1%|%2%|%3%|%4%", m_probe_id, elapsed(), m_start, m_end));
  }
  return elapsed();
}
