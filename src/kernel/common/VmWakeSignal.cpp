#include "kernel/common/VmWakeSignal.h"

#include <algorithm>
#include <chrono>

#include "kernel/common/VmClock.h"
#include "kernel/common/VmSettings.h"

namespace VM {

void wake_signal::notify() {
  if (m_due.exchange(true)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cv.notify_one();
}

bool wake_signal::wait(int64_t ms, const std::atomic<bool>* stop) {
  if (!m_enabled.load()) {
    sleep_ms(ms, stop);
    return false;
  }
  if (m_due.exchange(false)) return true;
  // A stop whose notify() an earlier wait took: the test clock's sleep below
  // watches only the signal.
  if (stop != nullptr && stop->load()) return false;
  IClock& clock = current_clock();
  if (&clock != &system_clock()) {
    // A test clock: its sleep ends when the test moves time past the pause
    // or when the flag it watches turns true, here the signal's own.
    clock.sleep_for(ms, &m_due);
    return m_due.exchange(false);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_due.load() && (stop == nullptr || !stop->load())) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    m_cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
  }
  return m_due.exchange(false);
}

bool wake_setting(const char* name) { return setting_int(name, 0) == 1; }

} // namespace VM
