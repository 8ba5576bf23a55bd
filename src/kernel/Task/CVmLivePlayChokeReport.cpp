#include "kernel/Task/CVmLivePlayChokeReport.h"

#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmNet.h"

int32_t CVmLivePlayChokeReport::report() {
  if (!m_owner || m_owner->get_task_type() != task::kLive) {
    reset_all();
    return -1;
  }
  if (m_owner->get_play_state() != 1)
    return 0;
  StallFigures f;
  if (!measure_stall(f))
    return 0;
  // A live stall has no file range; its eleventh value is the play stall
  // time where an on-demand one has the drag flag.
  send_stall(f, static_cast<int32_t>(m_position >> kPieceShift), -1, -1, m_play_choke_time, m_length, "total_pchoke_time");
  return 0;
}
