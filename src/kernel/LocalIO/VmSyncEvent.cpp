#include "kernel/LocalIO/VmSyncEvent.h"

#include "foundation/VmClock.h"

namespace message {

bool sync_event::wait_for(int64_t timeout_ms) const {
  constexpr int64_t kStepMs = 10;
  const int64_t deadline = now_ms() + timeout_ms;
  while (!m_set.load()) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) return m_set.load();
    // The clock's sleep ends early once the event is set.
    VM::current_clock().sleep_for(left < kStepMs ? left : kStepMs, &m_set);
  }
  return true;
}

} // namespace message
