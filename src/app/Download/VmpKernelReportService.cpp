/*
 * Queues each report with its own URL copy, since the block runs later.
 */
#include "app/Download/VmpKernelReportService.h"

#include "app/Download/VmpP2PService.h"

void VmpKernelReportService::reportToLowerService(const std::string& reportUrl) {
  task_queue()->async([reportUrl] { VmpP2PService::sharedInstance()->reportSth(reportUrl); });
}
