/*
 * Offers storage to the rest of the program as free functions over a set of singletons. Creating,
 * deleting, closing, rebuilding, loading data for seeding and MP4 work are packed into a
 * CVmFileOpConfiguration and posted as operations, while the direct reads, writes and queries run
 * on the caller's thread. Direct reads and writes of media data first ask whether the task has a
 * cycle cache and then use that alone; otherwise they use the piece cache, and the player and live
 * reads fall back to the file pool. VOD pieces are keyed by index, live ones by two numbers packed
 * into 64 bits.
 */
#include "kernel/fcb/VmFileSystem.h"

#include <algorithm>

#include "VM/VmTorrentParser.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFileCycleCacheManager.h"
#include "kernel/fcb/CVmFileOpQueue.h"
#include "kernel/fcb/CVmFilePieceCache.h"
#include "kernel/fcb/CVmFilePlayingInfo.h"
#include "kernel/fcb/CVmFilePool.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/fcb/CVmMp4ParserWorker.h"
#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/fcb/VmStorageReport.h"
#include "kernel/fcb/VmTaskCalls.h"

using namespace FileSystem;

namespace {

CVmFilePool& pool() { return CVmFilePool::instance(); }
CVmFilePieceCache& cache() { return CVmFilePieceCache::instance(); }
CVmFileCycleCacheManager& cycles() { return CVmFileCycleCacheManager::instance(); }

// Each operation starts from here, so the task's hash is always filled in; callers set just the
// fields their operation needs and leave the others at their defaults.
std::unique_ptr<CVmFileOpConfiguration> config_for(const VM::peer& hash) {
  auto config = std::make_unique<CVmFileOpConfiguration>();
  config->hash = hash;
  return config;
}

// Ownership of the configuration moves to the factory, so a caller must not touch it after this
// call.
int32_t post(int32_t type, std::unique_ptr<CVmFileOpConfiguration> config) {
  return CVmFileOpFactory::instance().create_operation(type, std::move(config));
}

// The chunk takes the low 32 bits and the second number the high 32: chunk 7 with 2 gives 2 *
// 4294967296 + 7 = 8589934599. The second number is a piece number when live data is written and a
// byte offset when it is read by file_system_read_live_file. It is 64 bits wide so that the shift
// does not lose it.
constexpr uint64_t pack_live(uint32_t chunk, uint64_t high) { return (high << 32) | chunk; }

} // namespace

// ---- Posting entry points ----

int32_t file_system_create_file(const VM::peer& hash, const std::wstring& torrent_path,
                                const std::wstring& dir, bool copyright) {
  dump20("Create file Task|infohash_id:%1%|copyright:%2%|", hex_of(hash), copyright);
  auto config = config_for(hash);
  config->torrent_path = torrent_path;
  config->directory = dir;
  config->copyright = copyright;
  return post(kOpCreateFile, std::move(config));
}

int32_t file_system_read_file_for_seed(const VM::peer& hash, uint32_t piece_idx, uint64_t offset,
                                       int32_t len, bool vod) {
  dump20("Read file Task for seed|infohash_id:%1%|piece idx:%2%|offset:%3%|len:%4%|", hex_of(hash),
         piece_idx, offset, len);
  // Most requests are for a piece the cache holds already: the operation
  // would find it there and do nothing, at the price of an allocation and
  // a wake of the file thread per request.
  if (len != 0) {
    // For a live task piece_idx carries the chunk and the offset picks the piece inside it, which
    // gives the same key as file_system_write_live_file. A request of length 0 skips this test and
    // is always posted.
    const uint64_t key = vod ? piece_idx : pack_live(piece_idx, offset >> kPieceShift);
    if (cache().holds_piece(hash, key, kSmallFileMedia)) return 0;
  }
  auto config = config_for(hash);
  config->piece_idx = piece_idx;
  config->offset = static_cast<int64_t>(offset);
  config->length = len;
  config->vod = vod;
  config->for_seed = true;
  config->file_type = kSmallFileMedia;
  return post(kOpReadMediaForSeed, std::move(config));
}

// The index travels in piece_idx. Unlike the media variant there is no look into the cache first,
// so every call posts an operation.
int32_t file_system_read_small_file_for_seed(const VM::peer& hash, int32_t file_type,
                                             uint32_t index) {
  dump20("Read small file Task for seed|infohash_id:%1%|filetype:%2%|", hex_of(hash), file_type);
  auto config = config_for(hash);
  config->file_type = file_type;
  config->piece_idx = index;
  config->for_seed = true;
  return post(kOpReadSmallForSeed, std::move(config));
}

int32_t file_system_delete_file(const VM::peer& hash, bool delete_files) {
  dump20("Delete file Task|infohash_id:%1%|", hex_of(hash));
  // Done on the caller's thread before the operation is posted, so from here on reads and writes
  // no longer depend on the cycle cache being stopped later. The hash registry entry is dropped
  // only for tasks that had such a cache.
  if (cycles().has_cache(hash)) {
    cycles().stop_cycle_cache(hash);
    CVmPieceHashRegistry::instance().remove(hash);
  }
  // Set before posting, so the mark is in place whenever the operation gets to run.
  pool().mark_deleting(hash);
  auto config = config_for(hash);
  config->delete_files = delete_files;
  return post(kOpDeleteFile, std::move(config));
}

int32_t file_system_close_file(const VM::peer& hash) {
  dump20("Close file Task|infohash_id:%1%|", hex_of(hash));
  return post(kOpCloseFile, config_for(hash));
}

int32_t file_system_rebuild_file(const VM::peer& hash) {
  dump20("Rebuild file Task|infohash_id:%1%|", hex_of(hash));
  return post(kOpRebuild, config_for(hash));
}

// query_offset and query_time are references but are only read: their values are copied into the
// configuration, so the operation does not depend on the caller's variables staying alive. The
// length of the subfile is asked from the task layer here, before posting.
int32_t file_system_parse_mp4(const VM::peer& hash, const std::wstring& dir,
                              const std::wstring& file_name, int64_t& query_offset,
                              int64_t& query_time, int32_t file_index, int32_t request_tag) {
  auto config = config_for(hash);
  config->directory = dir;
  config->mp4_file_name = file_name;
  config->offset = query_offset;
  config->time = query_time;
  config->file_index = file_index;
  config->request_tag = request_tag;
  config->file_length = task_get_subfile_length(hash, file_index);
  return post(kOpMp4Parse, std::move(config));
}

int32_t file_system_set_download_position_by_time(const VM::peer& hash, const std::wstring& dir,
                                                  const std::wstring& file_name, int64_t& time,
                                                  int32_t file_index, int32_t request_tag) {
  // Without a file name there is nothing to parse, so no operation is posted. The caller's time
  // and request tag are sent straight back in a message with key_time -1, and the function returns
  // -1.
  if (file_name.empty()) {
    auto answer = std::make_unique<message::get_mp4_download_pos>();
    answer->hash = hash;
    answer->file_index = file_index;
    answer->q_time = time;
    answer->serial = request_tag;
    answer->key_time = -1;
    // The pump owns the message only once the post has returned 0; on any other result the
    // unique_ptr keeps it and frees it on return.
    if (post_to_message_pump(1, kMsgMp4DownloadPos, answer.get()) == 0) answer.release();
    return -1;
  }
  CVmFilePlayingInfo::download_posistion_info request;
  request.hash = hash;
  request.file_index = file_index;
  request.file_name = file_name;
  request.directory = dir;
  request.time = time;
  // Stored before the operation is posted, so the request can be found as soon as the operation
  // runs.
  CVmFilePlayingInfo::instance().store_request(request);
  auto config = config_for(hash);
  config->directory = dir;
  config->time = time;
  config->file_index = file_index;
  config->mp4_file_name = file_name;
  config->request_tag = request_tag;
  dump20("mobile player set download position by time|infohash_id=%1%|file_name=%2%|time=%3%|"
         "file_index=%4%|",
         hex_of(hash), file_name, time, file_index);
  // The result of posting is not passed on: 0 tells the caller that the request was stored.
  post(kOpSetPositionByTime, std::move(config));
  return 0;
}

void file_system_cancel_mp4_op(int32_t type) { CVmMp4ParserThread::instance()->cancel(type); }

void file_system_clear_playing_info(const VM::peer& hash) {
  CVmFilePlayingInfo::instance().clear_for(hash);
}

// ---- Synchronous data paths ----

int32_t file_system_write_file(const VM::peer& hash, const char* buffer, uint32_t piece_idx,
                               uint32_t offset, int32_t len) {
  if (buffer == nullptr) return -1;
  dump20("Write file Task|infohash_id:%1%|piece idx:%2%|offset:%3%|len=%4%|", hex_of(hash),
         piece_idx, offset, len);
  // The offset counts from the start of the piece, not of the task. A task with a cycle cache
  // writes there and its data never reaches the piece cache by this route.
  if (cycles().has_cache(hash)) return cycles().write(hash, buffer, piece_idx, offset, len);
  return cache().write_data(hash, buffer, piece_idx, static_cast<int32_t>(offset), len,
                            kSmallFileMedia, true, kDataVod);
}

// Fills the buffer piece by piece, from the piece cache where it can and from the files where it
// cannot. It returns 0 only when all len bytes were delivered; on -1 the front of the buffer may
// already have been overwritten.
int32_t file_system_read_file_for_player(const VM::peer& hash, const std::wstring& file_name,
                                         char* buffer, uint64_t offset, int32_t len) {
  dump20("Read file Task for player|infohash_id:%1%|filename:%2%|offset:%3%|len:%4%|", hex_of(hash),
         file_name, offset, len);
  if (buffer == nullptr || len <= 0) return -1;
  if (cycles().has_cache(hash)) return cycles().read(hash, buffer, offset, len);
  // The caller counts from the start of the named file, while the piece cache and the pool address
  // the task as one run of bytes.
  uint64_t at = pool().get_total_offset(hash, file_name, offset);
  int64_t remaining = len;
  // The first step ends at the next piece boundary, so no single read crosses two pieces. Starting
  // 1000 bytes into a piece with len 2 * kPieceSize, the steps are kPieceSize - 1000, kPieceSize
  // and 1000.
  int64_t step = std::min<int64_t>(static_cast<int64_t>(kPieceSize - (at & kPieceMask)), remaining);
  char* out = buffer;
  while (remaining > 0) {
    if (cache().read_data(hash, out, at, static_cast<int32_t>(step), kSmallFileMedia) != 0) {
      CVmScopedElapsed probe(28, 200);
      uint32_t failed = 0;
      // Reached only after a miss in the piece cache. A result of -2 names the bad piece in
      // failed, and the task layer is told so that it does not go on counting it as present; other
      // errors just end the read.
      const int32_t rc = pool().read_checked(hash, out, at, static_cast<int32_t>(step), failed);
      if (rc == -2) {
        // Changed in the files since it was stored: never served.
        notify_piece_erased(hash, failed, kDataVod);
        storage_report(
            "task " + hash.to_hex() + ": stored piece " + std::to_string(failed) +
            " failed its check when read for the player; it is dropped and will be fetched again");
      }
      // Leaves remaining above 0, which turns into -1 at the end.
      if (rc != 0) break;
    }
    remaining -= step;
    if (remaining == 0) break;
    at += static_cast<uint64_t>(step);
    out += step;
    step = std::min<int64_t>(remaining, kPieceSize);
  }
  return remaining == 0 ? 0 : -1;
}

// Only media data can live in a cycle cache, so other file types go to the piece cache even when
// the task has one. There is no fallback to the file pool at this level.
int32_t file_system_read_data(const VM::peer& hash, char* buffer, uint64_t offset, int32_t len,
                              int32_t file_type) {
  if (buffer == nullptr || len <= 0) return -1;
  if (file_type != kSmallFileMedia || !cycles().has_cache(hash))
    return cache().read_data(hash, buffer, offset, len, file_type);
  return cycles().read(hash, buffer, offset, len);
}

int32_t file_system_read_for_seed(const VM::peer& hash, char* buffer, uint32_t index,
                                  uint64_t offset, int32_t len, int32_t file_type,
                                  uint32_t extra_index) {
  if (buffer == nullptr || len <= 0) return -1;
  // The cycle cache is addressed by absolute byte, so index 3 with offset 100 becomes 3 *
  // kPieceSize + 100. Widening index first keeps the product in 64 bits.
  if (file_type == kSmallFileMedia && cycles().has_cache(hash))
    return cycles().read(hash, buffer, uint64_t{index} * kPieceSize + offset, len);
  // An MP4 head needs two numbers to be identified: extra_index goes into the low half of the key
  // and index into the high half. Other types are keyed by index alone.
  const uint64_t key = file_type == kSmallFileMp4Head ? pack_live(extra_index, index) : index;
  return cache().read_data_for_seed(hash, buffer, key, static_cast<int64_t>(offset), len,
                                    file_type);
}

int32_t file_system_write_live_file(const VM::peer& hash, const char* buffer, uint32_t chunk_idx,
                                    uint32_t offset, int32_t len) {
  if (buffer == nullptr) return -1;
  dump20("LiveFileUtil Write Live file|infohash_id:%1%|chunk idx:%2%|offset:%3%|len=%4%|",
         hex_of(hash), chunk_idx, offset, len);
  // The offset counts from the start of the chunk. Its upper bits give the piece number for the
  // key and the rest gives the place inside that piece, so an offset of kPieceSize + 5 means piece
  // 1, byte 5.
  const uint64_t key = pack_live(chunk_idx, offset >> kPieceShift);
  const auto in_piece = static_cast<int32_t>(offset & kPieceMask);
  if (cycles().has_cache(hash)) return cycles().write(hash, buffer, key, in_piece, len);
  return cache().write_data(hash, buffer, key, in_piece, len, kSmallFileMedia, true, kDataLive);
}

// Reads a run of bytes that may span several chunks, starting at an offset inside chunk_idx. The
// chunk sizes decide where one chunk ends and the next begins, so they must be known for every
// chunk touched. As in the player read, a failure can leave the buffer partly filled.
int32_t file_system_read_live_file(const VM::peer& hash, char* buffer, uint32_t chunk_idx,
                                   uint32_t offset, int32_t len) {
  dump20("Read Live file|infohash_id:%1%|chunk idx:%2%|offset:%3%|len=%4%|", hex_of(hash),
         chunk_idx, offset, len);
  if (buffer == nullptr || len <= 0) return -1;
  const bool cycle = cycles().has_cache(hash);
  uint64_t at = offset;
  uint32_t chunk = chunk_idx;
  int64_t remaining = len;
  int64_t step = std::min<int64_t>(static_cast<int64_t>(kPieceSize - (at & kPieceMask)), remaining);
  char* out = buffer;
  while (remaining > 0) {
    uint64_t size = file_system_get_chunk_size(hash, chunk);
    // Size 0 means the chunk is unknown; without it the end of the chunk cannot be found, and the
    // read gives up.
    if (size == 0) return -1;
    while (at >= size) {
      at -= size;
      ++chunk;
      size = file_system_get_chunk_size(hash, chunk);
      if (size == 0) return -1;
      step = std::min<int64_t>(step, static_cast<int64_t>(size - at));
    }
    // Cuts the step at the end of the chunk. With 300 bytes in the chunk, at 200 and step 250, the
    // step becomes 100; the next turn finds at equal to 300 and moves on to byte 0 of the
    // following chunk.
    if (at + static_cast<uint64_t>(step) > size) step = static_cast<int64_t>(size - at);
    // The high half is the byte offset inside the chunk here, not a piece number as in the write
    // path.
    const uint64_t key = pack_live(chunk, at);
    // A miss in the cycle cache ends the read, because such a task does not fall back to the
    // files. Otherwise the pool is asked only when the piece cache has failed.
    if (cycle) {
      if (cycles().read(hash, out, key, static_cast<int32_t>(step)) != 0) break;
    } else if (cache().read_data(hash, out, key, static_cast<int32_t>(step), kSmallFileMedia) !=
                   0 &&
               pool().read(hash, out, key, static_cast<int32_t>(step)) != 0) {
      break;
    }
    remaining -= step;
    if (remaining == 0) break;
    at += static_cast<uint64_t>(step);
    out += step;
    step = std::min<int64_t>(remaining, kPieceSize);
  }
  return remaining == 0 ? 0 : -1;
}

// ---- Loading ----

int32_t file_system_load_file(const VM::peer& hash, const std::wstring& torrent_path,
                              VM::torrent_file* torrent, const std::wstring& json_path,
                              const std::wstring& dir, const CVpBitField& bitfield,
                              uint64_t total_len, bool copyright) {
  dump20("Load file Task|infohash_id:%1%|copyright:%2%|", hex_of(hash), copyright);
  // Runs at once on the caller's thread instead of being posted, so its result is that of the load
  // itself.
  return pool().load_task(hash, torrent_path, torrent, json_path, dir, bitfield, total_len,
                          copyright);
}

int32_t file_system_load_live_file(const VM::peer& hash, const std::wstring& dir,
                                   const std::wstring& channel_name) {
  dump20("Load file Task|infohash_id:%1%|dir:%2%|channel name:%3%|", hex_of(hash), dir,
         channel_name);
  return pool().load_live_task(hash, dir, channel_name);
}

int32_t file_system_open_task_files(const VM::peer& hash, const std::wstring& torrent_path,
                                    VM::torrent_file* torrent) {
  const int32_t rc = pool().set_torrent_download(hash, true, torrent_path, torrent);
  // The task is registered with the piece cache only after the pool has accepted the metafile.
  if (rc == 0) cache().add_restore_task(hash);
  return rc;
}

// ---- Queries ----

int32_t file_system_get_piece_size(const VM::peer& hash, uint32_t piece_idx) {
  dump20("Get piece size Task|infohash_id:%1%|piece idx:%2%|", hex_of(hash), piece_idx);
  return static_cast<int32_t>(pool().get_piece_length(hash, piece_idx));
}

uint32_t file_system_get_piece_index_by_offset(const VM::peer& hash, const std::wstring& file_name,
                                               uint64_t offset) {
  dump20("Get piece idex by offset Task|infohash_id:%1%|filename:%2%|offset:%3%|", hex_of(hash),
         file_name, offset);
  // The index counts from the start of the task, not of the named file, because the file's own
  // offset is converted to a task offset before the shift.
  return static_cast<uint32_t>(pool().get_total_offset(hash, file_name, offset) >> kPieceShift);
}

uint32_t file_system_get_piece_len(const VM::peer& hash) {
  dump20("Get task piece len Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_task_piece_len(hash);
}

uint32_t file_system_get_piece_count(const VM::peer& hash) {
  dump20("Get task piece count Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_piece_count(hash);
}

std::wstring file_system_get_task_name(const VM::peer& hash) {
  dump20("Get task name Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_task_name(hash);
}

uint64_t file_system_get_task_len(const VM::peer& hash) {
  dump20("Get task len Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_task_len(hash);
}

uint64_t file_system_get_file_len(const VM::peer& hash, const std::wstring& file_name) {
  dump20("Get file len Task|infohash_id:%1%|filename:%2%|", hex_of(hash), file_name);
  return pool().get_file_length(hash, file_name);
}

std::wstring file_system_get_task_torrent(const VM::peer& hash) {
  dump20("Get task torrent Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_task_torrent(hash);
}

std::wstring file_system_get_task_json(const VM::peer& hash) {
  dump20("Get task json Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_json(hash);
}

std::wstring file_system_get_task_dir(const VM::peer& hash) {
  dump20("Get task dir Task|infohash_id:%1%|", hex_of(hash));
  return pool().get_directory(hash);
}

int32_t file_system_get_subfile_info(const VM::peer& hash, std::vector<CSubFileInfo>* files) {
  dump20("Get subfile info Task|infohash_id:%1%|", hex_of(hash));
  // A null vector counts as success and the pool is not asked.
  if (files == nullptr) return 0;
  return pool().get_sub_file_infos(hash, *files);
}

int32_t file_system_get_file_piece_range(const VM::peer& hash, const std::wstring& file_name,
                                         uint32_t& first, uint32_t& last) {
  dump20("Get file idx start and end Task|infohash_id:%1%|filename:%2%|", hex_of(hash), file_name);
  return pool().get_file_piece_range(hash, file_name, first, last);
}

int32_t file_system_get_file_head_tail_offset(const VM::peer& hash, const std::wstring& file_name,
                                              uint32_t& head, uint32_t& tail) {
  dump20("Get file head offset and tail offset|infohash_id:%1%|filename:%2%|", hex_of(hash),
         file_name);
  return pool().get_file_head_tail_offset(hash, file_name, head, tail);
}

uint64_t file_system_get_remaining_bytes(const VM::peer& hash) {
  return pool().get_remaining_bytes(hash);
}

CVpBitField file_system_get_bitfield(const VM::peer& hash) { return pool().get_bitfield(hash); }

CVpBitField file_system_get_file_bitfield(const VM::peer& hash, uint64_t offset) {
  return pool().get_file_bitfield_at(hash, offset);
}

bool file_system_first_file_suffix_empty(const VM::peer& hash) {
  return pool().first_file_finished(hash);
}

bool file_system_first_file_has_extension(const VM::peer& hash, int32_t kind) {
  return pool().first_file_has_extension(hash, kind);
}

bool file_system_first_file_is_mp4(const VM::peer& hash) { return pool().first_file_is_mp4(hash); }

bool file_system_verify_files(const VM::peer& hash, std::vector<CSubFileInfo>& missing,
                              CVpBitField& bitfield, const CVpBitField& need_check) {
  return pool().verify_files(hash, missing, bitfield, need_check);
}

int32_t file_system_check_pieces(const VM::peer& hash, CVpBitField& pieces) {
  return pool().check_pieces(hash, pieces);
}

uint64_t file_system_get_data_stamp(const VM::peer& hash) { return pool().data_stamp(hash); }

int32_t file_system_begin_piece_check(const VM::peer& hash) {
  return pool().begin_piece_check(hash);
}

int32_t file_system_check_piece(const VM::peer& hash, uint32_t piece) {
  return pool().check_piece(hash, piece);
}

void file_system_end_piece_check(const VM::peer& hash) { pool().end_piece_check(hash); }

// Both tests are needed: a task can have a queue in the pool without being marked as a torrent
// download.
bool file_system_has_metafile(const VM::peer& hash) {
  return pool().has_queue(hash) && pool().is_torrent_download(hash);
}

bool file_system_found_stored_data(const VM::peer& hash) { return pool().found_stored_data(hash); }

int32_t file_system_probe_write(const VM::peer& hash) { return pool().probe_write(hash); }

int32_t file_system_set_mp4_heads(const VM::peer& hash, const std::vector<MP4HeadInfo>& heads) {
  return pool().set_mp4_heads(hash, heads);
}

uint64_t file_system_get_next_missing_offset(const VM::peer& hash, uint64_t offset) {
  return pool().get_next_missing_offset(hash, offset);
}

int32_t file_system_get_chunk_info(const VM::peer& hash, ChunkInfo& info, uint32_t chunk_idx) {
  return pool().get_chunk_info(hash, info, chunk_idx);
}

int32_t file_system_delete_chunk_files_by_utc(const VM::peer& hash, uint32_t utc) {
  dump20("LiveFileUtil delete_chunk_files_by_utc |infohash_id:%1%|utc:%2%|", hex_of(hash), utc);
  return pool().delete_chunk_files_by_utc(hash, utc);
}

// ---- Piece-cache and cycle-cache controls ----

bool file_system_piece_cache_full() { return cache().is_full(); }

void file_system_set_playing_hash(const VM::peer& hash, bool playing) {
  cache().set_playing_hash(hash, playing);
}

// Adds up, piece by piece, how many sub-pieces of a range are present and how many there are. The
// results are added to downloaded and total, so the caller must set both before the call. The
// return value is always 0.
int32_t file_system_query_subpiece_download(const VM::peer& hash, const std::wstring& file_name,
                                            uint64_t offset, int32_t len, int32_t& downloaded,
                                            int32_t& total) {
  uint64_t at = pool().get_total_offset(hash, file_name, offset);
  int64_t remaining = len;
  int64_t step = static_cast<int64_t>(kPieceSize - (at & kPieceMask));
  while (remaining > 0) {
    int32_t step_total = 0;
    int32_t got = cache().count_subpieces(hash, at, static_cast<int32_t>(step), step_total);
    // 0 from the piece cache may just mean that it does not hold the piece, so the files are asked
    // instead. step_total is cleared first, so a total left by the cache does not mix with the
    // pool's.
    if (got == 0) {
      step_total = 0;
      got = pool().query_subpieces(hash, at, static_cast<int32_t>(step), step_total);
    }
    downloaded += got;
    total += step_total;
    remaining -= step;
    if (remaining <= 0) break;
    at += static_cast<uint64_t>(step);
    step = std::min<int64_t>(remaining, kPieceSize);
  }
  dump20("Query sub piece download Task|infohash_id:%1%|filename:%2%|offset:%3%|len:%4%|total:%5%|"
         "downloaded:%6%|",
         hex_of(hash), file_name, offset, len, total, downloaded);
  return 0;
}

// Counts the unbroken run of complete pieces from first_piece on. If pieces 5 and 6 are complete
// and 7 is not, starting at 5 gives 2, whatever follows 7.
int32_t file_system_count_complete_pieces(const VM::peer& hash, uint32_t first_piece) {
  uint64_t at = uint64_t{first_piece} * kPieceSize;
  int32_t count = 0;
  for (;;) {
    int32_t total = 0;
    int32_t got = cache().count_subpieces(hash, at, static_cast<int32_t>(kPieceSize), total);
    if (got == 0) {
      total = 0;
      got = pool().query_subpieces(hash, at, static_cast<int32_t>(kPieceSize), total);
    }
    // A piece counts as complete only with exactly 16 sub-pieces present. This is also the sole
    // way out of the loop, so it relies on both sources giving another number past the end of the
    // task.
    if (got != 16) return count;
    ++count;
    at += kPieceSize;
  }
}

bool file_system_has_cycle_cache(const VM::peer& hash) { return cycles().has_cache(hash); }

int32_t file_system_start_vod_cycle_cache(const VM::peer& hash, const std::wstring& dir,
                                          uint64_t mem_size, uint64_t file_len, bool preload) {
  const int32_t rc = cycles().start_cycle_cache(hash, dir, mem_size, kDataVod, preload);
  // The file length can be recorded only once the cache exists, so this is skipped when starting
  // failed.
  if (rc == 0) cycles().set_cache_value(hash, 1, file_len);
  return rc;
}

int32_t file_system_start_live_cycle_cache(const VM::peer& hash, const std::wstring& dir,
                                           uint64_t mem_size) {
  return cycles().start_cycle_cache(hash, dir, mem_size, kDataLive, false);
}

int32_t file_system_set_cycle_cache_torrent(const VM::peer& hash, const char* buffer, int32_t len) {
  return cycles().set_torrent(hash, buffer, len);
}

int32_t file_system_set_cycle_cache_position(const VM::peer& hash, uint32_t index,
                                             uint32_t offset) {
  // Type 0 is treated as having no cycle cache, and the position is refused with -1. For a live
  // task offset becomes the low half of the packed position and index the high half; for VOD index
  // is used alone and offset is ignored.
  const int32_t type = cycles().get_task_type(hash);
  if (type == 0) return -1;
  cycles().set_play_position(hash, type == kDataLive ? pack_live(offset, index) : index);
  return 0;
}

void file_system_set_cycle_cache_total_size(const VM::peer& hash, uint64_t size) {
  cycles().set_total_size(hash, size);
}

// Moves the media pieces from the cycle cache into the piece cache and then ends the cycle cache.
// The order matters: the pieces have to be taken out before the cache that holds them is stopped,
// and afterwards reads of this task go by way of the piece cache.
void file_system_clear_media_cache(const VM::peer& hash) {
  CVmFilePieceCache::PieceMap pieces;
  cycles().take_media_cache(hash, pieces);
  cache().take_pieces(hash, pieces);
  cycles().stop_cycle_cache(hash);
}

// 0 stands for an unknown chunk, which file_system_read_live_file takes as the signal to stop. The
// size comes from the same place that file_system_update_chunk_info writes to: the cycle cache
// when there is one, otherwise the pool.
uint32_t file_system_get_chunk_size(const VM::peer& hash, uint32_t chunk_idx) {
  if (cycles().has_cache(hash))
    return static_cast<uint32_t>(cycles().get_cache_value(hash, chunk_idx));
  ChunkInfo info;
  return pool().get_chunk_info(hash, info, chunk_idx) == 0 ? info.chunk_size : 0;
}

int32_t file_system_update_chunk_info(const VM::peer& hash, const std::vector<ChunkInfo>& chunks) {
  if (!cycles().has_cache(hash)) return pool().update_chunk_info(hash, chunks);
  // The cycle cache is given just the size of each chunk, under its chunk index; the other fields
  // of ChunkInfo are not kept on this path.
  for (const auto& c : chunks)
    cycles().set_cache_value(hash, c.chunk_idx, c.chunk_size);
  return 0;
}

// ---- Path utilities ----

int64_t file_system_get_file_size(const std::wstring& path) { return stat_file_size(path); }

int64_t get_file_size(const std::wstring& path) { return stat_file_size(path); }

int32_t read_file_range(const std::wstring& path, char* buffer, uint64_t offset, int32_t len) {
  if (buffer == nullptr || len <= 0) return -1;
  const int64_t size = stat_file_size(path);
  // Part of a range is never returned: with a file of 100 bytes, offset 90 and len 20 would need
  // 110 bytes, so the call fails before anything is opened.
  if (size < 0 || static_cast<uint64_t>(size) < offset + static_cast<uint64_t>(len)) return -1;
  int fd = -1;
  int error = 0;
  // Opening must not create: the file was found above; a vanished one fails.
  if (open_file_handle(path, fd, error) != 0) return -1;
  const int32_t rc = read_at(fd, buffer, offset, static_cast<uint32_t>(len), error);
  close_file_handle(fd);
  return rc == 0 ? 0 : -1;
}

// Ends all storage state of the process; the test fixture calls it after each test so that the
// next one starts with fresh singletons. The operation queue goes first, ahead of the caches and
// the pool, and the file thread goes last. No other storage call may be running meanwhile, since
// those calls use the same singletons.
void file_system_destroy_all() {
  CVmFileOpQueue::release();
  // Workers hold the MP4 toolkit (and its sweep timer thread) initialised.
  CVmMp4ParserWorkerMap::instance().clear();
  CVmFilePieceCache::release();
  CVmFilePool::release();
  CVmFileCycleCacheManager::release();
  CVmFileThread::release();
}
