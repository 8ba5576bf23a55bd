// The live side of the net grid: the live face the live context and
// strategies read, and the chunk records exchanged with live peers.

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmDownloadChunkMgmt.h"
#include "kernel/SingleThd/CVmMgmtFacade.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/ITaskForNet.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
// A chunk-record answer carries its count in 16 bits.
constexpr uint32_t kMaxChunkRecords = 0xFFFF;
// The same id as the live window dump, so both are switched on and off together.
constexpr int kDumpFinishedChunks = 11;
constexpr int kDumpLiveWindow = 11;
constexpr int kDumpLiveEdge = 26;
constexpr int32_t kLivePoolStarted = 1281;
} // namespace

// A grid without a manager of its own falls back on the global rate limit, if that object is a
// tasks manager. With neither, or with a negative rate, the answer is 0.
uint32_t CVmNetGrid::LiveFace::rate_per_peer() {
  CVpTasksMgmt* manager =
      m_grid.m_manager != nullptr ? m_grid.m_manager : dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit());
  return manager != nullptr ? static_cast<uint32_t>(std::max(manager->rate_per_peer(), 0)) : 0;
}

bool CVmNetGrid::LiveFace::is_chunk_downloaded(uint32_t chunk) {
  return m_grid.m_task != nullptr && m_grid.m_task->has_piece(chunk);
}

bool CVmNetGrid::LiveFace::has_chunk_info(uint32_t chunk) {
  ChunkInfo record;
  return get_chunk_info(record, chunk);
}

// Reads into a local record, so the caller's one is left untouched when the grid has no
// information on the chunk.
bool CVmNetGrid::LiveFace::get_chunk_info(ChunkInfo& out, uint32_t chunk) {
  ChunkInfo record;
  if (m_grid.get_chunk_info(record, chunk) != 0) return false;
  out = record;
  return true;
}

// Null for a grid that is not live, so callers must test the result. The same holds for
// chunk_piece_map.
CVpBitField* CVmNetGrid::LiveFace::chunk_piece_bits(uint32_t chunk) {
  return m_grid.m_live ? m_grid.m_piece_map->chunk_bitfield(chunk) : nullptr;
}

CVmBitArray* CVmNetGrid::LiveFace::chunk_piece_map(uint32_t chunk) {
  return m_grid.m_live ? m_grid.m_piece_map->chunk_pieces(chunk) : nullptr;
}

void CVmNetGrid::LiveFace::insert_chunk(uint32_t chunk, uint32_t size) {
  if (m_grid.m_live) m_grid.m_piece_map->insert_piece(chunk, size, false);
}

int32_t CVmNetGrid::LiveFace::faster_suppliers(uint64_t interval_ms) {
  // Clamped rather than cast: an interval of 4294967296 ms would otherwise wrap to 0.
  return m_grid.m_pool->count_waits_below(static_cast<uint32_t>(std::min<uint64_t>(interval_ms, UINT32_MAX)));
}

// start and length go in as the range asked for and come out as the range the task answered with.
// When there are no records, they and base_time keep the caller's values, and the empty list is
// the only sign.
void CVmNetGrid::chunk_infos(std::list<ChunkInfo>& out, uint32_t& start, uint32_t& length, uint32_t& base_time) {
  out.clear();
  if (m_task == nullptr || length == 0) return;
  uint32_t first = start;
  // The cap comes before the narrowing, as a length of 65536 would turn into 0 in 16 bits.
  uint16_t count = static_cast<uint16_t>(std::min(length, kMaxChunkRecords));
  m_task->get_chunk_infos(out, first, count); // none unless live
  if (out.empty()) return;
  start = first;
  length = count;
  base_time = out.front().chunk_start_utc;
  // The smallest start time of all the records, which need not be the first one's, so no record
  // starts before the base.
  for (const ChunkInfo& info : out) base_time = std::min(base_time, info.chunk_start_utc);
}

void CVmNetGrid::store_chunk_infos(const std::list<ChunkInfo>& infos, int32_t link_type) {
  std::vector<ChunkInfo> chunks(infos.begin(), infos.end());
  on_live_chunks(chunks, link_type);
}

// Builds one message body from two parts: the bits of whole chunks in the window, then the records
// of chunks in progress. On false the bytes are empty, though window may already be filled in.
bool CVmNetGrid::live_bitfield(task_slide_info& window, std::vector<uint8_t>& bytes,
                               bool need_real) {
  bytes.clear();
  if (!m_live || m_task == nullptr) return false;
  slide_info(window);
  const CVpBitField held =
      m_task->get_chunk_bits(window.win_start, static_cast<uint16_t>(window.win_len));
  // An empty window gives the partner nothing to learn: no message.
  if (held.bit_total() == 0) return false;
  // Rounded up to whole bytes: 10 bits take 2 bytes. The second part starts on the byte after
  // them.
  bytes.assign(held.data(), held.data() + (held.bit_total() + 7) / 8);
  // Then the chunks being fetched, each with the bits of its pieces held.
  std::string fetching;
  // If the piece map is not a chunk manager, the message carries the whole chunks alone.
  if (auto* chunks = dynamic_cast<CVmDownloadChunkMgmt*>(m_piece_map.get()))
    chunks->chunks_bitfield_info(fetching, window.win_start, static_cast<uint16_t>(window.win_len),
                                 need_real);
  bytes.insert(bytes.end(), fetching.begin(), fetching.end());
  if (dump_enabled(kDumpLiveWindow)) {
    dump_write(kDumpLiveWindow,
               VM::format("[download chunk mgmt]get chunks bitfield info|win_start=%1%|win_len=%2%|"
                          "need_real_bitfield=%3%|bitsets=%4%|bitslen=%5%|",
                          window.win_start, window.win_len, need_real ? 1 : 0, held.set_count(),
                          held.bit_total()));
  }
  return true;
}

// Sets up the window on this side only; unlike update_live_window, it sends nothing to the peers.
void CVmNetGrid::set_live_window(uint32_t first, uint32_t count, uint32_t span, uint32_t a, uint32_t first_chunk,
                                 uint32_t b) {
  if (!m_live) return;
  m_facade->init_live_info(first, count, span, a, first_chunk, b);
  // The unknown-chunk set starts empty: filling it from the new window is
  // what makes the context ask its sources about the chunks ahead.
  m_facade->update_win_start(first);
}

void CVmNetGrid::send_live_donothave(uint32_t chunk) {
  if (m_live) m_pool->send_live_donothave(chunk);
}

void CVmNetGrid::update_live_window(uint32_t start, uint16_t length, bool need_bitfield) {
  if (!m_live) return;
  // The facade moves first, so the abi that goes out with the broadcast is read after the move.
  m_facade->update_win_start(start);
  m_pool->broadcast_win_update(start, length, m_facade->abi(), need_bitfield);
}

void CVmNetGrid::fill_live_position(task_slide_info& record) {
  // Reset first, so start_utc keeps its default when the grid is not live or the chunk at the
  // window's start has no record.
  record = task_slide_info();
  record.win_start = m_facade->window_start();
  ChunkInfo chunk;
  if (m_live && get_chunk_info(chunk, record.win_start) >= 0)
    record.start_utc = chunk.chunk_start_utc;
  record.abi = m_facade->abi();
  record.win_len = static_cast<uint16_t>(m_facade->window_length());
}

// A freed chunk was whole, and whole chunks already left the piece map, so
// only the context's view can still name it: it reads the task's bits.
void CVmNetGrid::on_chunk_freed(uint32_t) {}

int32_t CVmNetGrid::register_rate_limit() { return m_pool->join_manager(); }

int32_t CVmNetGrid::unregister_rate_limit() { return m_pool->leave_manager(); }

// Drains what the piece map has finished since the last call, in two passes: single pieces are
// announced to the live peers, then whole chunks are handed to the task and the facade.
void CVmNetGrid::collect_finished_chunks() {
  auto* chunks = dynamic_cast<CVmDownloadChunkMgmt*>(m_piece_map.get());
  if (chunks == nullptr) return;
  std::map<uint32_t, std::vector<uint32_t>> pieces;
  chunks->take_finished_chunks(pieces);
  for (const auto& [chunk, finished] : pieces) {
    const CVpBitField* bits = chunks->chunk_bitfield(chunk);
    // The count is read from the chunk's bits in the piece map, so this pass runs before
    // take_finished takes the whole chunks. A chunk without bits there is announced with a count
    // of 0.
    const auto count = static_cast<uint16_t>(bits != nullptr ? bits->bit_total() : 0);
    for (uint32_t piece : finished) {
      m_pool->broadcast_live_have(chunk, count, static_cast<uint16_t>(piece));
      if (log_enabled(1104)) log_write(1104, VM::format("%1%|%2%|%3%", chunk, count, piece));
      if (dump_enabled(kDumpFinishedChunks))
        dump_write(kDumpFinishedChunks,
                   VM::format("[download chunk mgmt]chunk piece downloaded|chunk_idx=%1%|piece_count=%2%|"
                              "piece_idx=%3%|",
                              chunk, count, piece));
    }
  }
  std::vector<uint32_t> whole;
  chunks->take_finished(whole);
  for (uint32_t chunk : whole) {
    // The task hears of the chunk before the facade does, because the live face answers
    // is_chunk_downloaded from the task.
    if (m_task != nullptr) m_task->on_downloaded(chunk, true);
    m_facade->chunk_downloaded(chunk);
  }
  // Both steps run even when nothing was finished, since a stalled download is just the case they
  // deal with.
  pass_undescribed_gap();
  ask_for_live_sources();
}

// Without a record for the chunk at abi the position could stay there while newer chunks are
// already known. This moves it forward to the next chunk that has a record.
void CVmNetGrid::pass_undescribed_gap() {
  IContext& ctx = context();
  const uint32_t abi = ctx.abi();
  ChunkInfo newest;
  ctx.latest_chunk_info(newest);
  // Nothing to pass when abi is 0, when no newer chunk is known, or when the chunk at abi has its
  // record.
  if (abi == 0 || newest.chunk_idx <= abi || m_live_face.has_chunk_info(abi)) return;
  // With abi 100, the newest chunk 105 and records from 103 on, the scan goes over 101 and 102 and
  // stops at 103. It never goes beyond the newest chunk or kLiveEdgeScan chunks past abi.
  uint32_t next = abi + 1;
  while (next < newest.chunk_idx && next - abi < kLiveEdgeScan && !m_live_face.has_chunk_info(next)) ++next;
  if (dump_enabled(kDumpLiveEdge))
    dump_write(kDumpLiveEdge, VM::format("[live grid]pass undescribed chunks|abi=%1%|next=%2%|", abi, next));
  // Reached also when the scan ends at its limit without finding a record; the position then still
  // moves that far.
  m_facade->drag_to(next);
}

// Any active peer or candidate, or a pool that is not started, restarts the timer. The elapsed
// time therefore counts only an unbroken stretch without sources.
void CVmNetGrid::ask_for_live_sources() {
  if (m_pool->get_pool_state() != kLivePoolStarted || !m_pool->active_peers().empty() ||
      m_pool->candidate_count() != 0) {
    m_live_sources_timer.restart();
    return;
  }
  if (m_live_sources_timer.elapsed() < kLiveLocatorRetryS) return;
  // Restarted before asking, so the locator is asked at most once per kLiveLocatorRetryS while the
  // pool stays empty.
  m_live_sources_timer.restart();
  if (dump_enabled(kDumpLiveEdge)) dump_write(kDumpLiveEdge, "[live grid]no source: asking the locator again|");
  m_pool->ask_locator_again();
}
