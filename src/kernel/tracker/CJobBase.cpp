/*
 * Times a job's attempts from a start stamp; Run implementations poll IntervalElapsed and call
 * Retry, which restamps the start and lengthens the wait.
 */
#include "kernel/tracker/CJobBase.h"

#include <algorithm>

#include "foundation/VmClock.h"

namespace {
constexpr uint64_t kMaxIntervalMs = 300000;
}

uint32_t CJobBase::clock32() { return static_cast<uint32_t>(now_ms()); }

CJobBase::CJobBase() : m_start(clock32()), m_interval(0) { m_interval = NextInterval(); }

bool CJobBase::IntervalElapsed() const {
  // A start of 0xFFFFFF00 and a present time of 0x100 give 0x200, which is 512 ms.
  const uint32_t elapsed = clock32() - m_start;
  return elapsed > m_interval;
}

uint64_t CJobBase::NextInterval() const {
  if (m_retry >= 17) return kMaxIntervalMs; // (18^2 + 2) s is already past the cap
  const uint64_t n = m_retry + 1;
  return std::min<uint64_t>((n * n + 2) * 1000, kMaxIntervalMs);
}

void CJobBase::CountRetry() {
  ++m_retry;
  // The count is raised first, so the first retry gets (2^2 + 2) = 6 s.
  m_interval = NextInterval();
}

void CJobBase::Retry() {
  m_start = clock32();
  CountRetry();
  m_oper = OPERATION::OPER_CONNECT;
}
