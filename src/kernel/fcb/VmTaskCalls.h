#pragma once
// The task entry points by info hash that piece storage calls back into.
// They are defined by the task layer; storage links against whatever
// implementation the final program holds (unit tests link a fake). Each has
// a fixed answer for an unknown hash and none throws.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

class CVpBitField;

int32_t task_notify_piece_written(const VM::peer& hash, uint32_t piece_idx, int32_t result);
int32_t task_notify_live_piece_written(const VM::peer& hash, uint32_t chunk_idx,
                                       uint32_t piece_idx, int32_t result);
int32_t task_erase_piece(const VM::peer& hash, uint32_t piece_idx);
int32_t task_set_download_progress(const VM::peer& hash, int16_t progress);
int32_t task_on_rebuild_done(const VM::peer& hash);
int32_t task_set_last_error(const VM::peer& hash, int32_t error_code);
int32_t task_set_position(const VM::peer& hash, uint64_t offset, const std::wstring& file_name);
bool task_bitfield_has_piece(const VM::peer& hash, uint32_t first, uint32_t last);
bool task_bitfield_has_range(const VM::peer& hash, uint32_t first, uint32_t last,
                             uint64_t& count);
// Never null: an unknown task answers one shared empty bitfield.
CVpBitField* task_get_head_bitfield(const VM::peer& hash);
int32_t task_mark_head_piece(const VM::peer& hash, uint32_t piece_idx, bool present);
int32_t task_free_chunk(const VM::peer& hash, uint32_t chunk_idx);
int64_t task_get_subfile_length(const VM::peer& hash, int32_t file_index);
int32_t task_container_reset_cycle_rate();
int32_t task_container_set_cycle_rate(const VM::peer& hash, int32_t use_given, int32_t speed);
