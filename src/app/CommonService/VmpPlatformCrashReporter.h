#pragma once
// The platform's crash reporter as the crash manager's component: installed
// at launch, so that a pending report of the last run is saved as a crash
// log, and a fatal signal the application's own handler leaves alone (with
// "needSysCrash.html" in the documents folder) still leaves a record.

#include "app/CommonService/VmpCrashReporterComponent.h"

class VmpPlatformCrashReporter : public VmpCrashReporterComponent {
public:
  bool hasPendingCrashReport() override;
  std::optional<std::string> loadPendingCrashReportData(std::string* error) override;
  void purgePendingCrashReport() override;
  bool enableCrashReporter(std::string* error) override;
};
