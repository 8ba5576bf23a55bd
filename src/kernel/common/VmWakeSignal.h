#pragma once
// VM::wake_signal: a thread's pause between passes that the thread's
// producers may cut short. The thread calls wait(ms, stop) where it paused;
// a producer that hands it work (a datagram, a queued operation, a finished
// read) calls notify(). While the signal is off, wait() is sleep_ms(): the
// pause is fixed, as every paced thread of the kernel pauses by default.
// While on, wait() returns as soon as a notify() came after the last wait()
// returned, else after ms of the kernel clock (a manual clock included).
//
// Threads: notify() and set_enabled() from any thread; wait() from the one
// thread the signal paces. A stop flag set without a notify() is seen within
// 100 ms (or the pause, when shorter).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VM {

class wake_signal {
public:
  explicit wake_signal(bool enabled = false) : m_enabled(enabled) {}
  wake_signal(const wake_signal&) = delete;
  wake_signal& operator=(const wake_signal&) = delete;

  void set_enabled(bool on) { m_enabled.store(on); }
  bool enabled() const { return m_enabled.load(); }

  // Ends the waiting (or the next) wait(); cheap while one is already due.
  void notify();
  // Pauses up to ms (see above). Answers true when a notify() ended it.
  bool wait(int64_t ms, const std::atomic<bool>* stop = nullptr);

private:
  std::atomic<bool> m_enabled;
  std::atomic<bool> m_due{false};
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

// The setting `name` (0 or 1, default 0) as a signal's switch.
bool wake_setting(const char* name);

} // namespace VM
