#pragma once
// Piece arithmetic and reports shared by the entity, virtual, live and small-video
// tasks: urgent pieces of a file list, and the task detail and flux reports
// each task sends on stop and periodically. Stateless; any thread.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVmTaskStatisticInfo;
class IPeers;

// Each file's first min(ceil(length / piece), head_count) pieces and the two
// pieces that hold its end (the pieces are counted over the files laid end
// to end).
void urgent_pieces_of_files(const std::vector<CSubFileInfo>& files, uint32_t head_count, std::set<uint32_t>& out);

// The tail pieces of the task's file that holds `piece` (the first file whose
// piece range holds it, else the last file): last = that file's last piece;
// count = item 60 (bytes, read once per process) / piece length for the
// ".mp4", ".rm", ".rmvb", ".wma", ".wmv" and ".asf" files (1 when last is not
// above it), else (last - first) x 0.015 truncated. Always 0.
int32_t tail_range_of_task(const VM::peer& hash, uint32_t piece, uint32_t& last, uint32_t& count);

// Item 25, read once per process.
uint32_t urgent_head_count();

// The task_flush record of the bytes moved since the last one, by transport
// (nothing while both all-time totals are at most 1,024 bytes).
void send_task_detail_report(const VM::peer& hash, const std::wstring& name, CVmTaskStatisticInfo& stats);

// Values of the flux report's HTTP line that differ by task kind.
struct flux_line_values {
  uint32_t pt = 2;          // 2 on-demand, 1 live
  bool live_counts = false; // an/pn carry the report sequence and id
  uint32_t sequence = 0;
  uint32_t report_id = 0;
};

// The taskflux_source record and line of the source counts since the last
// flux report; nothing when no unit was counted. The caller clears the
// counts afterwards.
void send_task_flux_report(const VM::peer& hash, const std::wstring& name, CVmTaskStatisticInfo& stats,
                           IPeers* grid, const flux_line_values& values);
