#include "kernel/CVPTokenBucket.h"

#include <algorithm>

#include "foundation/VmClock.h"

namespace VM {

flux_bucket::flux_bucket() : m_last_refill(now_ms()) {}

void flux_bucket::set_capacity(uint64_t n) { m_capacity = std::max(n, kMinCapacity); }

void flux_bucket::refill() { refill_at(now_ms()); }

uint64_t flux_bucket::consume(uint64_t n) {
  refill();
  return take(n);
}

uint64_t flux_bucket::take(uint64_t n) {
  if (n >= m_tokens) return 0;
  m_tokens -= n;
  return n;
}

void flux_bucket::refund(uint64_t n) {
  // Written so that a huge n cannot wrap the sum.
  m_tokens = (n >= m_capacity || m_tokens >= m_capacity - n) ? m_capacity : m_tokens + n;
}

} // namespace VM

void CVPTokenBucket::set_rate(uint64_t rate) {
  m_rate = (rate / 1000) * m_period;
  set_capacity(m_rate);
}

void CVPTokenBucket::refill_at(int64_t now) {
  // A clock that went backwards earns nothing rather than a wrapped fortune.
  const uint64_t elapsed = now > m_last_refill ? static_cast<uint64_t>(now - m_last_refill) : 0;
  m_last_refill = now;
  if (m_period == 0) return;
  // 128-bit product: long idle stretches at high rates must saturate at the
  // capacity, not overflow into a small token count.
  const unsigned __int128 earned = static_cast<unsigned __int128>(elapsed) * m_rate / m_period;
  const unsigned __int128 total = earned + m_tokens;
  m_tokens = total >= m_capacity ? m_capacity : static_cast<uint64_t>(total);
}
