#pragma once
// The outside measurement components the advertising module talks to: the
// analytics start (app key, user id) and the ad-monitoring tracker
// (configuration URL, the application's lifecycle events, view and click
// tracking of a URL; each returns at once). No measurement service is
// reachable here: this default keeps the configuration URL and writes every
// call to the platform log ("admonitor: view <url>", "admonitor: click
// <url>", ...), sending nothing; an application or a test installs its own
// with setShared(). Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VmpAdMonitorSdk {
public:
  enum class AppEvent { kBackground, kForeground, kTerminate };

  virtual ~VmpAdMonitorSdk() = default;

  static std::shared_ptr<VmpAdMonitorSdk> shared();
  // Replaces the shared instance (nullptr: back to a fresh default one).
  static void setShared(std::shared_ptr<VmpAdMonitorSdk> sdk);

  virtual void startAnalytics(const std::string& appKey, const std::string& userId);
  virtual void setConfigURL(const std::string& url);
  virtual void appEvent(AppEvent event);
  virtual void viewTrack(const std::string& url);
  virtual void clickTrack(const std::string& url);

  std::optional<std::string> configURL() const;

protected:
  mutable std::mutex m_mutex;
  std::optional<std::string> m_configURL; // guarded by m_mutex
};
