#pragma once
// One queued piece of statistics work (a record datagram, a report line, the
// collector lookup) that a CReactor steps until it finishes. Steps run only
// on the owning reactor's thread; the job needs no lock.
//
// Retry rule: a job has `interval` ms from its start stamp; when that has
// passed, Retry() counts a retry, grows the interval by the back-off rule and
// restarts the job at OPER_CONNECT. A job whose retries exceed its maximum is
// finished by its own Run().

#include <cstdint>

enum class OPERATION : int32_t { OPER_CONNECT = 0, OPER_SEND = 1, OPER_RECV = 2, OPER_WAIT = 3 };

class CJobBase {
public:
  // The all-ones maximum retry count: retried without end.
  static constexpr uint64_t kUnlimited = ~uint64_t{0};

  CJobBase();
  virtual ~CJobBase() = default;
  CJobBase(const CJobBase&) = delete;
  CJobBase& operator=(const CJobBase&) = delete;

  // One step. 0 keeps the job; any other value finishes it (the reactor deletes it).
  virtual int Run() = 0;

  void SetMaxRetryCount(uint64_t count) { m_max_retry = count; }
  OPERATION CurrentOper() const { return m_oper; }
  void SetNextOper(OPERATION oper) { m_oper = oper; }
  void SetInterval(uint64_t ms) { m_interval = ms; }
  uint64_t RetryCount() const { return m_retry; }

  bool RetryExhausted() const { return m_retry > m_max_retry; }
  // Elapsed time is the 32-bit unsigned difference, so a wrap of the 32-bit
  // clock between start and now still yields the true small difference.
  bool IntervalElapsed() const;
  void CountRetry();
  void Retry();
  // ((retry + 1)^2 + 2) s, at most 300 s.
  uint64_t NextInterval() const;

  // The 32-bit millisecond stamp the job's interval is measured from (tests).
  static uint32_t clock32();

private:
  OPERATION m_oper = OPERATION::OPER_CONNECT;
  uint32_t m_start;
  uint64_t m_max_retry = 0;
  uint64_t m_retry = 0;
  uint64_t m_interval;
};
