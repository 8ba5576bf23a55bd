#include "app/Utility/VmpWeakTimer.h"

#include "platform/Timer.h"

using platform::runloop::Repeat;
using platform::runloop::Timer;

VmpWeakTimer::VmpWeakTimer(std::weak_ptr<VmpWeakTimerProtocol> target, pf::Value userInfo)
    : m_userInfo(std::move(userInfo)), m_target(std::move(target)) {}

VmpWeakTimer::~VmpWeakTimer() { invalidate(); }

std::shared_ptr<VmpWeakTimer> VmpWeakTimer::scheduledTimerWithTimeInterval(double seconds,
                                                                           std::weak_ptr<VmpWeakTimerProtocol> target,
                                                                           pf::Value userInfo, bool repeats) {
  std::shared_ptr<VmpWeakTimer> self(new VmpWeakTimer(std::move(target), std::move(userInfo)));
  // The platform timer holds this object (as the platform's timer holds its
  // target) until it is invalidated; invalidation drops the handler and with
  // it that reference.
  auto timer = Timer::scheduled_seconds(seconds, repeats ? Repeat::kRepeating : Repeat::kOnce,
                                        [self](Timer&) { self->fire(); });
  std::lock_guard lock(self->m_mutex);
  self->m_timer = std::move(timer);
  return self;
}

void VmpWeakTimer::fire() {
  std::shared_ptr<VmpWeakTimerProtocol> target = this->target();
  if (!target) {
    invalidate();
    return;
  }
  target->fire();
}

void VmpWeakTimer::invalidate() {
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(m_mutex);
    timer = std::move(m_timer);
    m_target.reset();
  }
  if (timer) timer->invalidate(); // outside the lock: it drops the handler that may hold us
}

bool VmpWeakTimer::isValid() const {
  std::lock_guard lock(m_mutex);
  return m_timer && m_timer->is_valid();
}

std::shared_ptr<VmpWeakTimerProtocol> VmpWeakTimer::target() const {
  std::lock_guard lock(m_mutex);
  return m_target.lock();
}
