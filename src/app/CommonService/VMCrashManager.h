#pragma once
// Crash logs at launch: save what the last run left (the crash-reporter
// component's pending report, the text of a fatal crash), install the
// handlers, then upload the zipped logs. One instance for the process, made
// under a lock; main thread.

#include "app/CommonService/VMCrashLogReporter.h"
#include "app/CommonService/VmpCrashReporterComponent.h"

#include <memory>

class VMCrashManager {
public:
  static std::shared_ptr<VMCrashManager> sharedInstance();
  static void releaseInstance();

  // None by default.
  void setCrashReporterComponent(std::shared_ptr<VmpCrashReporterComponent> component);
  void initlizeCrashHandler();
  // Saves the component's pending report under the launch time's name and
  // purges it, saved or not.
  void handleCrashReport();
  void reportCrashLog();
  void appTerminated();
  VMCrashLogReporter& logReporter() { return m_logReporter; }

private:
  VMCrashManager() = default;
  std::shared_ptr<VmpCrashReporterComponent> m_component;
  VMCrashLogReporter m_logReporter;
};
