// CVmStrategyStm: the sliding-window allocation, the piece test, insertion
// into the piece map, and the duplicate-request policy.
#include <algorithm>
#include <vector>

#include "kernel/Peer/IPiece.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmStrategyStm.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "kernel/common/VmClock.h"
#include "kernel/common/VmFormat.h"
#include "kernel/fcb/CVpBitField.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kStrategyStmWindowDump = 7;
constexpr int64_t kStrategyStmWindowUnmeasured = -1;
constexpr int32_t kStrategyStmWindowTaskSmallVideo = 7;
constexpr uint32_t kMediaServerPauseMs = 2000;
constexpr uint64_t kSlowPeerTimeoutMs = 15000;

uint32_t clamp_piece(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

} // namespace

int32_t CVmStrategyStm::alloc_sliding_window(int32_t& bits, int32_t& subbits, int32_t timeout,
                                             IVmPeer* peer, IContext* ctx) {
  const auto sufficient = static_cast<int64_t>(strategy::item_once(51, 81920));
  peer_kernel_info s;
  peer->get_status(s);
  if (s.request_count >= s.window) return 0;
  IForTask* grid = ctx->task();
  const int32_t entry = subbits;
  const uint32_t w = ctx->window_start();
  const uint32_t len = ctx->window_length();
  key_data_record back_fill;
  ctx->key_data_info(back_fill);
  uint32_t ahead = 0;

  if (s.last_subpiece_time != kStrategyStmWindowUnmeasured) {
    const uint64_t r = ctx->play_index();
    const bool fast = peer->is_fast_peer();
    const int32_t level = peer->get_upload_level();
    const bool good =
        fast || level > 50 || static_cast<int64_t>(grid->get_download_speed()) < sufficient ||
        static_cast<uint64_t>(static_cast<int64_t>(w) - static_cast<int64_t>(r)) >= 16;
    if (good) {
      ahead = (!fast && level <= 60) ? 1 : 0;
    } else {
      ahead = 8;
      if (w <= 20) peer->set_time_out(kSlowPeerTimeoutMs);
    }
    if (back_fill.missing > 0 && ahead != 1 && ahead != 8) {
      walk_pieces(bits, subbits, timeout, peer, back_fill.first, back_fill.end, false, ctx);
    } else if (!ctx->read_success()) {
      walk_pieces(bits, subbits, timeout, peer, clamp_piece(ctx->read_fail_begin()),
                  clamp_piece(ctx->read_fail_end() + 1), true, ctx);
    }
  } else if (back_fill.count > 0) {
    walk_pieces(bits, subbits, timeout, peer, back_fill.first, back_fill.end, false, ctx);
  }
  if (peer->is_super_node()) ahead = 0;
  // Media servers cost the service bandwidth: they keep to the window.
  const uint64_t end = is_media_server(peer)
                           ? uint64_t{w} + len
                           : IContext::request_end(ctx->download_status(), w, len);
  walk_window(bits, subbits, timeout, peer, w + ahead, clamp_piece(end), ctx);
  return entry - subbits;
}

// The pieces a player waits for (up to kInOrderSpan past the play position)
// are asked in play order. The rest of the window is asked rarest first
// among the task's peers, equally rare pieces in this kernel's own order.
// Walked in play order by every kernel, the window made all the kernels of a
// swarm ask the seed for the same pieces at the same moment: the seed served
// each of them everything and the kernels, holding the same pieces, had
// nothing to trade. A download task, or a kernel far ahead of its player,
// thus asks different pieces than its neighbours and gets the pieces they
// already hold from them. Media servers serve any piece at any moment and
// keep play order.
int32_t CVmStrategyStm::walk_window(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer,
                                    uint32_t first, uint32_t end, IContext* ctx) {
  const uint64_t in_order_end = static_cast<uint64_t>(ctx->play_index()) + kInOrderSpan;
  if (is_media_server(peer) || end <= in_order_end)
    return walk_pieces(bits, subbits, timeout, peer, first, end, true, ctx);
  const auto split = static_cast<uint32_t>(std::max<uint64_t>(first, in_order_end));
  if (first < split) walk_pieces(bits, subbits, timeout, peer, first, split, true, ctx);
  end = std::min(end, ctx->task()->get_piece_count());
  if (bits < 1 || subbits < 1 || split >= end) return 0;

  // A copy: an allocation could make the next call build the order anew.
  const std::vector<uint32_t> order = rarest_order(split, end, ctx);
  if (dump_enabled(kStrategyStmWindowDump)) {
    dump_write(
        kStrategyStmWindowDump,
        VM::format("[kernel]window_rarest_first|rpeer_ip=%1%|start=%2%|end=%3%|candidates=%4%|",
                   peer->to_log_string(), split, end, order.size()));
  }
  const task_view task = view_of(ctx);
  for (uint32_t piece : order) {
    if (bits < 1 || subbits < 1) break;
    if (!is_piece_wanted(peer, task, piece)) continue;
    if (insert_bit_to_peer(peer, piece, bits, subbits, timeout, ctx) < 0) break;
  }
  return 0;
}

const std::vector<uint32_t>& CVmStrategyStm::rarest_order(uint32_t first, uint32_t end,
                                                          IContext* ctx) {
  IForTask* grid = ctx->task();
  IForPeer* pool = ctx->peers_pool();
  const CVpBitField& own = grid->bitfield();
  const uint32_t held = own.set_count();
  const size_t peers = pool != nullptr ? pool->active_peers().size() : 0;
  const int64_t now = now_ms();
  window_order& o = m_window_order;
  if (o.built >= 0 && o.first == first && o.end == end && o.held == held && o.peers == peers &&
      now - o.built < kWindowOrderMaxAgeMs)
    return o.pieces;
  struct Candidate {
    int32_t holders;
    uint32_t rank;
    uint32_t piece;
  };
  std::vector<Candidate> order;
  for (uint32_t i = first; i < end; ++i) {
    if (i < own.bit_total() && own.test(i)) continue;
    int32_t holders = 0;
    if (pool != nullptr) {
      for (const auto& other : pool->active_peers()) {
        if (!is_media_server(other.get()) && other->if_has_piece(i)) ++holders;
      }
    }
    order.push_back(Candidate{holders, order_rank(i), i});
  }
  std::sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) {
    return a.holders != b.holders ? a.holders < b.holders : a.rank < b.rank;
  });
  o = window_order{first, end, held, peers, now, {}};
  o.pieces.reserve(order.size());
  for (const Candidate& c : order)
    o.pieces.push_back(c.piece);
  return o.pieces;
}

bool CVmStrategyStm::is_media_server(IVmPeer* peer) {
  return peer->is_super_node() || peer->is_hm_peer();
}

uint32_t CVmStrategyStm::order_rank(uint32_t piece) const {
  // A mix of the piece index and this strategy's seed: a fixed order of its
  // own, different from kernel to kernel.
  uint32_t h = (piece + 1) * 0x9E3779B1u ^ m_order_seed;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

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
      if (peer->is_super_node() && !ctx->may_request_piece(i)) {
        peer->set_time_interval(kMediaServerPauseMs);
        break;
      }
      if (insert_bit_to_peer(peer, i, bits, subbits, timeout, ctx) < 0) break;
    }
    return 0;
  }
  for (uint32_t i = end; i-- > first && bits > 0 && subbits > 0;) {
    if (!is_piece_wanted(peer, task, i)) continue;
    if (insert_bit_to_peer(peer, i, bits, subbits, timeout, ctx) < 0) break;
  }
  return 0;
}

CVmStrategyStm::task_view CVmStrategyStm::view_of(IContext* ctx) {
  IForTask* grid = ctx->task();
  const uint32_t pieces = grid->get_piece_count();
  return task_view{grid->bitfield(), pieces,
                   grid->get_task_type() == kStrategyStmWindowTaskSmallVideo};
}

bool CVmStrategyStm::is_piece_wanted(IVmPeer* peer, IContext* ctx, uint32_t piece) {
  return is_piece_wanted(peer, view_of(ctx), piece);
}

bool CVmStrategyStm::is_piece_wanted(IVmPeer* peer, const task_view& task, uint32_t piece) {
  // A window that runs past the last piece never asks beyond the file.
  if (piece >= task.pieces) return false;
  if (piece < task.own.bit_total() && task.own.test(piece)) return false;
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
  const auto buffering_pos = static_cast<uint32_t>(strategy::item_once(53, 16));
  const uint64_t r = ctx->play_index();
  const int64_t b = ctx->stored_value();
  const int64_t d = grid->get_download_speed();
  const auto allow = [&p](int32_t holders, int32_t age_ms) {
    p.max_requesters = holders;
    p.min_age_ms = age_ms;
    p.allow_duplicate = true;
  };
  if (map->is_piece_stale(piece)) {
    allow(100, 5000);
  } else if (ctx->is_key_data_piece(piece) || piece <= buffering_pos) {
    allow(3, 3000);
  } else if (piece == ctx->window_start() || in_end_game(grid)) {
    // The window start holds the whole window back. Asked out of play
    // order, the rest of the window is often done before it: a request for
    // it that a peer leaves unanswered would stall the task until the
    // request times out, so it may be asked again like the player's pieces.
    // So may any piece of the task's last few: pieces asked rarest first
    // end up at the peers that joined last (the only ones besides the seed
    // still short of them), and a busy one left the task waiting at 90 %
    // for the 20 s request time-out while the seed sat idle.
    // A media server holds every piece and answers over its own connection:
    // among the last pieces it need not wait as long for a peer's answer
    // (a fetcher sat 2.4 s on its last piece with its media server idle).
    const bool media_server = peer->is_super_node() || peer->is_hm_peer();
    allow(3, media_server && in_end_game(grid) ? kEndGameMediaServerAgeMs : 3000);
  } else {
    const bool fast = d > b * 128 + 30720;
    if (fast && piece <= r + 2) {
      allow(3, 3000);
    } else if (fast && piece > r + 2 && piece <= r + 8) {
      allow(2, 6000);
    }
  }
  return p.allow_duplicate;
}

bool CVmStrategyStm::in_end_game(IForTask* grid) {
  const CVpBitField& own = grid->bitfield();
  const uint32_t count = grid->get_piece_count();
  const uint32_t held = std::min(own.set_count(), count);
  return count - held <= kEndGamePieces;
}

bool CVmStrategyStm::first_peer_unsuitable(IContext* ctx) {
  IForPeer* pool = ctx->peers_pool();
  if (pool == nullptr || pool->active_peers().empty()) return true;
  IVmPeer& first = *pool->active_peers().front();
  peer_kernel_info s;
  first.get_status(s);
  return !(s.peer_unchoked_us && !first.is_hm_peer() && !first.is_super_node());
}
