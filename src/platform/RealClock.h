#pragma once
// The clock of a running application: steady time, and a thread of its own
// (started with the first schedule()) that calls each callback when its
// deadline passes. Callbacks run on that thread and must be short: the
// platform's only hand their work to a queue.

#include "platform/Clock.h"
#include "platform/Timeline.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class RealClock : public Clock {
public:
  RealClock() = default;
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  TimePoint now() const override;
  foundation::Date wall_now() const override;
  TimerId schedule(TimePoint deadline, Callback callback) override;
  void cancel(TimerId id) override;
  bool is_manual() const override { return false; }

private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_cv;
  Timeline m_timeline; // guarded by m_mutex
  bool m_stopping = false; // guarded by m_mutex
  std::thread m_thread;    // started under m_mutex
};

} // namespace platform
