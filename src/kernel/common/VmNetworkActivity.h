#pragma once
// The kernel's network activity stopwatch: one process-wide stopwatch on the
// kernel clock, started at first use and restarted by the transport's
// socket handlers: every read and every successful send of the shared UDP
// port and of the TCP peer connections. The web server listener reads it
// to decide the pool's slow mode; the socket reactor, for its own pause
// after 5 s without traffic. Safe from any thread.

#include <atomic>
#include <cstdint>

#include "foundation/VmClock.h"

namespace VM {

class activity_stopwatch {
public:
  activity_stopwatch() : m_start(now_ms()) {}
  void restart() { m_start.store(now_ms()); }
  // Seconds since the start or the last restart.
  double elapsed() const { return static_cast<double>(elapsed_ms()) / 1000.0; }
  int64_t elapsed_ms() const { return now_ms() - m_start.load(); }

private:
  std::atomic<int64_t> m_start;
};

activity_stopwatch& network_activity_timer();

} // namespace VM
