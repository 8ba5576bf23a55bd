#pragma once
// How piece storage tells a task about its pieces. Each function forwards to
// one task entry point (VmTaskCalls.h); any thread.

#include <cstdint>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"

namespace FileSystem {

// Data kinds of stored pieces.
inline constexpr int32_t kDataVod = 1;
inline constexpr int32_t kDataLive = 2;

// Results reported with notify_piece_stored.
inline constexpr int32_t kPieceRefetch = 0;  // failed its check: fetch again
inline constexpr int32_t kPieceStored = 1;
inline constexpr int32_t kPieceDropped = 2;  // a cycle cache recycled it

// Task error codes: the device is full; a file of the task could not be
// created (or written, for another reason than a full device: a folder
// gone, a file replaced by something that is not a file).
inline constexpr int32_t kTaskErrorDiskFull = 3;
inline constexpr int32_t kTaskErrorCreate = 4;

// kind 1: key is the piece index; kind 2: chunk index in the low 32 bits and
// piece number in the high 32 bits. Returns 0.
int32_t notify_piece_stored(const VM::peer& hash, uint64_t key, int32_t result, int32_t kind);
int32_t notify_piece_erased(const VM::peer& hash, uint64_t key, int32_t kind);
int32_t notify_task_statistic(const VM::peer& hash, int16_t progress);
int32_t query_task_number(const VM::peer& hash);
int32_t notify_file_error(const VM::peer& hash, int32_t error_code);
// A piece could not be written into the task's files (error_code 3 full
// disk, 4 other): the task stops for storage and retries later.
int32_t notify_storage_error(const VM::peer& hash, int32_t error_code);
int32_t notify_cycle_rate_limit(const VM::peer& hash, bool by_task_rate);
int32_t notify_cycle_rate_reset(const VM::peer& hash);
int32_t notify_piece_checked(const VM::peer& hash, uint32_t piece_idx, bool present);

// A copy of the task's head bitfield (the pieces its temporary file holds);
// empty without a task. Storage reads the head bitfield only through this
// copy, taken once per operation, never through the task's field in place:
// the file thread and the pool thread both use it while the pool thread may
// change it. The copy is taken under the task's control-data lock, so a
// concurrent change or a swap of the task's control store cannot be seen
// half-done or freed underneath the reader.
CVpBitField head_bitfield_copy(const VM::peer& hash);

} // namespace FileSystem
