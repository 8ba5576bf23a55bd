#pragma once
// Piece storage's entry points. Every task-level function takes the task's
// info hash first; none throws. Three kinds:
//  - posting entry points fill a file operation, queue it and answer 0 at
//    once; the work runs later on the file thread (or the MP4 parser thread);
//  - synchronous data paths (write downloaded data, read for the player or a
//    peer) consult the task's cycle cache, then the piece cache, then the
//    task's files, on the caller's thread;
//  - synchronous queries and controls answer from the task's file queue, the
//    piece cache or the cycle-cache manager.
// A task without a file queue gets the neutral answer given with each query
// and nothing changes. Pieces are kPieceSize bytes: the piece of a task offset o
// is o >> kPieceShift whatever piece length a metafile declares. Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmStorageRecords.h"

namespace VM {
class torrent_file;
}

// Small-file types of the read paths.
inline constexpr int32_t kSmallFileMedia = 0;
inline constexpr int32_t kSmallFileTorrent = 1;
inline constexpr int32_t kSmallFileJson = 3;     // served from "<json>_backup"
inline constexpr int32_t kSmallFileMp4Head = 4;  // one compressed MP4 head

// ---- Posting entry points: 0 at once, the outcome is not reported. ----

// Creates the task's data files (operation 1) on a short-lived thread.
int32_t file_system_create_file(const VM::peer& hash, const std::wstring& torrent_path,
                                const std::wstring& dir, bool copyright);
// Loads one whole piece (on-demand: piece index; live: chunk index and the
// byte offset in the chunk) into the piece cache for a peer (operation 6).
int32_t file_system_read_file_for_seed(const VM::peer& hash, uint32_t piece_idx, uint64_t offset,
                                       int32_t len, bool vod);
// Loads a small file (metafile, description backup, MP4 head `index`) into
// the piece cache for a peer (operation 7).
int32_t file_system_read_small_file_for_seed(const VM::peer& hash, int32_t file_type,
                                             uint32_t index);
// Deletes the task's file set (operation 9); with delete_files, its files
// too. Stops a cycle cache first. A later file_system_load_file of the same
// hash waits until the deletion has run.
int32_t file_system_delete_file(const VM::peer& hash, bool delete_files);
// Closes the task's files and drops its cached pieces (operation 11).
int32_t file_system_close_file(const VM::peer& hash);
// Re-checks every piece of the task, one per file-thread pass (operation 13);
// progress goes to task_set_download_progress, the end to
// task_on_rebuild_done.
int32_t file_system_rebuild_file(const VM::peer& hash);
// MP4 information query (operation 14, MP4 parser thread); the answer is a
// message::get_mp4_info on queue 1.
int32_t file_system_parse_mp4(const VM::peer& hash, const std::wstring& dir,
                              const std::wstring& file_name, int64_t& query_offset,
                              int64_t& query_time, int32_t file_index, int32_t request_tag);
// Moves the download position to the key frame at or before `time`
// (operation 15); answered by a message::get_mp4_download_pos on queue 1.
// An empty file name answers at once with keyframe_time -1 and returns -1.
int32_t file_system_set_download_position_by_time(const VM::peer& hash, const std::wstring& dir,
                                                  const std::wstring& file_name, int64_t& time,
                                                  int32_t file_index, int32_t request_tag);
// Drops the first MP4 operation of `type` that has not started yet.
void file_system_cancel_mp4_op(int32_t type);
// Forgets the playing-position record when it names this task.
void file_system_clear_playing_info(const VM::peer& hash);

// ---- Synchronous data paths. ----

// Downloaded on-demand data: cycle cache or piece cache; -1 for a null buffer,
// else the cache's result (0 stored; negative codes of the cache).
int32_t file_system_write_file(const VM::peer& hash, const char* buffer, uint32_t piece_idx,
                               uint32_t offset, int32_t len);
// Player read by file name: cycle cache alone, or piece cache then the
// task's files, piece by piece; 0 when every byte was read, else -1. A piece
// read from the files is checked against its piece hash unless it passed
// since the files last changed; one that fails is dropped, reported and
// fetched again (-1).
int32_t file_system_read_file_for_player(const VM::peer& hash, const std::wstring& file_name,
                                         char* buffer, uint64_t offset, int32_t len);
// Player read by task offset from memory only (cycle cache or piece cache).
int32_t file_system_read_data(const VM::peer& hash, char* buffer, uint64_t offset, int32_t len,
                              int32_t file_type);
// Peer read from memory only (one piece); data must have been loaded with
// file_system_read_file_for_seed / file_system_read_small_file_for_seed.
int32_t file_system_read_for_seed(const VM::peer& hash, char* buffer, uint32_t index,
                                  uint64_t offset, int32_t len, int32_t file_type,
                                  uint32_t extra_index);
// Live data by chunk index and byte offset in the chunk.
int32_t file_system_write_live_file(const VM::peer& hash, const char* buffer, uint32_t chunk_idx,
                                    uint32_t offset, int32_t len);
int32_t file_system_read_live_file(const VM::peer& hash, char* buffer, uint32_t chunk_idx,
                                   uint32_t offset, int32_t len);

// ---- Loading a task's file set. ----

// Makes the task's file queue unless it has one (waits while a deletion of
// the hash is pending). `torrent` may be null; when given, its piece hashes
// are taken over. A metafile storage cannot hold (piece length other than
// 262,144, unsafe paths) leaves the queue without a metafile. 0.
int32_t file_system_load_file(const VM::peer& hash, const std::wstring& torrent_path,
                              VM::torrent_file* torrent, const std::wstring& json_path,
                              const std::wstring& dir, const CVpBitField& bitfield,
                              uint64_t total_len, bool copyright);
int32_t file_system_load_live_file(const VM::peer& hash, const std::wstring& dir,
                                   const std::wstring& channel_name);
// The metafile has arrived: the queue takes its file list (moving the
// temporary single file) and restores backups in the background. 0, or -1
// when the metafile is refused.
int32_t file_system_open_task_files(const VM::peer& hash, const std::wstring& torrent_path,
                                    VM::torrent_file* torrent);

// ---- Queries of the task's file queue (neutral answer without one). ----

int32_t file_system_get_piece_size(const VM::peer& hash, uint32_t piece_idx);  // -1
uint32_t file_system_get_piece_index_by_offset(const VM::peer& hash, const std::wstring& file_name,
                                               uint64_t offset);  // 0
uint32_t file_system_get_piece_len(const VM::peer& hash);                       // 0
uint32_t file_system_get_piece_count(const VM::peer& hash);                     // 0
std::wstring file_system_get_task_name(const VM::peer& hash);                   // empty
uint64_t file_system_get_task_len(const VM::peer& hash);                        // 0
uint64_t file_system_get_file_len(const VM::peer& hash, const std::wstring& file_name);  // 0
std::wstring file_system_get_task_torrent(const VM::peer& hash);                // empty
std::wstring file_system_get_task_json(const VM::peer& hash);                   // empty
std::wstring file_system_get_task_dir(const VM::peer& hash);                    // empty
// Fills one record per file in file order; 0 (also for a null list).
int32_t file_system_get_subfile_info(const VM::peer& hash, std::vector<CSubFileInfo>* files);
// First and last piece of a file by the stored piece length; -1 for an
// unknown task or file.
int32_t file_system_get_file_piece_range(const VM::peer& hash, const std::wstring& file_name,
                                         uint32_t& first, uint32_t& last);
int32_t file_system_get_file_head_tail_offset(const VM::peer& hash, const std::wstring& file_name,
                                              uint32_t& head, uint32_t& tail);
uint64_t file_system_get_remaining_bytes(const VM::peer& hash);                 // 0
CVpBitField file_system_get_bitfield(const VM::peer& hash);                     // empty
CVpBitField file_system_get_file_bitfield(const VM::peer& hash, uint64_t offset);  // empty
bool file_system_first_file_suffix_empty(const VM::peer& hash);                 // false
// kind 1: ".rmvb", kind 2: ".mp4" (lower-cased extension of the first file).
bool file_system_first_file_has_extension(const VM::peer& hash, int32_t kind);  // false
bool file_system_first_file_is_mp4(const VM::peer& hash);                       // true
// Checks that every file exists; missing files go to `missing` and their
// pieces are cleared in `bitfield`; pieces in backups and in `need_check`
// are set. The queue takes the result. True when nothing is missing.
bool file_system_verify_files(const VM::peer& hash, std::vector<CSubFileInfo>& missing,
                              CVpBitField& bitfield, const CVpBitField& need_check);  // false
// Re-reads every piece set in `pieces` from the task's files and checks it
// against its piece hash (a task without metafile: that it reads whole).
// Pieces that fail are cleared in `pieces`; storage's own bitfield takes the
// outcome. Answers the number that failed, -1 without a file queue. Runs on
// the caller's thread (a whole piece read and hashed per set bit).
int32_t file_system_check_pieces(const VM::peer& hash, CVpBitField& pieces);
// A fingerprint of the task's data files (sizes and modification times); it
// changes whenever a file is written, truncated or replaced. 0 without a
// file queue or without files.
uint64_t file_system_get_data_stamp(const VM::peer& hash);
// A stepped check of a task's stored pieces (VmStoredPieceCheck): begin
// makes every piece unchecked (a player's read checks it first) and holds
// the data stamp at 0 until end; check_piece checks one piece, records it
// in the file queue and answers 1 passed, 0 failed, -1 without a queue.
int32_t file_system_begin_piece_check(const VM::peer& hash);
int32_t file_system_check_piece(const VM::peer& hash, uint32_t piece);
void file_system_end_piece_check(const VM::peer& hash);
// Whether the task's file queue has its metafile (on-demand data files and
// piece hashes); false without a queue.
bool file_system_has_metafile(const VM::peer& hash);
// Whether a data file of the metafile already held data when the queue took
// the metafile (CVmFileQueue::found_stored_data).
bool file_system_found_stored_data(const VM::peer& hash);
// Whether a piece-sized write into the task's folder succeeds now (the
// probe file is removed): 0, 3 full disk, 4 another write error, -1 without
// a file queue.
int32_t file_system_probe_write(const VM::peer& hash);
// Gives the task's file queue its compressed MP4 head records (served to
// peers as small-file type 4). 0, -1 without a queue.
int32_t file_system_set_mp4_heads(const VM::peer& hash, const std::vector<MP4HeadInfo>& heads);
// Start of the first missing piece after `offset`, 0 when the piece holding
// the offset is missing itself.
uint64_t file_system_get_next_missing_offset(const VM::peer& hash, uint64_t offset);  // 0
int32_t file_system_get_chunk_info(const VM::peer& hash, ChunkInfo& info, uint32_t chunk_idx);
int32_t file_system_delete_chunk_files_by_utc(const VM::peer& hash, uint32_t utc);  // -1

// ---- Piece-cache and cycle-cache controls. ----

bool file_system_piece_cache_full();
void file_system_set_playing_hash(const VM::peer& hash, bool playing);
// Adds the downloaded and total sub-piece counts of the range (whole first
// piece from the offset) to the caller's counters; 0.
int32_t file_system_query_subpiece_download(const VM::peer& hash, const std::wstring& file_name,
                                            uint64_t offset, int32_t len, int32_t& downloaded,
                                            int32_t& total);
// Number of complete pieces from `first_piece` on.
int32_t file_system_count_complete_pieces(const VM::peer& hash, uint32_t first_piece);
bool file_system_has_cycle_cache(const VM::peer& hash);
// 0, or -1 (memory size below 30 MiB, unknown type).
int32_t file_system_start_vod_cycle_cache(const VM::peer& hash, const std::wstring& dir,
                                          uint64_t mem_size, uint64_t file_len, bool preload);
int32_t file_system_start_live_cycle_cache(const VM::peer& hash, const std::wstring& dir,
                                           uint64_t mem_size);
int32_t file_system_set_cycle_cache_torrent(const VM::peer& hash, const char* buffer, int32_t len);
// On-demand: index = piece; live: index = piece number, offset = chunk index.
int32_t file_system_set_cycle_cache_position(const VM::peer& hash, uint32_t index, uint32_t offset);
void file_system_set_cycle_cache_total_size(const VM::peer& hash, uint64_t size);
// Hands a preloading cycle cache's pieces to the piece cache (to be written
// to the task's files) and stops the cycle cache.
void file_system_clear_media_cache(const VM::peer& hash);
uint32_t file_system_get_chunk_size(const VM::peer& hash, uint32_t chunk_idx);
int32_t file_system_update_chunk_info(const VM::peer& hash, const std::vector<ChunkInfo>& chunks);

// ---- Path utilities. ----

// Size of a regular file; -1 when missing or not a regular file.
int64_t file_system_get_file_size(const std::wstring& path);
int64_t get_file_size(const std::wstring& path);
// 0 when exactly `len` bytes were read at `offset` of the file, else -1.
int32_t read_file_range(const std::wstring& path, char* buffer, uint64_t offset, int32_t len);

// Releases the piece-storage singletons at kernel stop, after
// FileSystem::CVmMp4ParserThread::stop() and FileSystem::CVmFileThread::stop():
// queued operations are dropped, cached pieces freed, file queues closed.
void file_system_destroy_all();
