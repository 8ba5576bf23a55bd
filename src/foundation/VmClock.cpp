#include "foundation/VmClock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace VM {
namespace {

class SystemClock final : public IClock {
public:
  SystemClock() : m_base(std::chrono::steady_clock::now()) {}

  int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_base)
        .count();
  }

  int64_t wall_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  int64_t process_cpu_ms() override {
    timespec spent{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent) != 0) return 0;
    return static_cast<int64_t>(spent.tv_sec) * 1000 + spent.tv_nsec / 1000000;
  }

  void sleep_for(int64_t ms, const std::atomic<bool>* stop) override {
    if (ms <= 100 || stop == nullptr) {
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    const int64_t deadline = wall_ms() + ms;
    while (!stop->load() && wall_ms() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

private:
  const std::chrono::steady_clock::time_point m_base;
};

// The base is taken during static initialisation, before any kernel code runs.
// The clock is never destroyed: threads that outlive main (the detached I/O
// service thread finishing a completion) may still read the time while the
// process exits.
union NeverDestroyed {
  SystemClock clock;
  NeverDestroyed() : clock() {}
  ~NeverDestroyed() {}
};
NeverDestroyed g_system;
std::atomic<IClock*> g_clock{&g_system.clock};

} // namespace

IClock& system_clock() { return g_system.clock; }

void set_clock(IClock* clock) { g_clock.store(clock != nullptr ? clock : &g_system.clock); }

IClock& current_clock() { return *g_clock.load(); }

ManualClock::ManualClock(Mode mode, int64_t start_ms, int64_t wall_start_ms)
    : m_mode(mode), m_now(start_ms), m_wall_offset(wall_start_ms - start_ms) {}

int64_t ManualClock::monotonic_ms() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_now;
}

int64_t ManualClock::wall_ms() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_now + m_wall_offset;
}

void ManualClock::sleep_for(int64_t ms, const std::atomic<bool>* stop) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_mode == Mode::kAutoAdvance) {
    if (ms > 0) m_now += ms;
    return;
  }
  const int64_t deadline = m_now + (ms > 0 ? ms : 0);
  ++m_sleepers;
  auto it = m_deadlines.insert(deadline);
  m_cv.notify_all();
  if (stop == nullptr) {
    // Only advance() ends this sleep, and it notifies.
    m_cv.wait(lock, [&] { return m_now >= deadline; });
  } else {
    // The stop flag is set by other threads without telling the clock, so the
    // wait looks at it every 10 real milliseconds (a wake-up every
    // millisecond for each sleeping thread cost the in-process kernel tests
    // most of their processor time).
    while (m_now < deadline && !stop->load()) {
      m_cv.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  m_deadlines.erase(it);
  --m_sleepers;
  m_cv.notify_all();
}

void ManualClock::advance(int64_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (ms > 0) m_now += ms;
  m_cv.notify_all();
  // Bounded only against a hang: a woken thread that has not left its sleep
  // when advance() returns would run its pass after the test looks.
  m_cv.wait_for(lock, std::chrono::seconds(60),
                [&] { return m_deadlines.empty() || *m_deadlines.begin() > m_now; });
}

int ManualClock::sleepers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sleepers;
}

bool ManualClock::wait_for_sleepers(int n, int64_t timeout_real_ms) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_real_ms),
                       [&] { return m_sleepers >= n; });
}

} // namespace VM

int64_t now_ms() { return VM::current_clock().monotonic_ms(); }

int64_t now_ms_absolute() { return VM::current_clock().wall_ms(); }

int64_t process_cpu_ms() { return VM::current_clock().process_cpu_ms(); }

void sleep_ms(int64_t ms, const std::atomic<bool>* stop) { VM::current_clock().sleep_for(ms, stop); }
