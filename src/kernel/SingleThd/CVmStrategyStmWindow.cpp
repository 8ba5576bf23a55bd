// CVmStrategyStm: the sliding-window allocation, the piece test, insertion
// into the piece map, and the duplicate-request policy.
#include <algorithm>

#include "kernel/Peer/IPiece.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmStrategyStm.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "foundation/VmFormat.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/fcb/CVpBitField.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kStrategyStmWindowDump = 7;
constexpr int64_t kStrategyStmWindowUnmeasured = -1;
constexpr uint32_t kMediaServerPauseMs = 2000;
constexpr uint64_t kSlowPeerTimeoutMs = 15000;

// Range ends are added in 64 bits and capped here; a wrapped 32-bit sum would give a small end and
// an empty range.
uint32_t clamp_piece(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

} // namespace

int32_t CVmStrategyStm::alloc_sliding_window(int32_t& bits, int32_t& subbits, int32_t timeout,
                                             IVmPeer* peer, IContext* ctx) {
  const auto sufficient = static_cast<int64_t>(strategy::item_once(config_item::kSufficientVmpDownloadSpeed));
  peer_kernel_info s;
  peer->get_status(s);
  // A peer with as many open requests as its window gets nothing, whatever budget the caller
  // passed.
  if (s.request_count >= s.window) return 0;
  IForTask* grid = ctx->task();
  const int32_t entry = subbits;
  const uint32_t w = ctx->window_start();
  const uint32_t len = ctx->window_length();
  key_data_record back_fill;
  ctx->key_data_info(back_fill);
  // Number of pieces skipped at the window start, which leaves the most pressing ones to better
  // peers.
  uint32_t ahead = 0;

  if (s.last_subpiece_time != kStrategyStmWindowUnmeasured) {
    const uint64_t r = ctx->play_index();
    // A peer is good if any one test holds. The distance is compared unsigned, so a window start
    // behind the play index also counts as 16 or more.
    const bool fast = peer->is_fast_peer();
    const int32_t level = peer->get_upload_level();
    const bool good =
        fast || level > 50 || static_cast<int64_t>(grid->get_download_speed()) < sufficient ||
        static_cast<uint64_t>(static_cast<int64_t>(w) - static_cast<int64_t>(r)) >= 16;
    if (good) {
      // With the window at 10, a fast peer or one above level 60 starts at 10, another good peer
      // at 11 and a slow one at 18.
      ahead = (!fast && level <= 60) ? 1 : 0;
    } else {
      ahead = 8;
      if (w <= 20) peer->set_time_out(kSlowPeerTimeoutMs);
    }
    // Only peers that skip nothing work on the back-fill range; the others may get the range of
    // the failed read instead. Both come before the window and spend the same budget.
    if (back_fill.missing > 0 && ahead != 1 && ahead != 8) {
      walk_pieces(bits, subbits, timeout, peer, back_fill.first, back_fill.end, false, ctx);
    } else if (!ctx->read_success()) {
      // The failed range includes its last piece, while walk_pieces takes an exclusive end, hence
      // the + 1.
      walk_pieces(bits, subbits, timeout, peer, clamp_piece(ctx->read_fail_begin()),
                  clamp_piece(ctx->read_fail_end() + 1), true, ctx);
    }
  } else if (back_fill.count > 0) {
    walk_pieces(bits, subbits, timeout, peer, back_fill.first, back_fill.end, false, ctx);
  }
  // Must stay below the range choice: a slow super node is still kept off the back-fill range by
  // its 8, yet walks the window from its very start.
  if (peer->is_super_node()) ahead = 0;
  // With w = 10, a length of 20 and ahead = 1 this walks pieces 11 to 29.
  walk_pieces(bits, subbits, timeout, peer, w + ahead, clamp_piece(uint64_t{w} + len), true, ctx);
  return entry - subbits;
}

bool CVmStrategyStm::is_media_server(IVmPeer* peer) {
  return peer->is_super_node() || peer->is_hm_peer();
}

// The return value is 0 on every path; progress shows only in `bits` and `subbits`, which the
// caller compares with their earlier values.
int32_t CVmStrategyStm::walk_pieces(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer,
                                    uint32_t first, uint32_t end, bool forward, IContext* ctx) {
  if (dump_enabled(kStrategyStmWindowDump)) {
    dump_write(
        kStrategyStmWindowDump,
        VM::format("[kernel]streaming_alloc_requests_not_downloading_stable|rpeer_ip=%1%|bits=%2%|"
                   "subbits=%3%|timeout=%4%|start=%5%|end=%6%|",
                   peer->to_log_string(), bits, subbits, timeout, first, end));
  }
  if (first >= end) return 0;
  const task_view task = view_of(ctx);
  if (forward) {
    for (uint32_t i = first; i < end && bits > 0 && subbits > 0; ++i) {
      if (!is_piece_wanted(peer, task, i)) continue;
      // A refused piece ends the walk instead of being skipped, so a super node does not run ahead
      // of it, and the peer is paused for 2000 ms.
      if (peer->is_super_node() && !ctx->may_request_piece(i)) {
        peer->set_time_interval(kMediaServerPauseMs);
        break;
      }
      // Negative means the piece map refused, so going on is pointless; 0 means this piece may not
      // be duplicated, and the next one is tried.
      if (insert_bit_to_peer(peer, i, bits, subbits, timeout, ctx) < 0) break;
    }
    return 0;
  }
  // Compares before it decrements, so the body sees end - 1 down to first, and first = 0 cannot
  // wrap the unsigned index. A range of 90 to 100 is walked from 99 to 90.
  for (uint32_t i = end; i-- > first && bits > 0 && subbits > 0;) {
    if (!is_piece_wanted(peer, task, i)) continue;
    if (insert_bit_to_peer(peer, i, bits, subbits, timeout, ctx) < 0) break;
  }
  return 0;
}

CVmStrategyStm::task_view CVmStrategyStm::view_of(IContext* ctx) {
  IForTask* grid = ctx->task();
  const uint32_t pieces = grid->get_piece_count();
  // Holds a reference to the task's bitfield, so the view must not outlive it; the piece count and
  // type are copies from this moment.
  return task_view{grid->bitfield(), pieces, grid->get_task_type() == task::kSmallVideoHttp};
}

bool CVmStrategyStm::is_piece_wanted(IVmPeer* peer, IContext* ctx, uint32_t piece) {
  return is_piece_wanted(peer, view_of(ctx), piece);
}

bool CVmStrategyStm::is_piece_wanted(IVmPeer* peer, const task_view& task, uint32_t piece) {
  // A window that runs past the last piece never asks beyond the file.
  if (piece >= task.pieces) return false;
  // The bounds test comes first so that `test` is not called past the end of the bitfield.
  if (piece < task.own.bit_total() && task.own.test(piece)) return false;
  // A small-video HTTP task does not ask what the peer holds; lying inside the bitfield is enough.
  if (task.small_video) return piece < task.own.bit_total();
  return peer->if_has_piece(piece);
}

int32_t CVmStrategyStm::insert_bit_to_peer(IVmPeer* peer, uint32_t piece, int32_t& bits,
                                           int32_t& subbits, int32_t timeout, IContext* ctx) {
  if (dump_enabled(kStrategyStmWindowDump)) {
    dump_write(kStrategyStmWindowDump,
               VM::format("[kernel]insert_bit_to_peer|idx=%1%|wait_alloc_bit_count=%2%|"
                          "wait_alloc_sub_bit_count=%3%|sub_bit_time_out=%4%|",
                          piece, bits, subbits, timeout));
  }
  IForTask* grid = ctx->task();
  IPiece* map = grid->get_piece();
  if (map == nullptr) return -1;
  // The piece has to be in the map before duplicate_policy asks for its free sub-pieces.
  const uint32_t length = grid->get_piece_length(piece);
  // A piece already in the map stays as it is.
  map->insert_piece(piece, length, grid->is_last_piece(piece, length));

  peer_kernel_info s;
  peer->get_status(s);
  req_parameter p;
  p.mode = kModeStrategy;
  p.piece = piece;
  p.subpiece = -1;
  p.tag = timeout;
  // An unmeasured time of -1 becomes huge when unsigned, so a new peer may grab only if it is fast
  // or a super node.
  p.grab_allowed = static_cast<uint64_t>(s.last_subpiece_time) < 1000 || peer->is_fast_peer() ||
                   peer->is_super_node();
  grid->get_specified_request_position(p.start_piece, p.start_subpiece);
  if (p.start_piece != 0 && dump_enabled(kStrategyStmWindowDump)) {
    dump_write(kStrategyStmWindowDump,
               VM::format("[kernel]specified req info|piece_idx=%1%|subpiece_idx=%2%|",
                          p.start_piece, p.start_subpiece));
  }
  if (!duplicate_policy(peer, ctx, piece, p)) return 0;
  return map->alloc_subpieces(peer, bits, subbits, p);
}

bool CVmStrategyStm::duplicate_policy(IVmPeer* peer, IContext* ctx, uint32_t piece,
                                      req_parameter& p) {
  IForTask* grid = ctx->task();
  IPiece* map = grid->get_piece();
  if (map == nullptr) return false;
  // While sub-pieces are free no duplicate is needed, and only the media-server rule can refuse.
  // All its conditions must hold together, so an untouched or a stale piece stays open to media
  // servers.
  if (map->free_subpieces(piece) != 0) {
    p.allow_duplicate = false;
    // A media server that may only start untouched pieces leaves a started
    // piece to the peers, unless the first peer cannot serve it.
    const bool refuse = !first_peer_unsuitable(ctx) &&
                        (peer->is_super_node() || peer->is_hm_peer()) &&
                        ctx->is_large_alloc_unit() && !map->is_piece_untouched(piece) &&
                        !map->is_piece_stale(piece);
    return !refuse;
  }
  if (!p.grab_allowed) return false;
  const auto buffering_pos = static_cast<uint32_t>(strategy::item_once(config_item::kSlideWindowBufferingPos));
  const uint64_t r = ctx->play_index();
  const int64_t b = ctx->stored_value();
  const int64_t d = grid->get_download_speed();
  const auto allow = [&p](int32_t holders, int32_t age_ms) {
    p.max_requesters = holders;
    p.min_age_ms = age_ms;
    p.allow_duplicate = true;
  };
  // Tested first, so a stale piece gets the wide limits even near the play position.
  if (map->is_piece_stale(piece)) {
    allow(100, 5000);
  } else if (ctx->is_key_data_piece(piece) || piece <= buffering_pos) {
    allow(3, 3000);
  } else {
    // A rate in kbit/s times 128 (1024 / 8) is bytes per second, and the download must beat it by
    // more than 30720. At 1000 kbit/s that is above 158720.
    const bool fast = d > b * 128 + 30720;
    // With the play index at 40, pieces up to 42 allow three requesters after 3000 ms, 43 to 48
    // two after 6000 ms, and 49 none.
    if (fast && piece <= r + 2) {
      allow(3, 3000);
    } else if (fast && piece > r + 2 && piece <= r + 8) {
      allow(2, 6000);
    }
  }
  return p.allow_duplicate;
}

bool CVmStrategyStm::first_peer_unsuitable(IContext* ctx) {
  IForPeer* pool = ctx->peers_pool();
  // Having no peers counts as unsuitable, so media servers may then take started pieces too.
  if (pool == nullptr || pool->active_peers().empty()) return true;
  IVmPeer& first = *pool->active_peers().front();
  peer_kernel_info s;
  first.get_status(s);
  // Only the front of the active list is judged: it must have unchoked this side and be no media
  // server.
  return !(s.peer_unchoked_us && !first.is_hm_peer() && !first.is_super_node());
}
