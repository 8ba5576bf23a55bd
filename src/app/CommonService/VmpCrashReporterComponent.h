#pragma once
// A crash-reporter component that keeps a pending report of its own (from a
// crash it caught) until the next launch. The crash manager saves that
// report as a crash log and purges it. None is installed by default; an
// implementation is used from the main thread at launch.

#include <optional>
#include <string>

class VmpCrashReporterComponent {
public:
  virtual ~VmpCrashReporterComponent() = default;
  virtual bool hasPendingCrashReport() = 0;
  // The pending report's data (its own format), or nullopt with `error` set.
  virtual std::optional<std::string> loadPendingCrashReportData(std::string* error) = 0;
  virtual void purgePendingCrashReport() = 0;
  virtual bool enableCrashReporter(std::string* error) = 0;
};
