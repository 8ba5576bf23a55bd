/*
 * Passes the crash manager's calls on to the one shared platform reporter and keeps no state
 * itself, so all instances of this component act on the same pending report.
 */
#include "app/CommonService/VmpPlatformCrashReporter.h"

#include "platform/CrashReporter.h"

bool VmpPlatformCrashReporter::hasPendingCrashReport() {
  return platform::foundation::CrashReporter::shared().has_pending_report();
}

std::optional<std::string>
VmpPlatformCrashReporter::loadPendingCrashReportData(std::string* error) {
  return platform::foundation::CrashReporter::shared().load_pending_report(error);
}

void VmpPlatformCrashReporter::purgePendingCrashReport() {
  platform::foundation::CrashReporter::shared().purge_pending_report();
}

bool VmpPlatformCrashReporter::enableCrashReporter(std::string* error) {
  return platform::foundation::CrashReporter::shared().enable(error);
}
