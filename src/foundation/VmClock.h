#pragma once
// The kernel's clock. Every kernel time read (timestamps, timeouts, rate
// windows, thread pauses) goes through now_ms()/now_ms_absolute()/sleep_ms(),
// which ask the installed IClock. Tests install a ManualClock and move time
// themselves, so timers of seconds or minutes run without sleeping.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace VM {

class IClock {
public:
  virtual ~IClock() = default;
  // Milliseconds since the clock base (program load for the system clock).
  virtual int64_t monotonic_ms() = 0;
  // Milliseconds since the Unix epoch.
  virtual int64_t wall_ms() = 0;
  // Blocks the caller for `ms` of this clock's time, returning early once
  // *stop becomes true (stop may be null).
  virtual void sleep_for(int64_t ms, const std::atomic<bool>* stop) = 0;
  // Milliseconds of processor time the process has used. A clock of its own
  // (tests) answers its monotonic time, so that advancing it moves both.
  virtual int64_t process_cpu_ms() { return monotonic_ms(); }
};

// The real clock: steady clock for monotonic time, system clock for wall time.
IClock& system_clock();

// A clock that moves only when told. Two ways to use it:
//  - kAutoAdvance: sleep_for() moves time forward by the slept amount and
//    returns at once; for single-threaded tests of loops ("run 3 passes").
//  - kBlocking: sleep_for() waits until a test calls advance() past the
//    deadline (or *stop is set); for tests that run real threads.
class ManualClock : public IClock {
public:
  enum class Mode { kAutoAdvance, kBlocking };

  explicit ManualClock(Mode mode = Mode::kBlocking, int64_t start_ms = 1000,
                       int64_t wall_start_ms = 1700000000000LL);

  int64_t monotonic_ms() override;
  int64_t wall_ms() override;
  void sleep_for(int64_t ms, const std::atomic<bool>* stop) override;

  // Moves time forward, wakes every sleeper whose deadline has passed and, in
  // kBlocking mode, waits (real time, bounded) until each of them has left
  // sleep_for(), so that their next sleep_for() is what wait_for_sleepers sees.
  void advance(int64_t ms);
  // Number of threads currently blocked in sleep_for().
  int sleepers() const;
  // Waits (in real time, at most timeout_real_ms) until at least n threads are
  // blocked in sleep_for(); true when they are. Lets a test know that the
  // threads it drives have finished the work of the last advance(). The
  // default bound only catches a hang: on a loaded machine a thread can take
  // seconds to get back to its sleep.
  bool wait_for_sleepers(int n, int64_t timeout_real_ms = 60000) const;

private:
  const Mode m_mode;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  int64_t m_now;         // guarded by m_mutex
  int64_t m_wall_offset; // constant after construction
  int m_sleepers = 0;    // guarded by m_mutex
  std::multiset<int64_t> m_deadlines; // guarded by m_mutex
};

// Installs `clock` as the kernel clock (nullptr restores the system clock).
// The caller keeps ownership and keeps it alive while installed.
void set_clock(IClock* clock);
IClock& current_clock();

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
  explicit ScopedClock(IClock& clock) : m_previous(&current_clock()) { set_clock(&clock); }
  ~ScopedClock() { set_clock(m_previous); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

private:
  IClock* m_previous;
};

} // namespace VM

// Milliseconds since the clock base: the kernel clock. Callers that keep it in
// signed 32-bit fields compute differences in that width.
int64_t now_ms();
// Milliseconds since the epoch.
int64_t now_ms_absolute();
// Milliseconds of processor time used by the process, on the kernel clock.
int64_t process_cpu_ms();
// Sleeps ms. When ms is above 100 and a stop flag is given, sleeps in 100 ms
// steps and returns within 100 ms of the flag being set.
void sleep_ms(int64_t ms, const std::atomic<bool>* stop = nullptr);
