/*
 * Holds the process-wide tracker instance and a default tracker that only logs its calls. Two
 * locks are in play: g_mutex guards which instance is shared, and m_mutex guards the configuration
 * URL inside one instance.
 */
#include "app/CommonService/Advt/VmpAdMonitorSdk.h"

#include "platform/PlatformLog.h"

namespace {
std::mutex g_mutex;
std::shared_ptr<VmpAdMonitorSdk> g_ad_monitor_sdk_shared; // guarded by g_mutex
} // namespace

std::shared_ptr<VmpAdMonitorSdk> VmpAdMonitorSdk::shared() {
  std::lock_guard lock(g_mutex);
  // Created on first use, and again on the first call after setShared(nullptr).
  if (!g_ad_monitor_sdk_shared) g_ad_monitor_sdk_shared = std::make_shared<VmpAdMonitorSdk>();
  return g_ad_monitor_sdk_shared;
}

void VmpAdMonitorSdk::setShared(std::shared_ptr<VmpAdMonitorSdk> sdk) {
  std::lock_guard lock(g_mutex);
  // The replaced instance may be destroyed here with g_mutex still held, so its destructor must
  // not call shared() or setShared().
  g_ad_monitor_sdk_shared = std::move(sdk);
}

void VmpAdMonitorSdk::startAnalytics(const std::string& appKey, const std::string& userId) {
  platform::PlatformLog::diagnostic("admonitor: analytics " + appKey + " user " + userId);
}

void VmpAdMonitorSdk::setConfigURL(const std::string& url) {
  {
    // The inner scope releases the lock before the log call.
    std::lock_guard lock(m_mutex);
    m_configURL = url;
  }
  platform::PlatformLog::diagnostic("admonitor: configuration " + url);
}

std::optional<std::string> VmpAdMonitorSdk::configURL() const {
  std::lock_guard lock(m_mutex);
  return m_configURL;
}

void VmpAdMonitorSdk::appEvent(AppEvent event) {
  platform::PlatformLog::diagnostic(std::string("admonitor: application ") +
                                    (event == AppEvent::kBackground   ? "background"
                                     : event == AppEvent::kForeground ? "foreground"
                                                                      : "terminate"));
}
void VmpAdMonitorSdk::viewTrack(const std::string& url) {
  platform::PlatformLog::diagnostic("admonitor: view " + url);
}
void VmpAdMonitorSdk::clickTrack(const std::string& url) {
  platform::PlatformLog::diagnostic("admonitor: click " + url);
}
