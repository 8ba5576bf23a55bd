#pragma once
// A repeating or one-shot run-loop timer that holds its target weakly, so a
// screen or service owning the timer is not kept alive by it. The platform
// timer holds this object until it is invalidated; the first tick after the
// target has gone invalidates the timer and calls nothing. Releasing the last
// reference to a VmpWeakTimer that is no longer scheduled, or invalidate(),
// stops it. Ticks run on the main run loop (platform/Timer.h); the methods
// are meant for the main thread.

#include "app/Utility/VmpFoundation.h"

#include <memory>
#include <mutex>

class VmpWeakTimerProtocol {
public:
  virtual ~VmpWeakTimerProtocol() = default;
  virtual void fire() = 0;
};

namespace platform::runloop {
class Timer;
}

class VmpWeakTimer : public std::enable_shared_from_this<VmpWeakTimer> {
public:
  static std::shared_ptr<VmpWeakTimer> scheduledTimerWithTimeInterval(double seconds,
                                                                      std::weak_ptr<VmpWeakTimerProtocol> target,
                                                                      pf::Value userInfo, bool repeats);
  ~VmpWeakTimer();
  VmpWeakTimer(const VmpWeakTimer&) = delete;
  VmpWeakTimer& operator=(const VmpWeakTimer&) = delete;

  // Calls the target's fire(), or invalidates when the target is gone.
  void fire();
  void invalidate();
  bool isValid() const;
  std::shared_ptr<VmpWeakTimerProtocol> target() const;
  const pf::Value& userInfo() const { return m_userInfo; }

private:
  VmpWeakTimer(std::weak_ptr<VmpWeakTimerProtocol> target, pf::Value userInfo);

  const pf::Value m_userInfo;
  mutable std::mutex m_mutex;
  std::weak_ptr<VmpWeakTimerProtocol> m_target;         // guarded by m_mutex
  std::shared_ptr<platform::runloop::Timer> m_timer;    // guarded by m_mutex
};
