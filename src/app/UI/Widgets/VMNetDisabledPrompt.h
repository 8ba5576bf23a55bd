#pragma once
// Tells the user by a toast when the network becomes unusable (type 2, not
// during full-screen play) or turns cellular (type 5), while the
// application is in front, and once more at the network monitor's first
// check after each return from the background. It keeps no state: it
// listens to the monitor's "NetworkStatusChangedNotification" (until the
// application leaves the front) and "NetworkStatusCheckNotification" (from
// a return to the front until the next check), and to the application's
// foreground and background notifications.
//
// The toast, the full-screen question and the network status come through
// hooks (the shell installs the toast and the player's answer; the status
// defaults to the network monitor's). Single instance; main thread.
#include <cstdint>
#include <functional>
#include <memory>

class VMNetDisabledPrompt : public std::enable_shared_from_this<VMNetDisabledPrompt> {
public:
  struct Hooks {
    std::function<void(std::int32_t type)> showPrompt;
    std::function<bool()> isFullScreen;
    // 1 Wi-Fi, 2 cellular, 3 none; default: the network monitor's.
    std::function<std::int64_t()> networkStatus;
  };
  static Hooks& hooks();

  static std::shared_ptr<VMNetDisabledPrompt> sharedInstance();
  static void releaseInstance();
  ~VMNetDisabledPrompt();

  // Adds the foreground, background and change observers (again at every call).
  void beginNetDisablePrompt();
  void appEnterBackground();
  void appEnterForground();
  void networkStatusOneCheckFinished();
  void networkstatusChanged();
  void showNetUnusualPrompt();
  void showNetDisabledPrompt();
  void showisUse3GPrompt();

  VMNetDisabledPrompt() = default;

private:
  void observeChanges();
};
