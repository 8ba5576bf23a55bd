/*
 * Spends a peer's request budget on the head files of the current stream state and moves the
 * manager on when that state's heads are done. Buffering and play share request_loop, which looks
 * up the manager's map by state_id(); play puts a check of the download lead in front of it.
 */
#include "kernel/SingleThd/CVmStmStateBase.h"

#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/CVmMP4HeadFile.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kStmStateBaseDumpScheduling = 7;

void dump_change(int32_t from, int32_t to) {
  if (!dump_enabled(kStmStateBaseDumpScheduling)) return;
  dump_write(kStmStateBaseDumpScheduling,
             VM::format("[compress head]change state|old_state=%1%|new_state=%2%|", from, to));
}

} // namespace

int32_t CVmStmStateBase::allocate_head_requests(CVmCompressHeadMgmt& manager, IVmPeer& peer, int32_t& count,
                                                int32_t value_a, int32_t value_b) {
  return request_loop(manager, peer, count, value_a, value_b);
}

int32_t CVmStmStateBase::request_loop(CVmCompressHeadMgmt& manager, IVmPeer& peer, int32_t& count, int32_t value_a,
                                      int32_t value_b) {
  auto* map = manager.head_map(state_id());
  if (map == nullptr) return 0;
  const int32_t before = count;
  // Media servers and hm peers address heads by index, the others by the
  // virtual piece numbers after the task's pieces.
  const bool by_index = peer.is_super_node() || peer.is_hm_peer();
  for (auto& [index, file] : *map) {
    // The files lower count through the reference, so it is checked before each one, and the drop
    // is the result: 5 before and 2 after means 3 issued.
    if (count < 1) break;
    uint32_t start = 0;
    if (!by_index) manager.base_piece_of_head(index, start);
    file->issue_head_requests(manager.grid(), peer, count, value_a, value_b, start);
  }
  return before - count;
}

void CVmStmStateBuffering::get_head_request_info(CVmCompressHeadMgmt& manager, uint32_t& out_a, uint32_t& out_b) {
  auto* map = manager.head_map(state_id());
  // Without a head both outputs stay untouched, so the caller has to preset them.
  if (map == nullptr || map->empty()) return;
  map->begin()->second->plain_end(out_a, out_b);
}

void CVmStmStateBuffering::on_heads_done(CVmCompressHeadMgmt& manager) {
  manager.change_state(2);
  dump_change(1, 2);
}

int32_t CVmStmStatePlay::allocate_head_requests(CVmCompressHeadMgmt& manager, IVmPeer& peer, int32_t& count,
                                                int32_t value_a, int32_t value_b) {
  IHeadsGrid& grid = manager.grid();
  // Between the two leads the last decision holds, which keeps a wavering lead from switching the
  // fetch at every call: a lead of 15 goes on fetching after 30 but stays stopped after 5.
  if (m_active && grid.playpos_approach_downloadpos(kStopLead)) m_active = false;
  if (!m_active && !grid.playpos_approach_downloadpos(kStartLead)) m_active = true;
  return m_active ? request_loop(manager, peer, count, value_a, value_b) : 0;
}

void CVmStmStatePlay::on_heads_done(CVmCompressHeadMgmt& manager) {
  manager.change_state(3);
  dump_change(2, 3);
}
