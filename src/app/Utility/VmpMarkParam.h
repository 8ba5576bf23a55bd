#pragma once
// The rating counters in the user defaults, shared with the comment
// statistics record: launches, watch hours, prompts shown and the last
// answer. Times come from the platform clock. Main thread.

#include <cstdint>
#include <functional>

class VmpMarkParam {
public:
  // New version: remember it and zero "kCurrentVerPopMark"; first launch:
  // store now in "kFirstInstall"; count the launch; zero "kCurWatchDuration".
  static void startApp();
  // The launch count the application delegate makes at every launch: as
  // startApp, but "kCurWatchDuration" keeps the watching of earlier launches.
  static void countLaunch();
  static void watchDuartion(double seconds);
  static void popMark();
  // Stores the answer (0 refused, 1 rated, 2 later) and its time.
  static void action(std::int64_t code);

  static int curSystemDuartion(); // hour of the day, local time
  static std::int64_t curWatchDuartion();
  static std::int64_t totalWatchDuartion();
  static std::int64_t startAppCount();
  static std::int64_t allVerPopMarkCount();
  static std::int64_t curVerPopMarkCount();
  static std::int64_t sinceFirstInstallTime(); // whole days
  static std::int64_t sinceLastPopupTime();    // whole hours since the last answer
  static std::int64_t actionCode();            // -1 when none yet
  static double actionTime();                  // now, seconds since 1970

  // Sends a new comment statistics record after an answer; installed by the
  // statistics layer (nothing is sent until then).
  static void setCommentRecordSender(std::function<void()> sender);
  static void sendCommentRecord();
};
