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
#include "kernel/fcb/VmTaskCalls.h"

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

// ---- Storage notifications and queries, cycle-rate control ----
// Declared by piece storage, which calls them, in fcb/VmTaskCalls.h (included
// above); defined with the others in VmTaskEntry.cpp.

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
