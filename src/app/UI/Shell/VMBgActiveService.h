#pragma once
// Keeps the application running in the background so downloads go on: on
// entering the background it plays the keep-alive track (VMSoundBoard) and
// checks every 60 s whether to go on. The first 1200 s of each background
// period are always kept; after that only while background downloading is
// allowed ("downloadInBackSwitch", absent counts as on), the battery is at
// least 20 % (or not reported, -1) and a download is running. In review mode
// nothing is kept. Ending posts "bgActiveServiceAppWillInactiveNotification",
// stops the timer and the track; an interruption of the track ends it too.
// Returning to the foreground stops track and timer without a notification.
//
// One shared instance (VMBgActiveServiceStart makes it at start-up); it
// works only from the platform's background and foreground notifications.
// Main thread: notifications, the run-loop timer and the player's events.

#include "app/UI/Shell/VMSoundBoard.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"

#include <functional>
#include <memory>

class VMBgActiveService : public MCSoundBoardDelegate, public std::enable_shared_from_this<VMBgActiveService> {
public:
  static constexpr const char* kAppWillInactiveNotification = "bgActiveServiceAppWillInactiveNotification";
  static constexpr const char* kDownloadInBackSwitch = "downloadInBackSwitch";
  static constexpr double kCheckInterval = 60.0;
  static constexpr double kAlwaysKeep = 1200.0;
  static constexpr float kMinBattery = 0.2f;

  // What the decision reads; the defaults ask the review-status service, the
  // device and the download manager.
  struct Sources {
    std::function<bool()> auditIsOpened;
    std::function<float()> batteryLevel;
    std::function<bool()> downloadEnterBackground;
  };

  static std::shared_ptr<VMBgActiveService> sharedInstance();
  // Drops the shared instance (tests); the next sharedInstance makes a new one.
  static void releaseInstance();

  void setSources(Sources sources) { m_sources = std::move(sources); }

  void onAppDidEnterBackground();
  void onAppWillEnterForeground();
  void onBgActiveCheckTimer();
  void startBgActiveCheckTimer();
  void stopBgActiveCheckTimer();
  void startBgServer();
  void stopBgServer();
  void appWillInactive();
  float getBatteryLevel() const;
  void soundBoardMusicStoped() override;

  bool backServerOpen() const { return m_backServerOpen; }
  bool checkTimerRunning() const { return m_bgActiveCheckTimer != nullptr; }
  double bgEnterTime() const { return m_bgEnterTime; }
  VMSoundBoard& soundBoard() { return m_soundBoard; }

private:
  VMBgActiveService() = default;
  void observe();
  bool auditIsOpened() const;

  bool m_backServerOpen = false;
  std::shared_ptr<platform::runloop::Timer> m_bgActiveCheckTimer;
  double m_bgEnterTime = 0;
  VMSoundBoard m_soundBoard;
  Sources m_sources;
  platform::foundation::Observation m_didEnterBackground;
  platform::foundation::Observation m_willEnterForeground;
};

// Start-up: creates the shared instance and keeps it for the process.
void VMBgActiveServiceStart();
