#pragma once
// Hands statistics report URLs to the kernel (report command 272): each text
// goes through the kernel bridge's gate on the task queue, so reports made
// before the kernel's handshake wait and are sent after it. Install with
// VmpReportInterface::sharedInstance()->setLowerService(...). Any thread.

#include "app/CommonService/VmpLowerReportService.h"

class VmpKernelReportService : public VmpLowerReportService {
public:
  void reportToLowerService(const std::string& reportUrl) override;
};
