// CVmNetGrid: what the request strategy reads of the task's pieces.
#include "kernel/SingleThd/CVmNetGrid.h"

#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/Task/ITaskForNet.h"
#include "kernel/common/VmNet.h"

// The task's size for the piece counts only when positive; without a task, or with a zero or
// negative answer, kPieceSize stands in, so callers do not get 0 from the task's side.
uint32_t CVmNetGrid::get_piece_length(uint32_t piece) {
  const int32_t size = m_task != nullptr ? m_task->get_piece_size(piece) : 0;
  return size > 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(kPieceSize);
}

// The task decides from the piece number alone; length matters only to the base class rule used
// without a task.
bool CVmNetGrid::is_last_piece(uint32_t piece, uint32_t length) {
  return m_task != nullptr ? m_task->is_last_piece(piece) : IForTask::is_last_piece(piece, length);
}

// -1 instead of a count means that the task may not upload.
int32_t CVmNetGrid::get_spare_upload_peer_count() {
  return m_pool->get_task_pri()->upload_allowed ? IForTask::get_spare_upload_peer_count() : -1;
}
