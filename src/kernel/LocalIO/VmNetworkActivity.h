#pragma once
// The kernel's network activity stopwatch: one process-wide stopwatch on the
// kernel clock, started at first use and restarted whenever the kernel's TCP
// peer handler receives data or its UDP handler sends a datagram on the shared
// port. The web server listener reads it to decide the pool's slow mode.
//
// Provisional home: the transport layer owns this stopwatch once it exists;
// until then the listener keeps it here. Safe from any thread.

#include <atomic>
#include <cstdint>

#include "kernel/common/VmClock.h"

namespace VM {

class activity_stopwatch {
public:
  activity_stopwatch() : m_start(now_ms()) {}
  void restart() { m_start.store(now_ms()); }
  // Seconds since the start or the last restart.
  double elapsed() const { return static_cast<double>(now_ms() - m_start.load()) / 1000.0; }

private:
  std::atomic<int64_t> m_start;
};

activity_stopwatch& network_activity_timer();

} // namespace VM
