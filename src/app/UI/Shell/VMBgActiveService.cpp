/*
 * Turns background and foreground notifications into calls on one shared object that plays a track
 * and repeatedly decides whether to go on. Entering the background starts the track, stamps the
 * time and starts the timer; a tick either returns, leaving both running, or ends through
 * appWillInactive. m_backServerOpen records that the track was started and keeps a later stop or
 * interruption from ending the period twice.
 */
#include "app/UI/Shell/VMBgActiveService.h"

#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"

#include <mutex>

namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

std::mutex g_bg_active_service_mutex;
std::shared_ptr<VMBgActiveService> g_instance; // guarded by g_bg_active_service_mutex

double bgActiveServiceNowSeconds() {
  return platform::Clock::current()->wall_now().seconds_since_1970;
}

} // namespace

std::shared_ptr<VMBgActiveService> VMBgActiveService::sharedInstance() {
  std::lock_guard lock(g_bg_active_service_mutex);
  if (!g_instance) {
    g_instance = std::shared_ptr<VMBgActiveService>(new VMBgActiveService());
    // The delegate and observe() both need weak pointers to the object, which exist only once a
    // shared_ptr owns it, so neither can move into the constructor.
    g_instance->m_soundBoard.setDelegate(std::weak_ptr<MCSoundBoardDelegate>(g_instance));
    g_instance->observe();
  }
  return g_instance;
}

void VMBgActiveService::releaseInstance() {
  std::shared_ptr<VMBgActiveService> gone;
  {
    std::lock_guard lock(g_bg_active_service_mutex);
    gone = std::move(g_instance);
  }
  // Runs after the lock is released, so the mutex guards nothing but the pointer.
  if (gone) gone->stopBgActiveCheckTimer();
}

void VMBgActiveServiceStart() { VMBgActiveService::sharedInstance(); }

void VMBgActiveService::observe() {
  std::weak_ptr<VMBgActiveService> weak = weak_from_this();
  auto& center = pf::NotificationCenter::default_center();
  m_didEnterBackground = center.observe(pf::Application::kDidEnterBackgroundNotification, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->onAppDidEnterBackground();
  });
  m_willEnterForeground = center.observe(pf::Application::kWillEnterForegroundNotification, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->onAppWillEnterForeground();
  });
}

bool VMBgActiveService::auditIsOpened() const {
  if (m_sources.auditIsOpened) return m_sources.auditIsOpened();
  return VmpAppAuditService::sharedInstance()->auditIsOpened();
}

float VMBgActiveService::getBatteryLevel() const {
  if (m_sources.batteryLevel) return m_sources.batteryLevel();
  return pf::Device::current().battery_level();
}

void VMBgActiveService::onAppDidEnterBackground() {
  if (auditIsOpened()) {
    appWillInactive();
    return;
  }
  if (!m_backServerOpen) startBgServer();
  // Stamped on each entry outside review mode, so every background period gets its own full
  // allowance.
  m_bgEnterTime = bgActiveServiceNowSeconds();
  startBgActiveCheckTimer();
}

void VMBgActiveService::onAppWillEnterForeground() {
  if (m_backServerOpen) stopBgServer();
  stopBgActiveCheckTimer();
}

void VMBgActiveService::onBgActiveCheckTimer() {
  if (auditIsOpened()) {
    appWillInactive();
    return;
  }
  // With 60 s ticks, the 19th sees 1140 s and returns; the 20th sees 1200 s, which is not less
  // than the limit, and goes on to the checks.
  if (bgActiveServiceNowSeconds() - m_bgEnterTime < kAlwaysKeep) return;
  const pf::Value allowed = VmpAppStores::defaults().object(kDownloadInBackSwitch);
  if (!allowed.is_nil() && !allowed.to_bool()) {
    appWillInactive();
    return;
  }
  const float battery = getBatteryLevel();
  if (battery >= kMinBattery || battery == -1.0f) {
    const bool downloading = m_sources.downloadEnterBackground
                                 ? m_sources.downloadEnterBackground()
                                 : VmpDownloadTaskManager::sharedInstance()->downloadEnterBackground();
    if (downloading) return;
  }
  appWillInactive();
}

void VMBgActiveService::startBgActiveCheckTimer() {
  // A second start replaces the running timer instead of leaving two ticking.
  stopBgActiveCheckTimer();
  std::weak_ptr<VMBgActiveService> weak = weak_from_this();
  m_bgActiveCheckTimer = prl::Timer::scheduled_seconds(kCheckInterval, prl::Repeat::kRepeating, [weak](prl::Timer&) {
    if (auto self = weak.lock()) self->onBgActiveCheckTimer();
  });
}

void VMBgActiveService::stopBgActiveCheckTimer() {
  if (m_bgActiveCheckTimer) m_bgActiveCheckTimer->invalidate();
  m_bgActiveCheckTimer.reset();
}

void VMBgActiveService::startBgServer() {
  // Set whether or not a track can be played, so the timer checks still govern the period.
  m_backServerOpen = true;
  m_soundBoard.play();
}

void VMBgActiveService::stopBgServer() {
  // Cleared before the stop, so a soundBoardMusicStoped call arriving meanwhile finds the service
  // closed and posts nothing.
  m_backServerOpen = false;
  m_soundBoard.stop();
}

void VMBgActiveService::appWillInactive() {
  // Posted even when neither track nor timer was started, as on entering the background in review
  // mode.
  pf::NotificationCenter::default_center().post(kAppWillInactiveNotification);
  stopBgActiveCheckTimer();
  if (m_backServerOpen) stopBgServer();
}

void VMBgActiveService::soundBoardMusicStoped() {
  if (m_backServerOpen) appWillInactive();
}
