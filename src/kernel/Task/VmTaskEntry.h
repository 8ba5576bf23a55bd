#pragma once
// The per-hash entry points through which the rest of the kernel (local web
// server, player connection, piece storage, scheduling, message analysis)
// reaches a task without holding task objects. Each looks the task up in the
// task container by its 20-byte info hash and calls one operation of it; the
// value answered when no task has the hash is fixed per function and part of
// the contract. None of them throws.
//
// Threads: callable from any kernel thread (pool thread, file thread, cycle
// caches). The container keeps a found task alive for the length of the call,
// so a task removed concurrently finishes the call on a live object.
//
// Buffers are the caller's and hold at least `length` bytes. File names are
// wide text; offsets count in the task's whole data.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmStorageRecords.h"

// ---- Media reads (local web server, player connection) ----

// Live task: bytes [offset, offset + length) of the chunk whose sequence is
// `data_id` (low 32 bits of the offset). Other tasks: read_buffer(file_name,
// offset, length, situation 0). -1 when nothing was read (no task, or some
// byte not stored); otherwise all `length` bytes are in `buffer`.
int32_t task_read_data(const VM::peer& hash, int32_t data_id, const std::wstring& file_name,
                       uint64_t offset, int32_t length, char* buffer);
// read_buffer with the caller's situation; -1 when no task or not all stored.
int32_t task_read_buffer(const VM::peer& hash, const std::wstring& file_name, uint64_t offset,
                         int32_t length, int32_t situation, char* buffer);
// Sub-pieces (16 KiB) the range covers and how many are stored. 0, or -1 with
// the outputs untouched when no task has the hash.
int32_t task_get_downloaded_subpieces_by_offset(const VM::peer& hash, const std::wstring& file_name,
                                                uint64_t offset, int32_t length, int32_t& total,
                                                int32_t& downloaded);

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

// ---- Web-server queries ----

// The live task's playlist; empty when no task.
std::string task_get_m3u8(const VM::peer& hash);
// Size of the chunk with that sequence; 0 when no task or no such chunk.
uint64_t task_get_live_chunk_size(const VM::peer& hash, int32_t chunk_index);
// The task's files in order. 0, or -1 with the list untouched when no task.
int32_t task_get_subfile_infos(const VM::peer& hash, std::vector<CSubFileInfo>& infos);
bool task_exists(const VM::peer& hash);
// Whether bytes reach the task from any source now (its download speed is
// not 0): 1 they do, 0 they do not, -1 no task.
int32_t task_get_receiving(const VM::peer& hash);
// False with the outputs untouched when no task; otherwise true with: more
// than one file, the key class of the task URL, the file size and a copy of
// the piece bitfield.
bool task_get_flash_bitfield(const VM::peer& hash, bool& multi_file, int32_t& jm_class,
                             uint64_t& file_size, CVpBitField& bitfield);
// Class of the task URL's "jm=" value: 1 holds "@", else 2 holds "+", else 0;
// -1 when no task.
int32_t task_get_media_key_class(const VM::peer& hash);
// The entity and virtual tasks' hashes, 40 upper-case hex digits each, in
// hash order, without separators.
std::string task_container_list_tasks();

// Names the web-server side uses for three of the above.
inline uint64_t task_get_live_chunk(const VM::peer& hash, int32_t seq) {
  return task_get_live_chunk_size(hash, seq);
}
inline bool task_get_flash_info(const VM::peer& hash) { return task_exists(hash); }
inline int32_t task_get_jm_kind(const VM::peer& hash) { return task_get_media_key_class(hash); }

// ---- Container-wide (task-management thread) ----

// Loads the stored tasks from the control folder and starts the unfinished
// ones; the start's result.
int32_t task_container_load_tasks(const std::wstring& control_dir);
// Number of entity and virtual tasks.
int32_t task_container_count_media_tasks();
// Start-up clean-ups of the documents folder: MP4-analysis files of unknown
// tasks, then empty folders under "media". Both answer 0.
int32_t task_container_remove_stale_mp4_analysis();
int32_t task_container_remove_empty_media_folders();
