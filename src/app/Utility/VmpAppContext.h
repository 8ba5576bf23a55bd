#pragma once
// The application state (0 active, 1 inactive, 2 background) and network
// status (1 Wi-Fi, 2 cellular, 3 none) of the running application, combined
// with the user's two download switches. The download-task manager, the
// play task and the player's ad controller each make their own context,
// become its delegate and ask it before downloading or playing.
//
// Each context observes, on the application's notification center, the
// platform's did-enter-background and will-enter-foreground notifications,
// "NetworkStatusChangedNotification" (user info "CurrentNetworkStatus"),
// "WWANSwitchOpenNotification" (object: a boolean) and
// "CurrentLocalIPChangedNotification", and tells its weak delegate on the
// posting thread. The switch queries read the user defaults on every call.

#include "app/Utility/VmpFoundation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Every operation is optional: the defaults do nothing.
class VmpAppContextDelegate {
public:
  virtual ~VmpAppContextDelegate() = default;
  virtual void onNetWorkChangeTo3G() {}
  virtual void onNetWorkChangeToWiFi() {}
  virtual void onNetWorkDisabled() {}
  virtual void on3GSwitchOpen() {}
  virtual void on3GSwitchClose() {}
  virtual void onAppWillEnterForeground() {}
  virtual void onAppDidEnterBackground() {}
  virtual void onLocalIpChanged() {}
};

class VmpAppContext : public std::enable_shared_from_this<VmpAppContext> {
public:
  static constexpr const char* kNetworkStatusChangedNotification = "NetworkStatusChangedNotification";
  static constexpr const char* kCurrentNetworkStatusKey = "CurrentNetworkStatus";
  static constexpr const char* kWWANSwitchOpenNotification = "WWANSwitchOpenNotification";
  static constexpr const char* kCurrentLocalIPChangedNotification = "CurrentLocalIPChangedNotification";
  static constexpr const char* kDownloadIn3GSwitch = "downloadIn3GSwitch";     // missing: closed
  static constexpr const char* kDownloadInBackSwitch = "downloadInBackSwitch"; // missing: open

  // Reads the network monitor's status and the application's state, then
  // observes. `applicationState` (tests) replaces the platform application's.
  static std::shared_ptr<VmpAppContext> create(std::function<std::int64_t()> applicationState = {});
  ~VmpAppContext();

  void setDelegate(std::weak_ptr<VmpAppContextDelegate> delegate);
  std::shared_ptr<VmpAppContextDelegate> delegate() const;

  std::int64_t applicationState() const { return m_applicationState.load(); }
  std::int64_t networdStatus() const { return m_networdStatus.load(); }

  bool isAppEnterBackground() const { return applicationState() == 2; }
  bool isAppEnterForeground() const { return applicationState() == 0; }
  bool isWiFiNetWork() const { return networdStatus() == 1; }
  bool is3GNetWork() const { return networdStatus() == 2; }
  bool isNoNetWork() const { return networdStatus() == 3; }
  // Cellular and the cellular switch missing or off.
  bool is3GNetWorkAndDownloadSwitchClosed() const;
  // Background and the background switch present and off.
  bool isBackgroundAndDownloadSwitchClosed() const;

private:
  VmpAppContext() = default;
  void addObservers();
  void tell(void (VmpAppContextDelegate::*call)());

  std::atomic<std::int64_t> m_applicationState{0};
  std::atomic<std::int64_t> m_networdStatus{0};
  mutable std::mutex m_mutex;
  std::weak_ptr<VmpAppContextDelegate> m_delegate; // guarded by m_mutex
};

// What the settings screen's two download switches do to the stores.
class VMSettingSwitches {
public:
  static void setDownloadInBackSwitch(bool on);
  // Stores the switch and posts "WWANSwitchOpenNotification" with it.
  static void setDownloadIn3GSwitch(bool on);
};
