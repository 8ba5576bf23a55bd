// The live side of the net grid: the live face the live context and
// strategies read, and the chunk records exchanged with live peers.

#include <algorithm>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/ITaskForNet.h"

namespace {
// A chunk-record answer carries its count in 16 bits.
constexpr uint32_t kMaxChunkRecords = 0xFFFF;
} // namespace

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

bool CVmNetGrid::LiveFace::get_chunk_info(ChunkInfo& out, uint32_t chunk) {
  ChunkInfo record;
  if (m_grid.get_chunk_info(record, chunk) != 0) return false;
  out = record;
  return true;
}

CVpBitField* CVmNetGrid::LiveFace::chunk_piece_bitfield(uint32_t chunk) {
  return m_grid.m_live ? m_grid.m_piece_map->chunk_bitfield(chunk) : nullptr;
}

CVmBitArray* CVmNetGrid::LiveFace::chunk_pieces(uint32_t chunk) {
  return m_grid.m_live ? m_grid.m_piece_map->chunk_pieces(chunk) : nullptr;
}

void CVmNetGrid::LiveFace::insert_chunk(uint32_t chunk, uint32_t size) {
  if (m_grid.m_live) m_grid.m_piece_map->insert_piece(chunk, size, false);
}

int32_t CVmNetGrid::LiveFace::faster_suppliers(uint64_t interval_ms) {
  return m_grid.m_pool->count_waits_below(static_cast<uint32_t>(std::min<uint64_t>(interval_ms, UINT32_MAX)));
}

void CVmNetGrid::chunk_infos(std::list<ChunkInfo>& out, uint32_t& start, uint32_t& length, uint32_t& base_time) {
  out.clear();
  auto* live = dynamic_cast<CVmLiveTask*>(m_task);
  if (live == nullptr || length == 0) return;
  uint32_t first = start;
  uint16_t count = static_cast<uint16_t>(std::min(length, kMaxChunkRecords));
  live->get_chunk_infos(out, first, count);
  if (out.empty()) return;
  start = first;
  length = count;
  base_time = out.front().chunk_start_utc;
  for (const ChunkInfo& info : out) base_time = std::min(base_time, info.chunk_start_utc);
}

void CVmNetGrid::store_chunk_infos(const std::list<ChunkInfo>& infos, int32_t link_type) {
  std::vector<ChunkInfo> chunks(infos.begin(), infos.end());
  on_live_chunks(chunks, link_type);
}
