/*
 * Translates between a clip's own bytes and the pieces of the larger source file it lies in.
 * Player reads go in through read_buffer, which adds the clip's offset before asking storage;
 * fetched data comes back through write_piece, and on_downloaded then records the piece in the
 * bitfield. Storage is addressed by the task's hash, and piece indexes count from the start of the
 * source file, not of the clip. The bitfield must have its size before set_small_video_offset_size
 * runs, because placement marks only bits that exist.
 */
#include "kernel/Task/CVmSmallVideoTask.h"

#include <algorithm>

#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/VmTaskPieces.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/CVmFileCycleCacheManager.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"

CVmSmallVideoTask::CVmSmallVideoTask(const VM::peer& hash, const std::wstring& name, uint32_t size, uint8_t type)
    : m_type(type), m_size(size), m_name(name) {
  m_pair.hash = hash;
  // Rounds up so that a short tail gets its own bit: 1000 bytes need 1 piece, 792587 bytes need 4.
  // Other types keep zero bits, which is the state init_bitfield_from looks for.
  if (type == task::kSmallVideoHttp)
    m_bitfield.init(static_cast<uint32_t>((m_size + kPieceSize - 1) / kPieceSize));
}

CVmSmallVideoTask::~CVmSmallVideoTask() = default;

// Null until the first start. The task keeps ownership, and stop and on_remove halt the grid
// without destroying it, so the pointer outlives both.
IPeers* CVmSmallVideoTask::get_peers() {
  std::lock_guard lock(m_grid_mutex);
  return m_grid.get();
}

int64_t CVmSmallVideoTask::get_offset() {
  std::lock_guard lock(m_mutex);
  return m_offset;
}

int32_t CVmSmallVideoTask::start(int32_t state) {
  if (dump_enabled(8))
    dump_write(8, VM::format("[UI_OP]start_task CVmHttpTask|hash=%1%|name=%2%|status=%3%|", m_pair.hash.to_hex(),
                             m_name, state));
  IPeers* grid = get_peers();
  if (!grid) {
    auto made = create_peers();
    std::lock_guard lock(m_grid_mutex);
    m_grid = std::move(made);
    grid = m_grid.get();
  }
  // A repeated start does not resume a grid that is already running and not upload-only. Any other
  // state still creates the grid and resets its rate, but resumes nothing.
  if (state == 1281 && (grid->is_upload_only() || grid->get_pool_state() != 1281)) {
    grid->resume(true);
    grid->set_management_value(1);
  }
  grid->reset_global_rate();
  return 0;
}

int32_t CVmSmallVideoTask::stop() {
  if (dump_enabled(8))
    dump_write(8, VM::format("[UI_OP]stop_task|hash=%1%|name=%2%|", m_pair.hash.to_hex(), m_name));
  set_play_status(0);
  if (IPeers* grid = get_peers()) {
    grid->halt();
    grid->reset_global_rate();
  }
  file_system_close_file(m_pair.hash);
  return 0;
}

int32_t CVmSmallVideoTask::on_remove(bool) {
  file_system_delete_file(m_pair.hash, false);
  if (IPeers* grid = get_peers()) {
    grid->halt();
    grid->leave_trackers();
  }
  return 0;
}

// The statistics are filled in first, so the task's own values win where both write a field.
// Without a grid both peer counts stay 0.
int32_t CVmSmallVideoTask::get_task_info(task::task_info& info) {
  m_stats.fill_task_info(info);
  info.hash = m_pair.hash;
  info.status = m_state;
  info.error_code = get_last_error();
  info.file_size = m_size;
  info.file_name = m_name;
  int32_t connected = 0, candidates = 0;
  if (IPeers* grid = get_peers())
    grid->get_pool_counts(connected, candidates);
  info.link_users = static_cast<uint32_t>(connected);
  info.temp_peers = static_cast<uint32_t>(candidates);
  return 0;
}

int32_t CVmSmallVideoTask::get_subfile_infos(task::task_info& info) {
  m_stats.fill_task_info(info);
  info.file_name = m_name;
  info.hash = m_pair.hash;
  info.file_size = m_size;
  CSubFileInfo file;
  file.name = m_name;
  file.length = m_size;
  info.subfiles.push_back(file);
  return 0;
}

int32_t CVmSmallVideoTask::read_buffer(const std::wstring& file_name, uint64_t offset, int32_t length, int32_t,
                                       char* buffer) {
  int64_t clip = get_offset();
  if (clip < 0 || length <= 0 || !buffer)
    return -1;
  // For a clip placed at 600000, a read at 50000 becomes source position 650000, in piece 2.
  uint64_t position = offset + static_cast<uint64_t>(clip);
  uint32_t piece = static_cast<uint32_t>(position / kPieceSize);
  if (IPeers* grid = get_peers())
    grid->set_read_position(piece);
  if (file_name != m_name)
    return -1;
  file_system_set_cycle_cache_position(m_pair.hash, piece, 1);
  return file_system_read_file_for_player(m_pair.hash, file_name, buffer, position, length);
}

// Clearing the bit makes has_piece answer false, so the piece counts as missing again.
int32_t CVmSmallVideoTask::on_erase_piece(uint32_t piece) {
  std::lock_guard lock(m_mutex);
  m_bitfield.UnSet(piece);
  return 0;
}

uint32_t CVmSmallVideoTask::count_stored_pieces(uint32_t a, uint32_t b) {
  std::lock_guard lock(m_mutex);
  return m_bitfield.count_range(a, b);
}

CVpBitField CVmSmallVideoTask::copy_bitfield() {
  std::lock_guard lock(m_mutex);
  return m_bitfield;
}

int32_t CVmSmallVideoTask::get_piece_size(uint32_t piece) {
  int64_t clip = get_offset();
  // 64-bit: a source file past 4 GiB must not wrap the piece's start.
  int64_t x = static_cast<int64_t>(piece) * static_cast<int64_t>(kPieceSize) - clip;
  if (dump_enabled(8))
    dump_write(8, VM::format("[SmallVideoTask]get_piece_size|offset_in_samll_file=%1%|small_video_offset=%2%|"
                             "small_video_len=%3%|",
                             x, clip, m_size.load()));
  // Here x is the piece's start relative to the clip, negative when the clip begins inside the
  // piece. With offset 600000 and size 100000, piece 2 gives x = -75712 and a size of 175712,
  // reaching from the piece's start to the clip's end. Piece 3 starts past the clip and gets the
  // full piece size.
  if (static_cast<int64_t>(m_size.load()) > x)
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(kPieceSize),
                                                  static_cast<int64_t>(m_size.load()) - x));
  return static_cast<int32_t>(kPieceSize);
}

bool CVmSmallVideoTask::is_last_piece(uint32_t piece) {
  int64_t clip = get_offset();
  // Compares ends within the source file: for a clip ending at 700000, piece 1 ends at 524288
  // (false) and piece 2 at 786432 (true). Pieces after the last one also answer true.
  return (static_cast<int64_t>(piece) + 1) * static_cast<int64_t>(kPieceSize) >=
         static_cast<int64_t>(m_size.load()) + clip;
}

int32_t CVmSmallVideoTask::read_piece(char* buffer, uint32_t piece, uint32_t offset, int32_t length, int32_t,
                                      uint32_t extra) {
  return file_system_read_for_seed(m_pair.hash, buffer, piece, offset, length, kSmallFileMedia, extra);
}

// Writing leaves the bitfield alone, since a piece can arrive in several parts; only on_downloaded
// marks it present.
int32_t CVmSmallVideoTask::write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) {
  return file_system_write_file(m_pair.hash, buffer, piece, offset, length);
}

int32_t CVmSmallVideoTask::on_downloaded(uint32_t piece, bool complete) {
  if (dump_enabled(8))
    dump_write(8, VM::format("[on_dld]piece_idx = %1%|", piece));
  std::lock_guard lock(m_mutex);
  if (complete)
    m_bitfield.Set(piece);
  else
    m_bitfield.UnSet(piece);
  return 0;
}

// File lengths come from storage, not from the clip's placement. With a head count of 4, a
// ten-piece file yields pieces 0 to 3 and 8 to 9.
int32_t CVmSmallVideoTask::get_urgent_piece(std::set<uint32_t>& pieces) {
  uint32_t head = urgent_head_count();
  std::vector<CSubFileInfo> files;
  file_system_get_subfile_info(m_pair.hash, &files);
  urgent_pieces_of_files(files, head, pieces);
  return 0;
}

bool CVmSmallVideoTask::has_piece(uint32_t piece) {
  std::lock_guard lock(m_mutex);
  return m_bitfield.test(piece);
}

int32_t CVmSmallVideoTask::add_download_bytes(uint64_t bytes, int32_t kind) {
  global_info().add_download_bytes(bytes, kind);
  m_stats.add_download(bytes, kind);
  return 0;
}

bool CVmSmallVideoTask::init_bitfield_from(const CVpBitField& bits) {
  std::lock_guard lock(m_mutex);
  if (m_bitfield.bit_total() != 0)
    return m_size == 0;
  // Only the length is wanted: the incoming bits do not tell what is stored here, so they are all
  // cleared.
  m_bitfield = bits;
  m_bitfield.clear();
  return true;
}

int64_t CVmSmallVideoTask::set_small_video_offset_size(int64_t offset, uint64_t size) {
  uint32_t begin = 0;
  {
    // The block ends before the grid and the cache manager are called, so m_mutex is not held
    // during those calls.
    std::lock_guard lock(m_mutex);
    if (m_offset >= 0)
      return m_offset;
    // A peer's push of an empty sub-file would fix the clip at zero bytes,
    // and the true placement that follows would be ignored: the clip could
    // never be played. Such a push places nothing.
    if (size == 0) return -1;
    m_offset = offset;
    m_size = size;
    begin = static_cast<uint32_t>(static_cast<uint64_t>(offset) / kPieceSize);
    // Index of the piece holding the clip's last byte. Without the -1, a clip of 262144 bytes at
    // 262144 would end in piece 2 instead of 1, leaving an unneeded piece to fetch.
    uint64_t end = (static_cast<uint64_t>(offset) + size - 1) / kPieceSize;
    uint32_t total = m_bitfield.bit_total();
    if (dump_enabled(8))
      dump_write(8, VM::format("[SmallVideoTask]set_small_video_offset_size|begin_idx=%1%|end_idx=%2%|bittotal=%3%|"
                               "offset=%4%|size=%5%",
                               begin, end, total, offset, size));
    // Only the clip's own pieces are to be fetched; every index is clamped
    // to the bitfield.
    m_bitfield.set_range(0, std::min(begin, total));
    // Ranges exclude their upper bound. Offset 600000 and size 100000 over 6 pieces give begin 2
    // and end 2, so 0 to 1 and 3 to 5 are set: 110111. A clip wholly past the bitfield sets every
    // bit in the first call and skips this one.
    if (end + 1 < total)
      m_bitfield.set_range(static_cast<uint32_t>(end + 1), total);
    }
  if (IPeers* grid = get_peers())
    grid->set_read_position(begin);
  return FileSystem::CVmFileCycleCacheManager::instance().set_cache_value(
      m_pair.hash, 1, static_cast<uint64_t>(offset) + size);
}
