/*
 * Sends one stall record for the file being played and, when the user dragged, adds the stall to
 * the drag figures too; without play state 1 or a measured stall it sends nothing.
 */
#include "kernel/Task/CVmVODPlayChokeReport.h"

#include "kernel/Task/ITaskForApp.h"
#include "kernel/fcb/VmFileSystem.h"

int32_t CVmVODPlayChokeReport::report() {
  if (!m_owner)
    return -1;
  if (m_owner->get_play_state() != 1)
    return 0;
  // Preset so an unfilled bound goes out as -1.
  uint32_t first = static_cast<uint32_t>(-1), last = static_cast<uint32_t>(-1);
  file_system_get_file_piece_range(m_hash, m_file_name, first, last);
  StallFigures f;
  if (!measure_stall(f))
    return 0;
  const bool dragging = m_drag.is_user_drag();
  send_stall(f, static_cast<int32_t>(m_begin_piece), static_cast<int32_t>(first), static_cast<int32_t>(last),
             dragging ? 1 : 0, static_cast<int32_t>(m_end_piece), "is_user_drag");
  if (dragging) {
    add_drag_choke_count(1);
    add_drag_choke_time(f.ct);
  }
  return 0;
}
