#pragma once
// Pumps the main run loop until a condition holds, bounded by real time. The
// player's worker changes state off the main thread, so a watchdog thread
// wakes the loop (without any work) every few milliseconds to re-check, and
// stops it once the bound has passed. No timer depends on this: time in the
// tests moves on the manual platform clock.

#include "platform/RunLoop.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace media_test {

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  auto& loop = platform::runloop::RunLoop::main();
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex);
    while (!finished) {
      if (std::chrono::steady_clock::now() >= deadline) {
        loop.stop();
        return;
      }
      cv.wait_for(lock, std::chrono::milliseconds(5));
      loop.wake();
    }
  });
  const bool ok = loop.run_until(done);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  loop.run_until_idle();
  return ok && done();
}

} // namespace media_test
