#include "kernel/Task/CVmLiveTask.h"

#include <random>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/ILivePeers.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskPieces.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDumpLive = 26;

void dump_live(const std::string& text) {
  if (dump_enabled(kDumpLive))
    dump_write(kDumpLive, text);
}

uint32_t draw_report_id() {
  std::minstd_rand generator(static_cast<uint32_t>(now_ms()));
  return static_cast<uint32_t>(generator());
}

} // namespace

CVmLiveTask::CVmLiveTask(const url_def::st_live_task& param, const std::wstring& dir)
    : m_param(param), m_dir(dir), m_report_id(draw_report_id()) {
  m_pair.hash = param.hash;
  m_index.set_hash_text(param.hash.to_hex());
}

CVmLiveTask::~CVmLiveTask() = default;

int32_t CVmLiveTask::set_collaborators(message::task_collaborators& r) {
  if (!r.live_play_choke_report)
    return 106;
  if (!r.play_management)
    return 107;
  m_choke = std::move(r.live_play_choke_report);
  m_play = std::move(r.play_management);
  m_choke->set_owner(this);
  m_play->attach(this, m_choke.get());
  return 0;
}

IPeers* CVmLiveTask::get_peers() {
  std::lock_guard lock(m_grid_mutex);
  return m_grid.get();
}

std::wstring CVmLiveTask::get_name() {
  std::wstring name = file_system_get_task_name(m_pair.hash);
  return name.empty() ? m_param.name : name;
}

bool CVmLiveTask::has_cycle_cache() { return file_system_has_cycle_cache(m_pair.hash); }

int32_t CVmLiveTask::get_chunk_info(ChunkInfo& out, uint32_t seq) {
  std::lock_guard lock(m_mutex);
  return m_index.get_chunk_info(seq, out);
}

uint32_t CVmLiveTask::current_chunk() {
  std::lock_guard lock(m_mutex);
  return m_current_chunk;
}

int32_t CVmLiveTask::start(int32_t state) {
  IPeers* grid = get_peers();
  if (!grid) {
    // A new grid's pool registers itself, which puts the kernel in live mode.
    auto made = create_peers();
    std::lock_guard lock(m_grid_mutex);
    m_grid = std::move(made);
    grid = m_grid.get();
  } else if (auto* live = dynamic_cast<ILivePeers*>(grid)) {
    // Started again after a stop: back into live mode.
    live->register_rate_limit();
  }
  if (!has_cycle_cache())
    CVmTaskContainer::instance().open_task_files(this, 0);
  dump_live("live task start|");
  if (state == 1281) {
    grid->resume(true);
    grid->reset_global_rate();
    m_state = 1281;
  }
  if (state == 1283)
    grid->pause();
  return 0;
}

void CVmLiveTask::send_reports() {
  send_task_detail_report(m_pair.hash, get_name(), m_stats);
  flux_line_values values;
  values.pt = 1;
  values.live_counts = true;
  values.sequence = m_report_sequence;
  values.report_id = m_report_id;
  send_task_flux_report(m_pair.hash, get_name(), m_stats, get_peers(), values);
}

int32_t CVmLiveTask::stop() {
  dump_live("live task stop|");
  send_reports();
  set_play_status(0);
  if (IPeers* grid = get_peers()) {
    grid->halt();
    grid->reset_global_rate();
    // A stopped channel must not hold the on-demand tasks back until it is
    // removed: its pool leaves, and the kernel returns to on-demand mode.
    if (auto* live = dynamic_cast<ILivePeers*>(grid))
      live->unregister_rate_limit();
  }
  file_system_close_file(m_pair.hash);
  file_system_delete_file(m_pair.hash, true);
  set_last_error(0);
  m_stats.reset();
  return 0;
}

int32_t CVmLiveTask::on_remove(bool delete_data) {
  if (IPeers* grid = get_peers()) {
    grid->halt();
    grid->leave_trackers();
  }
  file_system_close_file(m_pair.hash);
  file_system_delete_file(m_pair.hash, delete_data);
  return 0;
}

int32_t CVmLiveTask::get_task_info(task::task_info& info) {
  m_stats.fill_task_info(info);
  info.hash = m_pair.hash;
  info.progress = 0;
  info.status = m_state;
  info.error_code = get_last_error();
  info.file_size = 0;
  info.file_name.clear();
  int32_t connected = 0, candidates = 0;
  if (IPeers* grid = get_peers())
    grid->get_pool_counts(connected, candidates);
  info.link_users = static_cast<uint32_t>(connected);
  info.temp_peers = static_cast<uint32_t>(candidates);
  info.media_file_status = 0;
  return 0;
}

int32_t CVmLiveTask::get_subfile_infos(task::task_info& info) {
  m_stats.fill_task_info(info);
  info.hash = m_pair.hash;
  info.file_save_path = m_dir;
  info.value64 = m_play ? m_play->get_read_piece() : 0;
  info.status = m_state;
  info.url.clear();
  info.error_code = get_last_error();
  info.media_file_status = 0;
  return 0;
}

std::wstring CVmLiveTask::get_task_dir() {
  std::wstring dir = file_system_get_task_dir(m_pair.hash);
  return dir.empty() ? m_dir : dir;
}

void CVmLiveTask::set_pairid(const VM::peer& hash, const VM::peer& second) {
  m_pair.hash = hash;
  m_pair.second = second;
}

void CVmLiveTask::set_play_status(int32_t status) {
  if (m_play)
    m_play->set_play_status(status);
  if (IPeers* grid = get_peers()) {
    grid->set_play_status(status);
    grid->reset_global_rate();
  }
}

bool CVmLiveTask::query_grid_state() {
  IPeers* grid = get_peers();
  return grid && grid->has_peer_info();
}

int32_t CVmLiveTask::read_chunk(uint32_t seq, uint32_t offset, int32_t length, char* buffer) {
  ChunkInfo chunk;
  bool earlier = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_index.get_chunk_info(seq, chunk) != 0) {
      dump_live(VM::format("read chunk err: get chunk info err|seq=%1%|", seq));
      return -1;
    }
    if (offset >= chunk.chunk_size) {
      dump_live(VM::format("read chunk err: chunk offset err|read_offset=%1%|chunk_max_offset=%2%|", offset,
                           chunk.chunk_size));
      return -1;
    }
    if (length <= 0 || !buffer || uint64_t{offset} + static_cast<uint64_t>(length) > chunk.chunk_size) {
      dump_live(VM::format("read chunk err: chunk length err|read_offset=%1%|chunk_max_offset=%2%|need_len=%3%|",
                           offset, chunk.chunk_size, length));
      return -1;
    }
    // A player that asks again for a chunk its media server answered gone
    // (as players retry a failed segment) pulled the read position back to
    // it at every try: the download window stayed at a chunk that never
    // comes, and a dozen chunks later the channel froze for the player
    // reading on. Such a read fails without moving anything.
    if (m_gone_chunks.count(seq) != 0 && !m_chunk_bits.test(seq)) {
      dump_live(VM::format("read chunk err: chunk gone|seq=%1%|", seq));
      return -1;
    }
    // A player reads earlier chunks again while the next one is late (and a
    // second player on the channel reads behind the first). Each such read
    // pulled the read position back: the download window went back with
    // it, and the playlist stood at one entry until the player gave up on
    // the channel. An earlier chunk is served where it is; only the newest
    // chunk read places the channel.
    earlier = m_current_chunk != 0 && seq < m_current_chunk;
    if (!earlier)
      m_current_chunk = seq;
  }
  if (!earlier) {
    if (IPeers* grid = get_peers())
      grid->set_read_position(seq);
    if (has_cycle_cache())
      file_system_set_cycle_cache_position(m_pair.hash, offset / kPieceSize, seq);
  }
  return file_system_read_live_file(m_pair.hash, buffer, seq, offset, length);
}

bool CVmLiveTask::is_being_played() const {
  std::lock_guard lock(m_mutex);
  return m_playlist_asked_ms != kNeverAsked && now_ms() - m_playlist_asked_ms < kPlayedWithinMs;
}

std::string CVmLiveTask::get_m3u8_file() {
  std::string text;
  std::lock_guard lock(m_mutex);
  m_playlist_asked_ms = now_ms();
  if (m_window_pending)
    return text;
  uint32_t start = m_current_chunk != 0 ? m_next_start : 0;
  bool steady = m_playlist_requests >= 3;
  int32_t count = m_playlist_requests < 2 ? 2 : 1;
  const uint32_t from = start;
  int32_t n = m_index.get_m3u8(m_chunk_bits, text, start, count, steady);
  // A steady list skips chunks not stored yet: the player would lose one
  // that is only late (stored out of order) if a later one were listed, its
  // frames gone for good. So the playlist stays empty for up to
  // kMissingChunkWaitMs while the next chunk is announced and not stored.
  if (n >= 1 && steady && waits_for_missing_chunk(from, start)) {
    text.clear();
    return text;
  }
  if (n >= 1) {
    // get_m3u8 moved start to the last chunk listed: the next playlist goes
    // on right after it (adding the entry count would skip a chunk whenever
    // two were listed).
    m_next_start = start + 1;
    if (!steady)
      ++m_playlist_requests;
  }
  dump_live(VM::format("|get_m3u8_file|m3u8_req=%1%|req=%2%|m3u8len=%3%|", m_playlist_requests, m_next_start,
                       text.size()));
  return text;
}

bool CVmLiveTask::waits_for_missing_chunk(uint32_t from, uint32_t listed) {
  std::list<ChunkInfo> next;
  if (from == 0 || m_index.get_chunks_info(next, from, static_cast<int32_t>(kMaxGoneChunks)) < 1) return false;
  // A chunk its media server answered gone is not waited for: it will not
  // come. When the origin renumbers its window, the segments listed before
  // come again under new numbers and the oldest are deleted before the
  // kernel asks; waiting the whole bound for them held the player 6 s at
  // the jump, and a player that far behind then lost the chunks the origin
  // deleted while the kernel, buffered ahead of it, waited for it to read.
  uint32_t missing = 0;
  for (const ChunkInfo& c : next) {
    if (c.chunk_idx < from || c.chunk_idx >= listed || m_chunk_bits.test(c.chunk_idx)) continue;
    if (m_gone_chunks.count(c.chunk_idx) == 0) {
      missing = c.chunk_idx;
      break;
    }
  }
  if (missing == 0) {
    m_missing_chunk = 0;
    return false;
  }
  if (m_missing_chunk != missing) {
    m_missing_chunk = missing;
    m_missing_since_ms = now_ms();
  }
  return now_ms() - m_missing_since_ms < kMissingChunkWaitMs;
}

void CVmLiveTask::on_live_chunk_gone(uint32_t seq) {
  dump_live(VM::format("|chunk gone|chunk_idx=%1%|", seq));
  std::lock_guard lock(m_mutex);
  m_gone_chunks.insert(seq);
  while (m_gone_chunks.size() > kMaxGoneChunks) m_gone_chunks.erase(m_gone_chunks.begin());
}

int32_t CVmLiveTask::free_chunk(uint32_t seq) {
  dump_live(VM::format("|free_chunk|chunk_idx=%1%|", seq));
  {
    std::lock_guard lock(m_mutex);
    if (!m_chunk_bits.test(seq))
      return 0;
    m_chunk_bits.unset(seq);
    m_index.erase_chunk(seq);
  }
  if (auto* live = dynamic_cast<ILivePeers*>(get_peers()))
    live->on_chunk_freed(seq);
  return 0;
}

int32_t CVmLiveTask::init_abi_chunk_idx(std::vector<ChunkInfo>& chunks, uint32_t from) {
  uint32_t first = 0;
  bool window = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_window_pending && !chunks.empty()) {
      first = chunks.front().chunk_idx;
      m_chunk_bits.set_base(first);
      m_next_start = first;
      m_param.values[3] = static_cast<int32_t>(first);
      m_window_pending = false;
      window = true;
    }
  }
  if (window) {
    if (auto* live = dynamic_cast<ILivePeers*>(get_peers()))
      // The window opens 30 chunks back, never below chunk 1 (a young
      // channel's numbers would wrap round).
      live->set_live_window(first > 30 ? first - 30 : 1, 60, kKeepSeconds, 0, first, 0);
    dump_live(VM::format("init_abi_chunk_idx|idx=%1%|", first));
    return 0;
  }
  // Storage learns each chunk's size first, so that a chunk the index lists
  // can be written and read at once.
  file_system_update_chunk_info(m_pair.hash, chunks);
  std::lock_guard lock(m_mutex);
  return m_index.insert_chunks_info(chunks, from);
}

bool CVmLiveTask::has_chunk_info(uint32_t seq) {
  std::lock_guard lock(m_mutex);
  return m_index.has_chunk(seq);
}

CVpBitField CVmLiveTask::get_chunk_bits(uint32_t first, uint16_t count) {
  std::lock_guard lock(m_mutex);
  return m_chunk_bits.extract(first, count);
}

int32_t CVmLiveTask::get_chunk_infos(std::list<ChunkInfo>& out, uint32_t& first, uint16_t& count) {
  std::lock_guard lock(m_mutex);
  return m_index.get_chunks_info(out, first, count);
}

void CVmLiveTask::hurry_range(uint32_t begin, uint32_t end) {
  if (IPeers* grid = get_peers())
    grid->report_missing_range(begin, end);
}

int32_t CVmLiveTask::get_channel_utc() {
  std::lock_guard lock(m_mutex);
  ChunkInfo chunk;
  uint32_t seq = m_current_chunk != 0 ? m_current_chunk : m_index.last_chunk_idx();
  return m_index.get_chunk_info(seq, chunk) == 0 ? static_cast<int32_t>(chunk.chunk_start_utc) : 0;
}

int32_t CVmLiveTask::set_channel_utc(int32_t start, int32_t end) {
  m_channel_start = start;
  m_channel_end = end;
  return 0;
}

void CVmLiveTask::on_timer() {
  if (m_cleanup_timer.elapsed() > kCleanupSeconds) {
    m_cleanup_timer.restart();
    ChunkInfo chunk;
    uint32_t utc = 0;
    {
      std::lock_guard lock(m_mutex);
      if (m_index.get_chunk_info(m_current_chunk, chunk) == 0)
        utc = chunk.chunk_start_utc;
    }
    // Without a current chunk the bound would wrap below zero and take
    // every chunk file with it: nothing is deleted then.
    if (utc > kKeepSeconds) {
      file_system_delete_chunk_files_by_utc(m_pair.hash, utc - kKeepSeconds);
      dump_live(VM::format("delete files|utc by:%1%|", utc - kKeepSeconds));
    }
  }
  if (m_report_timer.elapsed() > kReportSeconds) {
    m_report_timer.restart();
    flux_line_values values;
    values.pt = 1;
    values.live_counts = true;
    values.sequence = m_report_sequence;
    values.report_id = m_report_id;
    send_task_flux_report(m_pair.hash, get_name(), m_stats, get_peers(), values);
    m_stats.clear_counts();
    ++m_report_sequence;
  }
}

int32_t CVmLiveTask::get_piece_size(uint32_t piece) { return file_system_get_piece_size(m_pair.hash, piece); }

int32_t CVmLiveTask::read_piece(char* buffer, uint32_t seq, uint32_t offset, int32_t length, int32_t, uint32_t) {
  return file_system_read_live_file(m_pair.hash, buffer, seq, offset, length);
}

int32_t CVmLiveTask::write_piece(const char* buffer, uint32_t seq, uint32_t offset, int32_t length) {
  return file_system_write_live_file(m_pair.hash, buffer, seq, offset, length);
}

int32_t CVmLiveTask::on_downloaded(uint32_t seq, bool) {
  {
    std::lock_guard lock(m_mutex);
    m_chunk_bits.set(seq);
  }
  dump_live(VM::format("chunk_downloaded|idx=%1%|", seq));
  return 0;
}

bool CVmLiveTask::has_piece(uint32_t seq) {
  std::lock_guard lock(m_mutex);
  return m_chunk_bits.test(seq);
}

int32_t CVmLiveTask::add_upload_bytes(uint64_t bytes, int32_t kind) {
  global_info().add_upload_bytes(bytes, kind);
  m_stats.add_upload(bytes, kind);
  return 0;
}

int32_t CVmLiveTask::add_download_bytes(uint64_t bytes, int32_t kind) {
  global_info().add_download_bytes(bytes, kind);
  m_stats.add_download(bytes, kind);
  return 0;
}

int32_t CVmLiveTask::count_source(int32_t kind) {
  m_stats.count_source(kind);
  return 0;
}
