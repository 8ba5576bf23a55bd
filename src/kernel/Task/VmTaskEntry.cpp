#include "kernel/Task/VmTaskEntry.h"

// Interim bodies: every entry point answers its no-task value until the task
// container is wired in.

int32_t task_read_data(const VM::peer&, int32_t, const std::wstring&, uint64_t, int32_t, char*) { return -1; }
int32_t task_read_buffer(const VM::peer&, const std::wstring&, uint64_t, int32_t, int32_t, char*) { return -1; }
int32_t task_get_downloaded_subpieces_by_offset(const VM::peer&, const std::wstring&, uint64_t, int32_t,
                                                int32_t&, int32_t&) {
  return -1;
}
int32_t task_notify_piece_written(const VM::peer&, int32_t, int32_t) { return 0; }
int32_t task_notify_live_piece_written(const VM::peer&, int32_t, int32_t, int32_t) { return 0; }
int32_t task_erase_piece(const VM::peer&, int32_t) { return 0; }
int32_t task_set_download_progress(const VM::peer&, int16_t) { return 0; }
int32_t task_on_rebuild_done(const VM::peer&) { return 0; }
int32_t task_set_last_error(const VM::peer&, int32_t) { return 0; }
int32_t task_set_position(const VM::peer&, uint64_t, const std::wstring&) { return -1; }
bool task_bitfield_has_piece(const VM::peer&, int32_t, int32_t) { return false; }
bool task_bitfield_has_range(const VM::peer&, int32_t, int32_t, uint64_t&) { return true; }
CVpBitField* task_get_head_bitfield(const VM::peer&) {
  static CVpBitField empty;
  return &empty;
}
int32_t task_mark_head_piece(const VM::peer&, int32_t, bool) { return -1; }
int32_t task_free_chunk(const VM::peer&, int32_t) { return -1; }
int64_t task_get_subfile_length(const VM::peer&, int32_t) { return -1; }
int32_t task_container_reset_cycle_rate() { return 0; }
int32_t task_container_set_cycle_rate(const VM::peer&, int32_t, int32_t) { return -1; }
std::string task_get_m3u8(const VM::peer&) { return {}; }
uint64_t task_get_live_chunk_size(const VM::peer&, int32_t) { return 0; }
int32_t task_get_subfile_infos(const VM::peer&, std::list<CSubFileInfo>&) { return -1; }
bool task_exists(const VM::peer&) { return false; }
bool task_get_flash_bitfield(const VM::peer&, bool&, int32_t&, uint64_t&, CVpBitField&) { return false; }
int32_t task_get_media_key_class(const VM::peer&) { return -1; }
std::string task_container_list_tasks() { return {}; }
int32_t task_container_load_tasks(const std::wstring&) { return 0; }
int32_t task_container_count_media_tasks() { return 0; }
int32_t task_container_remove_stale_mp4_analysis() { return 0; }
int32_t task_container_remove_empty_media_folders() { return 0; }
