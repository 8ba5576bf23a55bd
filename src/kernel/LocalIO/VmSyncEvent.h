#pragma once
// A manual-reset event whose waits run on the kernel clock, so a test can run
// a 5-second wait with a manual clock. Any thread may set, reset or wait.

#include <atomic>
#include <cstdint>

namespace message {

class sync_event {
public:
  void set() { m_set.store(true); }
  void reset() { m_set.store(false); }
  bool is_set() const { return m_set.load(); }
  // True once the event is set, false when timeout_ms of kernel time passed
  // first. Checks every 10 ms of kernel time.
  bool wait_for(int64_t timeout_ms) const;

private:
  std::atomic<bool> m_set{false};
};

} // namespace message
