/*
 * Gives tasks null-tolerant access to their parts and carries out the player's reads. A read turns
 * the byte range into pieces, points the grid at the first one, asks storage for the bytes, and
 * then reports a hit or a miss to the grid and the stall report.
 */
#include "kernel/Task/VmTaskForwards.h"

#include "foundation/VmFormat.h"
#include "kernel/Task/CVmPlayChokeReport.h"
#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/CVmTaskPlayManagement.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskCommon.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace task {

std::wstring forward_save_path(const CVmTaskControlData* control) {
  return control ? control->save_dir() : std::wstring();
}

std::wstring forward_task_url(const CVmTaskControlData* control) {
  return control ? control->task_url() : std::wstring();
}

void forward_set_play_pos(CVmTaskControlData* control, uint16_t file_index, uint32_t offset) {
  if (control) control->set_play_pos(file_index, offset);
}

// Without control data both outputs keep their old values, so the caller must initialise them.
void forward_get_play_pos(const CVmTaskControlData* control, uint16_t& file_index,
                          uint32_t& offset) {
  if (control) control->get_play_pos(file_index, offset);
}

void forward_set_play_state(CVmTaskPlayManagement* play, int32_t command) {
  if (play) play->set_task_play_state(command);
}

int32_t forward_peer_infos(IPeers* grid, std::list<CVpPeerInfo>& list) {
  return grid ? grid->get_peer_infos(list) : -1;
}

int32_t read_for_player(const player_read_parts& parts, const std::wstring& file_name, uint64_t offset,
                        int32_t length, char* buffer) {
  IPeers* grid = parts.grid;
  if (!grid || length <= 0 || !buffer)
    return -1;
  const VM::peer& hash = parts.task.get_pairid()->hash;
  uint32_t begin = file_system_get_piece_index_by_offset(hash, file_name, offset);
  // The range is inclusive, hence the -1: with 262,144-byte pieces, a read of 262,144 bytes at
  // offset 0 ends at byte 262,143, still in piece 0. The length check above keeps this from going
  // below the offset.
  uint32_t end = file_system_get_piece_index_by_offset(hash, file_name, offset + uint64_t(length) - 1);
  if (dump_enabled(8))
    dump_write(8, VM::format("read_buffer idx info|begin=%1%|end=%2%|needlen=%3%|offset=%4%|filename=%5%|prog=%6%|",
                             begin, end, length, offset, file_name, parts.task.get_download_progress()));
  if (log_enabled(103))
    log_write(103, VM::format("%1%|%2%|%3%|%4%", begin, end, length, offset));
  // Set before storage is asked, so a read that misses has already moved the grid.
  grid->set_read_position(begin);
  if (parts.choke)
    parts.choke->update_drag(file_name, begin);
  int32_t n = file_system_read_file_for_player(hash, file_name, buffer, offset, length);
  // Runs on a hit and on a miss alike, before either is reported.
  if (parts.after_read)
    parts.after_read(begin);
  if (n == -1) {
    grid->report_missing_range(begin, end);
    if (parts.choke) {
      parts.choke->start_stall(hash);
      parts.choke->set_filename(file_name);
      parts.choke->set_piece_idx_begin_and_len(begin, end);
    }
  } else {
    grid->set_read_result(true);
    if (parts.play)
      parts.play->record_read(file_name, end, offset);
    if (parts.choke)
      parts.choke->end_stall();
  }
  return n;
}

} // namespace task
