#pragma once
// The task entry points by info hash that piece storage calls back into.
// Storage declares here what it needs of the task layer; the task layer
// defines them (Task/VmTaskEntry.cpp, whose header includes this one), and
// storage links against whatever implementation the final program holds
// (storage's own unit tests link a fake). Each looks the task up by its
// 20-byte info hash; the value answered when no task has the hash is part of
// the contract. None of them throws; callable from any kernel thread.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"

// ---- Storage notifications and queries (piece storage) ----

// Tells the task's grid that writing the piece ended with `result`. Always 0.
int32_t task_notify_piece_written(const VM::peer& hash, int32_t piece_index, int32_t result);
// Same for a piece of a live chunk (result 1 = success). Always 0.
int32_t task_notify_live_piece_written(const VM::peer& hash, int32_t chunk_index,
                                       int32_t piece_index, int32_t result);
// The task forgets a stored piece (it must be fetched again). Always 0.
int32_t task_erase_piece(const VM::peer& hash, int32_t piece_index);
// Download progress per mille into the task's statistics. Always 0.
int32_t task_set_download_progress(const VM::peer& hash, int16_t progress);
// Storage finished rebuilding the task's files. Always 0.
int32_t task_on_rebuild_done(const VM::peer& hash);
// Records the task's last error code. Always 0.
int32_t task_set_last_error(const VM::peer& hash, int32_t error_code);
// Storage could not write the task's data (error 3 full disk, 4 another
// write error): the task stops for storage on the next pass of the pool
// thread and resumes by itself once writes go through (CVmStorageRetry).
// Always 0.
int32_t task_on_storage_error(const VM::peer& hash, int32_t error_code);
// The player's position in the named file. 0, or -1 when no task.
int32_t task_set_position(const VM::peer& hash, uint64_t offset, const std::wstring& file_name);
// True when every piece of [first, last] is stored; false when no task.
bool task_bitfield_has_piece(const VM::peer& hash, int32_t first_piece, int32_t last_piece);
// n = stored pieces in [first, last]. True (count untouched) when n equals
// `count`; otherwise count = n and false. True when no task.
bool task_bitfield_has_range(const VM::peer& hash, int32_t first_piece, int32_t last_piece,
                             uint64_t& count);
// The task's head bitfield (pieces held in a temporary fragment before the
// metafile arrived). Without a task: one shared empty field that callers must
// not change. The address stays valid while the task exists, but reading
// through it races the pool thread: other threads use task_copy_head_bitfield.
CVpBitField* task_get_head_bitfield(const VM::peer& hash);
// A copy of the task's head bitfield taken under its control data's lock;
// empty when no task has the hash. Safe from any thread.
CVpBitField task_copy_head_bitfield(const VM::peer& hash);
// Sets or clears a head-bitfield bit; the task's result, -1 when no task.
int32_t task_mark_head_piece(const VM::peer& hash, int32_t piece_index, bool flag);
// The task frees a live chunk; the task's result, -1 when no task.
int32_t task_free_chunk(const VM::peer& hash, int32_t chunk_index);
// Length of sub-file `file_index`; -1 when no task or index out of range.
int64_t task_get_subfile_length(const VM::peer& hash, int32_t file_index);

// ---- Cycle-rate control (piece storage's cycle caches) ----

// Restores the global download limit saved by the last cycle-rate set. 0.
int32_t task_container_reset_cycle_rate();
// Lowers the global download limit to `speed` bytes/s, or, when use_given is
// 0, to the task's play rate (KB/s) * 1024 / 8. 0, or -1 when no task.
int32_t task_container_set_cycle_rate(const VM::peer& hash, int32_t use_given, int32_t speed);
