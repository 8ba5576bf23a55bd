#pragma once
// Token buckets that pace transfers; tokens are bytes. Refill is lazy: a
// bucket catches up from the kernel clock inside consume() (or an explicit
// refill()), nothing runs on a timer. A new bucket starts empty at a rate of
// 104857600 per period, i.e. effectively unlimited until set_rate().
//
// No lock of its own: each bucket is used by the thread of its owner, and an
// owner sharing one between threads guards it.

#include <cstdint>

namespace VM {

class flux_bucket {
public:
  static constexpr uint64_t kInitialCapacity = 104857600;
  static constexpr uint64_t kMinCapacity = 28672;

  flux_bucket();
  virtual ~flux_bucket() = default;

  // Sets `rate` bytes per second; how that maps to tokens per period is the
  // derived bucket's.
  virtual void set_rate(uint64_t rate) = 0;
  // Tokens added per period.
  virtual uint64_t get_rate() const = 0;
  // Adds the tokens earned since the last refill, up to the capacity.
  void refill();
  // The same at a kernel clock reading `now` the caller took: a pass that
  // spends tokens for many datagrams reads the clock once (each reading
  // costs a system call where the clock is virtualised).
  virtual void refill_at(int64_t now) = 0;

  // capacity := max(n, 28672).
  void set_capacity(uint64_t n);
  // Refills, then takes n tokens only when strictly more than n are present:
  // returns n, or 0 when it took nothing.
  uint64_t consume(uint64_t n);
  // consume() without the refill: for a caller that refilled at the start
  // of its pass.
  uint64_t take(uint64_t n);
  // Gives n tokens back, never above the capacity.
  void refund(uint64_t n);

  uint64_t capacity() const { return m_capacity; }
  uint64_t tokens() const { return m_tokens; }

protected:
  uint64_t m_capacity = kInitialCapacity;
  uint64_t m_tokens = 0;
  int64_t m_last_refill; // kernel clock at construction or the last refill
};

} // namespace VM

// The standard bucket: `rate` tokens per 1000 ms, capacity one second's worth.
class CVPTokenBucket : public VM::flux_bucket {
public:
  static constexpr uint64_t kInitialRate = 104857600;

  CVPTokenBucket() : CVPTokenBucket(1000) {}

  // rate := (r / 1000) * period, rounded down to whole thousands first;
  // capacity := max(rate, 28672). The token count stays (cut at the next
  // refill or refund).
  void set_rate(uint64_t rate) override;
  uint64_t get_rate() const override { return m_rate; }
  void refill_at(int64_t now) override;
  uint64_t period() const { return m_period; }

protected:
  explicit CVPTokenBucket(uint64_t period_ms) : m_period(period_ms) {}

  uint64_t m_rate = kInitialRate;
  uint64_t m_period;
};

// The short-period bucket of the reliable-UDP connection set: 100 ms periods.
class CVPMiniTokenBucket : public CVPTokenBucket {
public:
  CVPMiniTokenBucket() : CVPTokenBucket(100) {}
};
