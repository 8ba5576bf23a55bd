#include "platform/Clock.h"

#include "platform/RealClock.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& install_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Clock>& real_clock() {
  // Never destroyed: its thread may still hand work to queues while the
  // process exits.
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *clock;
}

std::shared_ptr<Clock>& installed() {
  static auto* clock = new std::shared_ptr<Clock>();
  return *clock;
}

} // namespace

std::shared_ptr<Clock> Clock::current() {
  std::lock_guard lock(install_mutex());
  if (installed()) return installed();
  return real_clock();
}

void Clock::install(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(install_mutex());
  installed() = std::move(clock);
}

} // namespace platform
