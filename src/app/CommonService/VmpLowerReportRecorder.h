#pragma once
// The stand-in kernel report service: records every report URL handed to
// the kernel, in order, so the texts can be checked (and replayed once the
// kernel bridge is there). Thread-safe.

#include "app/CommonService/VmpLowerReportService.h"

#include <mutex>
#include <string>
#include <vector>

class VmpLowerReportRecorder : public VmpLowerReportService {
public:
  // The kernel's user-interface command number of a report.
  static constexpr int kReportCommand = 272;

  void reportToLowerService(const std::string& reportUrl) override {
    std::lock_guard lock(m_mutex);
    m_texts.push_back(reportUrl);
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(m_mutex);
    return m_texts;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_texts.clear();
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_texts; // guarded by m_mutex
};
