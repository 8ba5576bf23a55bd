#pragma once
// The kernel's two activity stopwatches, process-wide, on the kernel clock,
// started at first use. Safe from any thread.
// - network_activity_timer: restarted when a TCP peer connection receives
//   data and when the reactor-driven handler sends a datagram on the shared
//   UDP port; the web server listener reads it to decide the pool's slow
//   mode.
// - socket_activity_timer: restarted by every read and every successful send
//   of the shared UDP port's reactor-driven handler and of the TCP peer
//   connections; the socket reactor reads it for its own pause after 5 s
//   without traffic.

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
activity_stopwatch& socket_activity_timer();

} // namespace VM
