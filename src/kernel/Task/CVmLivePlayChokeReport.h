#pragma once
// The stall report of a live task. No live read path times stalls yet; the
// task clears its play counters, and report() follows the on-demand report
// with the live fields (pn from the position, needlen from the length, the
// play stall time in place of the drag flag). Threads and ownership as
// CVmPlayChokeReport.

#include "kernel/Task/CVmPlayChokeReport.h"

class CVmLivePlayChokeReport : public CVmPlayChokeReport {
public:
  explicit CVmLivePlayChokeReport(ITaskForApp* owner = nullptr) : CVmPlayChokeReport(owner) {}

  void set_range(uint64_t position, uint32_t length) {
    m_position = position;
    m_length = length;
  }

protected:
  int32_t report() override;

private:
  uint64_t m_position = 0;
  uint32_t m_length = 0;
};
