/*
 * Tracks how far a live task's held chunks reach beyond the player, and derives from it the buffer
 * level, the chunks to ask about and the worth of a peer. init_live_info sets the positions; after
 * that player moves, finished chunks and window updates can move the abi, and the live task's
 * answers on held chunks decide how far. Window ends are computed in 64 bits so that they cannot
 * wrap. Playlist news takes a separate path: it shrinks the unknown set and replaces the newest
 * chunk without moving the abi.
 */
#include "kernel/SingleThd/CVmLiveContext.h"

#include <algorithm>

#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/IForTask.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/fcb/CVpBitField.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kLiveDump = 26;

void live_dump(const std::string& text) { dump_write(kLiveDump, text); }

void live_log(int id, const std::string& text) {
  if (log_enabled(id)) log_write(id, text);
}

} // namespace

void CVmLiveContext::set_peers_pool(IForPeer* pool) {
  CVmContextBase::set_peers_pool(pool);
  m_peers = pool;
}

void CVmLiveContext::set_task(IForTask* task) {
  CVmContextBase::set_task(task);
  // A task without a live face leaves m_live unchanged, so one installed through set_live_task
  // stays in use.
  if (auto* live = dynamic_cast<IForLiveTask*>(task)) m_live = live;
}

bool CVmLiveContext::had(uint32_t chunk) { return m_live != nullptr && m_live->is_chunk_downloaded(chunk); }

std::string CVmLiveContext::task_hex() { return m_live != nullptr ? m_live->hash_id().to_hex() : std::string(); }

// The caller sets m_abi to `from` first: when that chunk is missing the loop ends at once and
// m_abi is not touched.
void CVmLiveContext::advance_abi(uint32_t from, uint64_t end) {
  for (uint64_t k = from; k < end && had(static_cast<uint32_t>(k)); ++k) m_abi = static_cast<uint32_t>(k + 1);
}

uint32_t CVmLiveContext::next_buffer_level(uint32_t level, uint32_t ahead) {
  // Upper bounds of levels 1, 2 and 3 as seen from each current level.
  struct bounds {
    uint32_t one, two, three;
  };
  static constexpr bounds kBands[] = {{5, 8, 11}, {4, 8, 11}, {4, 7, 11}, {4, 7, 10}};
  // The row comes from the current level, which gives hysteresis: with 11 chunks ahead, level 3
  // stays at 3 and level 4 stays at 4. The clamp keeps an out-of-range level inside the table.
  const bounds& b = kBands[std::clamp<uint32_t>(level, 1, 4) - 1];
  if (ahead <= b.one) return 1;
  if (ahead <= b.two) return 2;
  if (ahead <= b.three) return 3;
  return 4;
}

void CVmLiveContext::recompute_buffer_level() {
  // An abi behind the read index counts as nothing buffered instead of wrapping to a huge number.
  const uint32_t ahead = m_abi >= m_read_index ? m_abi - m_read_index : 0;
  m_buffer_level = next_buffer_level(m_buffer_level, ahead);
}

void CVmLiveContext::init_live_info(uint32_t win_start, uint32_t win_len, uint32_t third, uint32_t duration,
                                    uint32_t latest_chunk, uint32_t latest_utc) {
  m_win_start = win_start;
  m_win_len = win_len;
  m_third = third;
  m_duration = duration;
  m_read_index = latest_chunk;
  m_abi = latest_chunk;
  m_newest.chunk_idx = latest_chunk;
  m_latest_chunk_at_start = latest_chunk;
  m_newest.chunk_start_utc = latest_utc;
  m_latest_utc_at_start = latest_utc;
  const int64_t now_utc = now_ms_absolute() / 1000;
  live_log(1201, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", task_hex(), win_start, win_len, third, duration,
                            latest_chunk, latest_utc, now_utc));
  // Has to follow the assignment of m_abi, which bounds the start of the new round.
  reset_chunk_info_request();
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]init task info|win_start=%1%|win_len=%2%|duration=%3%|latest_chunk=%4%|"
                         "latest_utc=%5%|cur_utc=%6%",
                         win_start, win_len, duration, latest_chunk, latest_utc, now_utc));
}

void CVmLiveContext::set_playing_idx(uint32_t index) {
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]new_read_idx|read_idx=%1%|old_read_idx=%2%|abi=%3%|winstart=%4%|", index,
                         m_read_index, m_abi, m_win_start));
  if (index == m_read_index) return;
  // reset_chunk_info_request does not go below the previous start, so a step back must lower it
  // here or the next round would skip the chunks in between.
  if (index < m_read_index) chunk_info_request()->start = index;
  m_win_start = index - kReadBacklog; // unsigned: wraps like the window arithmetic elsewhere
  m_read_index = index;
  m_abi = index;
  // With a window of 100 and index 1060 the window starts at 1020 and the scan may reach 1119; if
  // 1060 to 1062 are held, the abi becomes 1063.
  advance_abi(index, uint64_t{m_win_start} + m_win_len);
  recompute_buffer_level();
}

int32_t CVmLiveContext::drag_to(uint32_t index) {
  live_log(1114, VM::format("%1%|%2%|%3%|%4%", index, m_abi, m_read_index, m_win_start));
  const uint32_t old_abi = m_abi;
  m_read_index = index;
  m_abi = index;
  // Unlike set_playing_idx, a drag leaves the window start and the buffer level as they are.
  advance_abi(index, uint64_t{m_win_start} + m_win_len);
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]drag to pos|drag_idx=%1%|old_abi=%2%|new_abi=%3%|", index, old_abi, m_abi));
  return 0;
}

int32_t CVmLiveContext::on_chunk_downloaded(uint32_t index) {
  live_log(1105, VM::format("%1%|%2%|%3%", index, m_abi, m_read_index));
  // A chunk beyond the abi leaves a gap, so it counts only once the chunk at the abi finishes and
  // the loop below passes over it: with abi 1050 and 1051, 1052 held, finishing 1050 gives 1053.
  if (index != m_abi) return 0;
  const uint32_t old_abi = m_abi;
  m_abi = index + 1;
  const uint64_t end = uint64_t{m_abi} + m_win_len;
  for (uint64_t k = m_abi; k < end && had(static_cast<uint32_t>(k)); ++k) {
    if (dump_enabled(kLiveDump))
      live_dump(VM::format("[live context]update abi|have bit|idx=%1%|chunk_idx=%2%|", k, index));
    m_abi = static_cast<uint32_t>(k + 1);
  }
  recompute_buffer_level();
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]update abi end|chunk_idx=%1%|old_abi=%2%|new_abi=%3%|", index, old_abi, m_abi));
  return 0;
}

void CVmLiveContext::update_win_start(uint32_t index) {
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]update win start|win_start=%1%|i_ab_index=%2%|", index, m_abi));
  live_log(1206, VM::format("%1%|%2%|%3%", task_hex(), index, m_abi));
  m_win_start = index;
  m_unknown.erase(m_unknown.begin(), m_unknown.lower_bound(m_win_start));
  if (m_abi < m_win_start) {
    if (dump_enabled(kLiveDump))
      live_dump(VM::format("[live context]update abi when pause|win_start=%1%|i_ab_index=%2%|", m_win_start, m_abi));
    // Must run before the end is computed below, as it moves the abi and with it the range to ask
    // about.
    drag_to(m_win_start);
  }
  // Chunks below the window are never asked about, so the set starts at the
  // window even on the first call (info end 0), and the end is clamped so
  // that a window near the top of the chunk numbers cannot wrap.
  const uint64_t end = std::min<uint64_t>(uint64_t{m_abi} + m_win_len, UINT32_MAX);
  if (m_info_end < end) {
    // Starting at the old m_info_end keeps chunks whose information has already arrived from being
    // added again. On a first call, window start 1010, abi 1050 and length 100 give 1010 to 1149.
    for (uint64_t i = std::max(m_info_end, m_win_start); i < end; ++i) {
      m_unknown.insert(static_cast<uint32_t>(i));
      if (dump_enabled(kLiveDump))
        live_dump(VM::format("[live context]update chunkinfo unknown set|idx=%1%|req_end_idx=%2%|win_start=%3%|"
                             "abi=%4%|new_end=%5%|",
                             i, m_info_end, m_win_start, m_abi, end));
    }
    m_info_end = static_cast<uint32_t>(end);
  }
}

int32_t CVmLiveContext::update_latest_chunk_info(const std::list<ChunkInfo>& chunks) {
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]update chunkinfo unknowned set begin|set_size=%1%|list_size=%2%|",
                         m_unknown.size(), chunks.size()));
  for (const ChunkInfo& info : chunks) {
    if (m_unknown.erase(info.chunk_idx) != 0 && dump_enabled(kLiveDump))
      live_dump(VM::format("[live context]update chunkinfo unknowned set|idx=%1%|set_size=%2%|list_size=%3%|",
                           info.chunk_idx, m_unknown.size(), chunks.size()));
  }
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]update chunkinfo unknowned set end|set_size=%1%|list_size=%2%|",
                         m_unknown.size(), chunks.size()));
  // Only the last entry is compared, so a list must end with its highest chunk for the newest to
  // be found.
  if (chunks.empty() || chunks.back().chunk_idx <= m_newest.chunk_idx) return -1;
  const uint32_t old_index = m_newest.chunk_idx;
  m_newest = chunks.back();
  const uint32_t index = m_newest.chunk_idx;
  // A newest chunk outside the window is logged but accepted all the same.
  if (index < m_win_start || uint64_t{index} >= uint64_t{m_win_start} + m_win_len)
    live_log(1208, VM::format("%1%|%2%|%3%", index, m_win_start, m_win_len));
  if (dump_enabled(kLiveDump))
    live_dump(VM::format("[live context]update_latest_chunk_info|old_idx=%1%|latest_idx=%2%|abi=%3%|", old_index,
                         index, m_abi));
  return 0;
}

int32_t CVmLiveContext::latest_chunk_info(ChunkInfo& out) {
  out = m_newest;
  return 0;
}

int32_t CVmLiveContext::reset_chunk_info_request() {
  CVmChunkInfoReq& request = *chunk_info_request();
  // Computed before reset() runs, so that the earlier start still counts.
  uint32_t a = std::max(request.start, m_abi);
  // Bounded: a task that claims to know every chunk must not spin forever.
  while (m_live != nullptr && a != UINT32_MAX && m_live->has_chunk_info(a)) ++a;
  request.reset();
  request.start = a;
  request.length = kChunkInfoCount;
  return 0;
}

int32_t CVmLiveContext::narrow_interest_span() {
  m_interest_span = kNarrowInterestSpan;
  return kNarrowInterestSpan;
}

// Scores the missing chunks from the abi on, nearest first. A chunk the peer has whole adds 4 and
// ends the scan; one with both bitfields known adds 1 if the peer has a piece this side lacks, and
// the scan goes on. One such chunk followed by a whole one scores 5.
uint32_t CVmLiveContext::peer_interest(IVmPeer* peer) {
  if (peer == nullptr) return kNoInterest;
  const uint64_t end = std::min(uint64_t{std::max(m_abi, m_win_start)} + m_interest_span,
                                uint64_t{m_win_start} + m_win_len);
  uint32_t n = 0;
  for (uint64_t k = m_abi; k < end; ++k) {
    const auto i = static_cast<uint32_t>(k);
    if (had(i)) continue;
    if (peer->has_chunk(i)) {
      n += 4;
      break;
    }
    CVpBitField* theirs = peer->chunk_bitfield(i);
    if (theirs == nullptr) continue;
    CVpBitField* ours = m_live != nullptr ? m_live->chunk_piece_bits(i) : nullptr;
    // With no record of own pieces, all the peer's pieces count as useful, and the scan stops
    // here.
    if (ours == nullptr) {
      n += theirs->set_count();
      break;
    }
    for (uint32_t p = 0; p < theirs->bit_total(); ++p) {
      if (theirs->test(p) && !ours->test(p)) {
        n += 1;
        break;
      }
    }
  }
  return n == 0 ? kNoInterest : n;
}

bool CVmLiveContext::is_urgent_piece(uint32_t index) {
  // The sum is 64-bit so that a read index at the very top of the range still counts as urgent.
  return index >= m_read_index && uint64_t{index} < uint64_t{m_read_index} + 2;
}
