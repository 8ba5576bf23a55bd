/*
 * Decides which sub-pieces of a live stream a peer is asked for. allocate_requests first sends a
 * chunk info request if one is due, then checks whether the peer may be used, sets its window and
 * walks the chunks from abi() over the narrow interest span. For a chunk with known info that is
 * not yet downloaded, insert_bit_to_peer compares the missing pieces with those the peer has and
 * lets the chunk's piece map send the requests. The budgets bits and subbits travel down this path
 * by reference, and the walk stops when subbits is used up. The settings are shared by all
 * instances.
 */
#include "kernel/SingleThd/CVmStrategyLiveStm.h"

#include <algorithm>
#include <optional>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/CVpBitField.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kStrategyDump = 7;

bool strategy_live_stm_dump_on() { return dump_enabled(kStrategyDump); }
void strategy_live_stm_dump(const std::string& text) { dump_write(kStrategyDump, text); }

// These start values never reach a reader, as every field is overwritten before the struct is
// stored.
struct live_stm_settings {
  int32_t sub_bit_time_out = 20000;   // item 44
  int32_t alloc_bit_count = 1;        // item 43
  int32_t media_server_window = 4;    // item 45
  int32_t first_bit_count = 1;        // item 40
  int32_t first_sub_bit_count = 1;    // item 41
  int32_t first_time_out = 12000;     // item 42
  int32_t better_peers = 4;           // item 52
  uint32_t sufficient_speed = 81920;  // item 51
  int32_t subpiece_req_interval = 5000; // item 199
  double chunk_info_interval_s = 8.0;   // setting "live_chunk_info_interval" (ms)
};

std::optional<live_stm_settings> s_settings;

// Reads the configuration on first use and then serves the stored copy. The reference points into
// s_settings, so it must not be kept across reload_settings(); there is no lock, so both belong on
// one thread.
const live_stm_settings& strategy_live_stm_settings() {
  if (!s_settings) {
    live_stm_settings s;
    s.sub_bit_time_out = config_get_int(config_item::kStreamingSubBitTimeOut);
    s.alloc_bit_count = config_get_int(config_item::kStreamingAllocBitCount);
    s.media_server_window = config_get_int(config_item::kMsAllocOptimize);
    s.first_bit_count = config_get_int(config_item::kFirstTimeAllocBitCount);
    s.first_sub_bit_count = config_get_int(config_item::kFirstTimeAllocSubBitCount);
    s.first_time_out = config_get_int(config_item::kFirstTimeSubBitTimeOut);
    s.better_peers = config_get_int(config_item::kBetterPeersThreshold);
    s.sufficient_speed = static_cast<uint32_t>(config_get_int(config_item::kSufficientVmpDownloadSpeed));
    s.subpiece_req_interval = config_get_int(config_item::kLiveSubpieceReqInterval);
    const long long interval = VM::setting_int("live_chunk_info_interval", 8000);
    // Held between 0.5 and 60 seconds: 8000 gives 8.0, and 100 gives 0.5.
    s.chunk_info_interval_s = static_cast<double>(std::clamp(interval, 500LL, 60000LL)) / 1000.0;
    s_settings = s;
  }
  return *s_settings;
}

// Null for a null context, for one that is not live and for a live one without a task, so callers
// need just one check.
IForLiveTask* live_task_of(IContext* ctx) {
  auto* live = dynamic_cast<CVmLiveContext*>(ctx);
  return live != nullptr ? live->live_task() : nullptr;
}

} // namespace

// The next use of a setting reads the configuration again.
void CVmStrategyLiveStm::reload_settings() { s_settings.reset(); }

int32_t CVmStrategyLiveStm::allocate_requests(IVmPeer* peer, IContext* ctx, int32_t count, int32_t minipiece_interval) {
  if (peer == nullptr || live_task_of(ctx) == nullptr) return 0;
  // Comes before the check below, so a media server that may not send data at this buffer level
  // can still be asked for chunk infos.
  request_chunk_info(peer, ctx);
  if (!may_request_from(peer, ctx)) return 0;
  int32_t timeout = strategy_live_stm_settings().sub_bit_time_out;
  int32_t bits = 0;
  int32_t subbits = 0;
  peer_alloc_param(peer, bits, subbits, timeout, ctx, minipiece_interval);
  if (bits >= 1 && subbits >= 1) {
    // The smaller limit wins: a count of 10 with 4 free slots gives 4. n is a local copy, so the
    // caller learns of the requests only through the return value.
    int32_t n = std::min(count, subbits);
    if (n >= 1) return alloc_in_window(bits, n, timeout, peer, ctx);
  }
  return 0;
}

int32_t CVmStrategyLiveStm::request_chunk_info(IVmPeer* peer, IContext* ctx) {
  CVmChunkInfoReq* record = ctx->chunk_info_request();
  if (record == nullptr || !record->need_request(peer)) return 0;
  // A media server is asked from the context's current abi(), other peers from the start kept in
  // the record.
  const uint32_t start = peer->is_super_node() ? ctx->abi() : record->start;
  CVmNode node(kChunkInfoRequest);
  node.set_w(0, start);
  node.set_w_lo(2, static_cast<uint16_t>(record->length));
  if (strategy_live_stm_dump_on())
    strategy_live_stm_dump(
        VM::format("|add_chunk_info_request|peer=%1%|start_chunk_idx=%2%|length=%3%|",
                   peer->to_text(), start, static_cast<uint16_t>(record->length)));
  peer->send_node(std::move(node));
  record->add_peer(peer);
  return 1;
}

// Without a live task the speed counts as 0, which gives class 1.
int32_t CVmStrategyLiveStm::upload_class(IContext* ctx) {
  IForLiveTask* task = live_task_of(ctx);
  const uint32_t speed = task != nullptr ? task->upload_speed() : 0;
  if (speed < 102400) return 1;
  if (speed < 153600) return 2;
  return 3;
}

// Ordinary peers always pass. A media server passes at level 1, at level 2 from an upload speed of
// 102400 and at level 3 from 153600, so 120000 is enough for level 2 but not for level 3. Any
// other level shuts it out.
bool CVmStrategyLiveStm::may_request_from(IVmPeer* peer, IContext* ctx) {
  if (!peer->is_super_node()) return true;
  switch (ctx->buffer_level()) {
  case 1: return true;
  case 2: return upload_class(ctx) >= 2;
  case 3: return upload_class(ctx) == 3;
  default: return false;
  }
}

// The window is set first, because the final subbits is read from the peer's free slots
// afterwards. timeout changes only for a peer without a measured sub-piece yet; otherwise the
// caller's value stays.
int32_t CVmStrategyLiveStm::peer_alloc_param(IVmPeer* peer, int32_t& bits, int32_t& subbits, int32_t& timeout,
                                             IContext*, int32_t minipiece_interval) {
  const live_stm_settings& s = strategy_live_stm_settings();
  if (peer->is_super_node()) {
    bits = s.alloc_bit_count;
    subbits = s.media_server_window;
    peer->set_slide_win_time_out(static_cast<uint32_t>(s.media_server_window), 25000);
  } else {
    peer_kernel_info status;
    peer->get_status(status);
    // -1 means there is no value yet. Such a peer gets the first-time limits, and adapt_window is
    // not left to turn the -1 into a huge unsigned time.
    if (status.downloading_piece == -1 || status.last_subpiece_time == -1) {
      bits = s.first_bit_count;
      subbits = s.first_sub_bit_count;
      timeout = s.first_time_out;
      peer->set_slide_win_time_out(static_cast<uint32_t>(s.first_sub_bit_count), static_cast<uint32_t>(s.first_time_out));
    } else {
      bits = s.alloc_bit_count;
      adapt_window(peer, minipiece_interval);
    }
  }
  const int32_t free_slots = peer->free_request_slots();
  subbits = free_slots < 1 ? 0 : free_slots;
  if (strategy_live_stm_dump_on())
    strategy_live_stm_dump(VM::format(
        "[strategy live stm]peer_alloc_param|rpeer_ip=%1%|bits=%2%|subbits=%3%|timeout=%4%|",
        peer->to_text(), bits, subbits, timeout));
  return 0;
}

// Derives the window from m and the last sub-piece time v. With m = 0 and v = 3000 it becomes 2; m
// = 2 and v = 1500 give 3; m = 6 and v = 3000 give 3. It never exceeds 4, and a negative m leaves
// the peer's window as it was.
void CVmStrategyLiveStm::adapt_window(IVmPeer* peer, int32_t m) {
  peer_kernel_info status;
  peer->get_status(status);
  const uint64_t v = static_cast<uint64_t>(status.last_subpiece_time);
  const uint32_t t = v > 5000 ? 20000 : 15000;
  int32_t w = m;
  if (m == 0) {
    w = v > 5000 ? 1 : (v > 2000 ? 2 : 3);
  } else if (m >= 1 && m <= 3) {
    w = v <= 2000 ? m + 1 : m;
  } else if (m >= 4) {
    w = v <= 2000 ? 4 : 3;
  }
  if (w > 0) peer->set_slide_win_time_out(static_cast<uint32_t>(w), t);
}

int32_t CVmStrategyLiveStm::alloc_in_window(int32_t bits, int32_t& n, int32_t timeout, IVmPeer* peer,
                                            IContext* ctx) {
  const uint32_t start = ctx->abi();
  const uint32_t window = static_cast<uint32_t>(ctx->narrow_interest_span());
  // Kept below the top of the chunk numbers so that the walk cannot wrap.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + window, UINT32_MAX));
  const int32_t before = n;
  const int32_t r = streaming_alloc_requests(bits, n, timeout, peer, start, end, ctx);
  if (r >= 1) return r;
  return before - n;
}

// Walks the chunks in ascending order, so the oldest missing ones get the budget first. Reaching a
// chunk newer than the latest known info ends the walk with 1; the other exits give 0, and
// alloc_in_window then works out the result from the budget used.
int32_t CVmStrategyLiveStm::streaming_alloc_requests(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer,
                                                     uint32_t start, uint32_t end, IContext* ctx) {
  IForLiveTask* task = live_task_of(ctx);
  if (task == nullptr) return 0;
  if (strategy_live_stm_dump_on())
    strategy_live_stm_dump(VM::format(
        "[strategy live "
        "stm]streaming_alloc_requests|peer=%1%|bits=%2%|subbits=%3%|timeout=%4%|start=%5%|"
        "end=%6%|read_idx=%7%|",
        peer->to_text(), bits, subbits, timeout, start, end, ctx->play_index()));
  ChunkInfo newest;
  ctx->latest_chunk_info(newest);
  for (uint32_t c = start; c < end; ++c) {
    if (newest.chunk_idx < c) {
      if (strategy_live_stm_dump_on())
        strategy_live_stm_dump(
            VM::format("[strategy live stm]no chunk "
                       "info|peer=%1%|chunk_idx=%2%|start=%3%|end=%4%|read_idx=%5%|",
                       peer->to_text(), c, start, end, ctx->play_index()));
      return 1;
    }
    if (subbits < 1) return 0;
    // A chunk without info is skipped rather than ending the walk, since later ones may be known.
    if (!task->is_chunk_downloaded(c) && task->has_chunk_info(c)) {
      if (insert_bit_to_peer(peer, c, bits, subbits, timeout, ctx) < 0) return 0;
    }
  }
  return 0;
}

int32_t CVmStrategyLiveStm::insert_bit_to_peer(IVmPeer* peer, uint32_t c, int32_t& bits, int32_t& subbits,
                                               int32_t timeout, IContext* ctx) {
  IForLiveTask* task = live_task_of(ctx);
  if (task == nullptr) return 0;
  const live_stm_settings& s = strategy_live_stm_settings();
  if (strategy_live_stm_dump_on())
    strategy_live_stm_dump(VM::format("[strategy live stm]insert bit to "
                                      "peer|peer=%1%|chunk_idx=%2%|subbit_count=%3%|task_rate=%4%|",
                                      peer->to_text(), c, subbits, task->download_speed()));
  ChunkInfo info;
  if (!task->get_chunk_info(info, c)) return 0;
  const uint32_t size = info.chunk_size;
  if (size == 0) return 0;
  CVpBitField* have = task->chunk_piece_bits(c);
  // The first request for a chunk registers it with its size, which creates the piece bits; hence
  // the second lookup.
  if (have == nullptr) {
    task->insert_chunk(c, size);
    have = task->chunk_piece_bits(c);
    if (have == nullptr) return 0;
  }
  CVpBitField* theirs = peer->chunk_bitfield(c);
  const bool all = peer->has_chunk(c);
  // From here on theirs may be null only when all is true, and the piece test in the loop relies
  // on that order.
  if (!all && theirs == nullptr) return 0;

  bool good = true;
  peer_kernel_info status;
  peer->get_status(status);
  const uint64_t interval = static_cast<uint64_t>(status.last_subpiece_time);
  // Only ordinary peers with an interval of 1000 or more are compared. With a threshold of 4, a
  // peer stays good while at most 3 suppliers are faster. An unset time of -1 becomes a very large
  // number and counts as slow.
  if (interval > 999 && !peer->is_super_node()) good = task->faster_suppliers(interval) < s.better_peers;

  const bool urgent = ctx->is_urgent_piece(c);
  CVmBitArray* pieces = task->chunk_piece_map(c);
  if (pieces == nullptr) return 0;
  int32_t result = 0;
  for (uint32_t i = 0; i < have->bit_total(); ++i) {
    if (have->test(i) || !(all || theirs->test(i))) continue;
    if (pieces->add_piece(i, size) >= 0 && strategy_live_stm_dump_on())
      strategy_live_stm_dump(VM::format(
          "[strategy live stm]init piece info|chunk_idx=%1%|piece_idx=%2%|chunk_size=%3%|"
          "subpiece_count=%4%|",
          c, i, size, size / kSubPieceSize + 1));
    const bool has_free = pieces->free_subpieces(i) != 0;
    bool request = true;
    bool duplicate = false;
    bool grab = good;
    // With no free sub-piece left, a request can only repeat one already out. That is worth it
    // just for an urgent chunk, with enough download speed and a good peer, and then grab is off.
    if (!has_free) {
      request = urgent && task->download_speed() >= s.sufficient_speed && good;
      duplicate = true;
      grab = false;
    }
    if (request) {
      req_parameter p(4, i, -1, timeout, duplicate, grab, c, 0, 0, 2, s.subpiece_req_interval, 0, 0, 0, 0);
      // Only the answer of the last allocation is returned; a negative one ends the caller's walk
      // over the chunks.
      result = pieces->alloc_subpieces(peer, bits, subbits, p);
    }
    if (subbits < 1) break;
  }
  return result;
}

void CVmStrategyLiveStm::on_dispatch(IContext* ctx) {
  // Early calls return without touching the timer, so frequent dispatches cannot postpone the
  // reset: at 8 seconds, calls at 3 and 6 do nothing and the next one from 8 on resets.
  if (m_rearm_timer.elapsed() < strategy_live_stm_settings().chunk_info_interval_s) return;
  m_rearm_timer.restart();
  ctx->reset_chunk_info_request();
}

void CVmStrategyLiveStm::on_first_peer_connect(bool connected) {
  // Only the first successful connect is recorded; failures before it and any later calls change
  // nothing.
  if (m_first_connected || !connected) return;
  // Cut to 32 bits, so the value wraps about every 49.7 days and suits differences rather than
  // absolute times.
  m_first_connect_time = static_cast<uint32_t>(now_ms());
  m_first_connected = true;
  if (strategy_live_stm_dump_on()) strategy_live_stm_dump("[strategy live stm]first peer connect|");
}
