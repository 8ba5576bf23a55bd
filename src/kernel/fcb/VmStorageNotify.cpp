/*
 * Translates storage events into task calls: the stored and erased notices unpack a 64-bit key by
 * data kind, while the others hand their arguments on and return what the task call gives.
 */
#include "kernel/fcb/VmStorageNotify.h"

#include "kernel/fcb/VmTaskCalls.h"

namespace FileSystem {

int32_t notify_piece_stored(const VM::peer& hash, uint64_t key, int32_t result, int32_t kind) {
  const VM::peer copy = hash;
  // Any kind other than kDataVod is taken as live: key 0x500000002 then gives chunk 2 and piece 5.
  if (kind == kDataVod)
    task_notify_piece_written(copy, static_cast<int32_t>(key), result);
  else
    task_notify_live_piece_written(copy, static_cast<uint32_t>(key & 0xFFFFFFFFu),
                                   static_cast<uint32_t>(key >> 32), result);
  return 0;
}

int32_t notify_piece_erased(const VM::peer& hash, uint64_t key, int32_t kind) {
  const VM::peer copy = hash;
  if (kind == kDataVod) return task_erase_piece(copy, static_cast<int32_t>(key));
  // The piece number in the high half is dropped, so key 0x500000002 passes just chunk 2.
  return task_free_chunk(copy, static_cast<int32_t>(key & 0xFFFFFFFFu));
}

int32_t notify_task_statistic(const VM::peer& hash, int16_t progress) {
  return task_set_download_progress(VM::peer(hash), progress);
}

int32_t query_task_number(const VM::peer& hash) { return task_on_rebuild_done(VM::peer(hash)); }

int32_t notify_file_error(const VM::peer& hash, int32_t error_code) {
  return task_set_last_error(VM::peer(hash), error_code);
}

int32_t notify_storage_error(const VM::peer& hash, int32_t error_code) {
  return task_on_storage_error(VM::peer(hash), error_code);
}

int32_t notify_cycle_rate_limit(const VM::peer& hash, bool by_task_rate) {
  // True passes 0 and false passes 1, the reverse of a plain bool conversion.
  return task_container_set_cycle_rate(VM::peer(hash), by_task_rate ? 0 : 1, 0);
}

// The hash is ignored: the reset call takes no task.
int32_t notify_cycle_rate_reset(const VM::peer&) { return task_container_reset_cycle_rate(); }

int32_t notify_piece_checked(const VM::peer& hash, uint32_t piece_idx, bool present) {
  return task_mark_head_piece(VM::peer(hash), piece_idx, present);
}

CVpBitField head_bitfield_copy(const VM::peer& hash) {
  return task_copy_head_bitfield(VM::peer(hash));
}

} // namespace FileSystem
