// CVmStrategyStm: the allocation entry, the peer's budget and time-out, the
// fast peer list, and the rarest-first (critical-piece) allocation.
#include "kernel/SingleThd/CVmStrategyStm.h"

#include <algorithm>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IPiece.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/fcb/CVpBitField.h"
#include "plugin/Dump/VmConfigItems.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// Sub-pieces a reliable-UDP peer may be asked for at once when its credit
// allows more than 4 (setting peer_udpt_request_window, 4 to 1024).
int32_t udpt_request_window() {
  // The lambda runs on the first call only, so a later change of the setting has no effect in this
  // process. A value out of range falls back to 4 and is not moved to the nearest bound: 2000
  // gives 4, not 1024.
  static const int32_t s_value = [] {
    const long long v = VM::setting_int("peer_udpt_request_window", 4);
    return v >= 4 && v <= 1024 ? static_cast<int32_t>(v) : 4;
  }();
  return s_value;
}

// The rarest-first buckets' rebuild period while the download is stable
// (setting rarest_rebuild_period_ms, 100 to 600000; kRebuildPeriodMs by
// default), read once per process.
int64_t rebuild_period_ms() {
  // Same scheme as above: 50 ms is out of range and gives the default of 10000 ms, not 100.
  static const int64_t s_value = [] {
    const long long v = VM::setting_int("rarest_rebuild_period_ms", CVmStrategyStm::kRebuildPeriodMs);
    return v >= 100 && v <= 600000 ? static_cast<int64_t>(v) : CVmStrategyStm::kRebuildPeriodMs;
  }();
  return s_value;
}

constexpr int kStrategyStmDump = 7;
constexpr int64_t kUnmeasured = -1;
constexpr int32_t kStatusFarPlaying = 7;
constexpr int32_t kCommandCancelDownload = 3;
constexpr int32_t kCancelNotInterested = 15;

// Request window of a media server while the task allocates in large units:
// the setting, read once per process; a value outside 1..1024 keeps the
// default.
int32_t large_unit_media_server_window() {
  static const int32_t s_value = [] {
    const long long v =
        VM::setting_int("media_server_large_window", CVmStrategyStm::kLargeUnitMediaServerWindow);
    return v >= 1 && v <= 1024 ? static_cast<int32_t>(v)
                               : CVmStrategyStm::kLargeUnitMediaServerWindow;
  }();
  return s_value;
}

} // namespace

// Buckets are indexed by the number of peers holding a piece, so 15 buckets cover 0 to 14 holders.
CVmStrategyStm::CVmStrategyStm() : m_critical(std::make_unique<Alloc_Critical_Piece>(kBuckets)) {}

CVmStrategyStm::~CVmStrategyStm() { m_critical.reset(); }

// --- fast peer list ---

int32_t CVmStrategyStm::add_key_request(uint32_t index, uint32_t value, IContext* ctx) {
  // A missing context and a missing pool both answer -1, so the key request is never set without a
  // list of active peers.
  IForPeer* pool = ctx != nullptr ? ctx->peers_pool() : nullptr;
  if (pool == nullptr) return -1;
  return m_key_req.set_key_request(index, value, pool->active_peers());
}

bool CVmStrategyStm::is_fast_enough(IVmPeer* peer) {
  return peer != nullptr && m_key_req.is_fast_enough(*peer);
}

void CVmStrategyStm::clear_fast_peers() { m_key_req.clear(); }

int32_t CVmStrategyStm::update_fast_peer(IVmPeer* peer) {
  return peer != nullptr ? m_key_req.update_fast_peer(*peer) : 0;
}

void CVmStrategyStm::erase_fast_peer(IVmPeer* peer) {
  if (peer != nullptr) m_key_req.erase_fast_peer(*peer);
}

// --- allocation entry ---

int32_t CVmStrategyStm::allocate_requests(IVmPeer* peer, IContext* ctx, int32_t count,
                                          int32_t interval) {
  // Without a peer or a task there is nothing to ask, and the window start below must not be read
  // through a null context.
  IForTask* grid = ctx != nullptr ? ctx->task() : nullptr;
  if (peer == nullptr || grid == nullptr) return 0;
  const int32_t force_http = strategy::item_once(config_item::kForceConnectHttp);
  const int32_t default_timeout = strategy::item_once(config_item::kStreamingSubBitTimeOut);
  const uint32_t w = ctx->window_start();
  // Done before any of the later returns, so the key request follows the window start even on
  // calls that ask for nothing. Once the slide leaves the index of the key request, that request
  // is dropped.
  m_key_req.set_slide(static_cast<int32_t>(w));
  // Returns before get_alloc_param, so the peer's window and time-out also stay as they were.
  if (global_info().net_type() == kNetMobile && ctx->download_status() == kStatusFarPlaying)
    return 0;

  int32_t bits = 0;
  int32_t subbits = 0;
  // The default survives only for media servers; for other peers get_alloc_param replaces it with
  // the first-time or the adaptive value.
  int32_t timeout = default_timeout;
  get_alloc_param(peer, bits, subbits, timeout, ctx, interval);
  if (bits < 1 || subbits < 1) return 0;
  // The smaller of the caller's count and the peer's free slots wins: count 16 with 40 slots gives
  // 16.
  int32_t n = std::min(count, subbits);
  int32_t total = 0;

  if (force_http == 0 && grid->seed_subfile_requests_due()) {
    // The call lowers `left` by what it requested, and the difference is booked on both counters.
    // With n = 16 and 3 requests made, left is 13, so n becomes 13 and total 3.
    int32_t left = n;
    grid->allocate_seed_subfile_requests(peer, bits, left, timeout,
                                         static_cast<uint32_t>(m_key_req.size()));
    const int32_t r = n - left;
    n -= r;
    total += r;
  }
  // A boot task fetches its seed sub-files only.
  if (grid->get_task_type() == task::kBoot || n <= 0) return total;
  const int32_t type = grid->get_task_type();
  // Stored pieces are checked against the metafile's hashes. While it is
  // still awaited no piece could be, so no media data is asked for: a wrong
  // piece would be stored as good.
  if (grid->get_small_file_state(0) == 0 && type != task::kSmallVideo &&
      type != task::kSmallVideoHttp)
    return total;
  // Both small-video types skip the stream-state step and go straight to the piece allocation.
  if (type != task::kSmallVideo && type != task::kSmallVideoHttp) {
    int32_t left = n;
    grid->allocate_stream_state_requests(peer, bits, left, timeout);
    const int32_t r = n - left;
    n -= r;
    total += r;
    if (n <= 0) return total;
  }

  // Must run before the branch below: it refreshes m_downloading_stable and rebuilds the buckets
  // that alloc_critical reads.
  check_downloading_stable(ctx);
  int32_t r = 0;
  // Grid mode 1 keeps the forward walk even while the download is stable.
  if (m_downloading_stable && grid->get_grid_mode() != 1) {
    r = alloc_critical(bits, n, timeout, peer, ctx);
  } else {
    r = alloc_sliding_window(bits, n, timeout, peer, ctx);
  }
  const auto buffering_pos = static_cast<uint32_t>(strategy::item_once(config_item::kSlideWindowBufferingPos));
  // Tests r, not total: a peer that was only given seed or stream-state requests can still be
  // cancelled. The window start must be past the buffering position, so with 16 a start of 17
  // cancels and 16 does not. A peer whose request window is full also arrives here with r = 0.
  if (r < 1 && w > buffering_pos && static_cast<int32_t>(ctx->peer_interest(peer)) < 1) {
    peer->do_command(kCommandCancelDownload, kCancelNotInterested);
    if (dump_enabled(kStrategyStmDump)) dump_write(kStrategyStmDump, "[kernel]not_interest_peer |");
  }
  return total + r;
}

void CVmStrategyStm::get_alloc_param(IVmPeer* peer, int32_t& bits, int32_t& subbits,
                                     int32_t& timeout, IContext* ctx, int32_t interval) {
  // This snapshot is taken before the window is changed below, so the dump at the end shows the
  // peer's previous window.
  peer_kernel_info s;
  peer->get_status(s);
  const int32_t alloc_bits = strategy::item_once(config_item::kStreamingAllocBitCount);
  const int32_t ms_window = strategy::item_once(config_item::kMsAllocOptimize);
  const int32_t first_bits = strategy::item_once(config_item::kFirstTimeAllocBitCount);
  const int32_t first_window = strategy::item_once(config_item::kFirstTimeAllocSubBitCount);
  const int32_t first_timeout = strategy::item_once(config_item::kFirstTimeSubBitTimeOut);
  const bool media = is_media_server(peer);
  if (media) {
    bits = alloc_bits;
    const int32_t window =
        ctx->is_large_alloc_unit() ? large_unit_media_server_window() : ms_window;
    // The peer itself gets a fixed 20000 ms, while `timeout`, which goes into the requests, keeps
    // the caller's value.
    peer->set_slide_win_time_out(static_cast<uint32_t>(window), 20000);
  } else if (s.downloading_piece == kUnmeasured || s.last_subpiece_time == kUnmeasured) {
    bits = first_bits;
    timeout = first_timeout;
    peer->set_slide_win_time_out(static_cast<uint32_t>(first_window),
                                 static_cast<uint32_t>(timeout));
  } else {
    bits = alloc_bits;
    timeout = adaptive_time_out(peer, ctx, interval);
  }
  // Keep this after the window calls above, so that any effect of the new window on the free slots
  // is counted in this budget.
  const int32_t slots = peer->free_request_slots();
  // A media server needs at least two free slots, other peers one: with a single slot the media
  // server gets 0 and the ordinary peer 1.
  subbits = (media ? slots <= 1 : slots < 1) ? 0 : slots;
  if (dump_enabled(kStrategyStmDump)) {
    dump_write(kStrategyStmDump,
               VM::format("[kernel]get_alloc_param|rpeer_ip=%1%|bits=%2%|subbits=%3%|timeout=%4%|"
                          "udpt_send_win=%5%|last_subpiece_time=%6%|peer_win_size=%7%|",
                          peer->to_log_string(), bits, subbits, timeout, interval,
                          static_cast<uint64_t>(s.last_subpiece_time), s.window));
  }
}

int32_t CVmStrategyStm::adaptive_time_out(IVmPeer* peer, IContext* ctx, int32_t interval) {
  peer_kernel_info s;
  peer->get_status(s);
  // An unmeasured time of -1 turns into a huge unsigned number here and so counts as slower than
  // 5000 ms.
  const auto t = static_cast<uint64_t>(s.last_subpiece_time);
  const int32_t m = interval;
  // The sub-piece time t and the credit m together pick the window u. With m = 2, t = 2000 gives 3
  // and t = 2001 gives 2. With m = 7 and the default setting, t = 100 gives 4 and t = 3000 gives
  // 3; a setting of 16 would raise the first to 7.
  int32_t timeout = t > 5000 ? 20000 : 15000;
  int32_t u = 0;
  if (m == 0) {
    u = t > 5000 ? 1 : (t > 2000 ? 2 : 3);
  } else if (m >= 1 && m <= 3) {
    u = t <= 2000 ? m + 1 : m;
  } else if (m > 3) {
    // A reliable-UDP peer's credit beyond 4 is used up to the setting
    // peer_udpt_request_window (4 by default).
    u = t <= 2000 ? std::max(4, std::min(m, udpt_request_window())) : 3;
  } else {
    // A negative credit stays negative, so the window call below is skipped and only the time-out
    // is returned.
    u = m;
  }
  const uint32_t w = ctx->window_start();
  // The order matters: a start of 2 passes both tests and must end at 7000, so the tighter limit
  // comes last. Near the start of the file these values replace the 15000 or 20000 chosen above.
  if (w < 20) timeout = 10000;
  if (w < 3) timeout = 7000;
  if (u > 0) peer->set_slide_win_time_out(static_cast<uint32_t>(u), static_cast<uint32_t>(timeout));
  return timeout;
}

// --- rarest first ---

void CVmStrategyStm::check_downloading_stable(IContext* ctx) {
  // Entering the stable state rebuilds the buckets at once, since those left from an earlier
  // stable phase may be old. Leaving it only clears the flag.
  const bool stable = ctx->is_downloading_stable();
  if (!m_downloading_stable && stable) {
    m_downloading_stable = true;
    m_stable_timer.restart();
    update_critical_piece_time(ctx);
  }
  m_downloading_stable = stable;
  // The comparison is strict: with the default period, 10000 ms after the last restart nothing
  // happens and 10001 ms rebuilds. The timer restarts before the rebuild, so the time the rebuild
  // takes counts towards the next period.
  if (m_downloading_stable && m_stable_timer.elapsed_ms() > rebuild_period_ms()) {
    m_stable_timer.restart();
    update_critical_piece_time(ctx);
  }
  if (dump_enabled(kStrategyStmDump)) {
    dump_write(kStrategyStmDump, VM::format("[slide window start]|is_downloading_stable_=%1%|",
                                 m_downloading_stable ? 1 : 0));
  }
}

void CVmStrategyStm::update_critical_piece_time(IContext* ctx) {
  CVmScopedElapsed probe(50, 200);
  VM::timer watch;
  IForTask* grid = ctx->task();
  IForPeer* pool = ctx->peers_pool();
  if (grid == nullptr) return;
  const uint32_t n = grid->get_piece_count();
  const CVpBitField& own = grid->bitfield();
  // Every count starts again from zero, so peers that left or now choke this side drop out of the
  // result.
  m_piece_infos.assign(n, Piece_Info{});
  for (uint32_t i = 0; i < n; ++i)
    m_piece_infos[i].have = own.test(i);
  if (pool != nullptr) {
    for (const auto& peer : pool->active_peers()) {
      peer_kernel_info s;
      peer->get_status(s);
      // Only peers that would serve us now make a piece less rare. Super nodes are left out
      // because they would hide how few ordinary peers hold it.
      if (!s.peer_unchoked_us || peer->is_super_node()) continue;
      for (uint32_t i = 0; i < n; ++i) {
        if (!m_piece_infos[i].have && peer->if_has_piece(i)) ++m_piece_infos[i].holders;
      }
    }
  }
  // Files each missing piece under its number of holders and sets `current` to the lowest filled
  // bucket from 1 up. Pieces that are held already, or have more holders than the last bucket, are
  // left out.
  m_critical->rebuild(m_piece_infos);
  if (dump_enabled(kStrategyStmDump))
    dump_write(kStrategyStmDump, VM::format("[kernel]update_critical_piece_time| %1% |", watch.elapsed()));
}

int32_t CVmStrategyStm::alloc_critical(int32_t& bits, int32_t& subbits, int32_t timeout,
                                       IVmPeer* peer, IContext* ctx) {
  // True when buckets 1 to 14 are all empty, as `current` is then 15. The urgent pieces are not
  // tried on this path either.
  if (m_critical->last < m_critical->current)
    return alloc_sliding_window(bits, subbits, timeout, peer, ctx);
  CVmScopedElapsed probe(50, 200);
  VM::timer watch;
  const int32_t entry = subbits;
  peer_kernel_info s;
  peer->get_status(s);
  // Taken once and not refreshed as requests are made; within this call `subbits` is what limits
  // them.
  const bool room = s.request_count < s.window;
  const uint32_t w = ctx->window_start();
  const uint32_t r = ctx->play_index();
  IForTask* grid = ctx->task();
  const task_view task = view_of(ctx);

  for (uint32_t piece : grid->get_urgent_pieces()) {
    if (subbits < 1 || !room) break;
    if (!is_piece_wanted(peer, task, piece)) continue;
    if (dump_enabled(kStrategyStmDump)) {
      dump_write(
          kStrategyStmDump,
          VM::format("[kernel]insert_critical_bit_to_peer| alloced= %1% |bit= %2% |sub_bit= %3%|"
                     "sub_bit_time_out= %4%|peer= %5%|",
                     piece, bits, subbits, timeout, peer->to_log_string()));
    }
    // Only a refusal by the piece map ends the urgent pieces; one refused by the duplicate policy
    // (0) is passed over for the next.
    if (insert_bit_to_peer(peer, piece, bits, subbits, timeout, ctx) < 0) break;
  }

  // Starts at `current`, so pieces without a counted holder, in bucket 0, are not asked here.
  for (int32_t k = m_critical->current; k <= m_critical->last; ++k) {
    for (uint32_t piece : m_critical->buckets[static_cast<size_t>(k)].pieces) {
      if (subbits < 1 || !room) break;
      if (!is_piece_wanted(peer, task, piece)) continue;
      // Leaves this bucket only; the next one is still tried. If piece 40 in bucket 1 is already
      // fully asked and may not be duplicated, the walk goes on with piece 41 in bucket 2.
      if (insert_bit_to_peer(peer, piece, bits, subbits, timeout, ctx) < 1) break;
      if (dump_enabled(kStrategyStmDump)) {
        dump_write(
            kStrategyStmDump,
            VM::format("[kernel]insert_critical_bit_to_peer| current_alloc= %1% | alloced= %2% |"
                       "bit= %3% |sub_bit= %4%|sub_bit_time_out= %5%|peer= %6%|",
                       k, piece, bits, subbits, timeout, peer->to_log_string()));
      }
      if (log_enabled(32)) {
        log_write(
            32, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", w, r, k, piece, bits, subbits, timeout));
      }
    }
  }

  // What the rare pieces did not use goes to the window walk. Its result can be ignored because it
  // lowers the same `subbits`, which the return value is computed from.
  if (subbits > 0) {
    alloc_sliding_window(bits, subbits, timeout, peer, ctx);
    if (dump_enabled(kStrategyStmDump))
      dump_write(kStrategyStmDump, "[kernel]alloc_requests_sub_bit_not_downloading_stable | current_alloc |");
  }
  if (dump_enabled(kStrategyStmDump)) {
    dump_write(kStrategyStmDump,
               VM::format("[kernel]alloc_sub_bit_downloading_stable_time| %1% |", watch.elapsed()));
  }
  return entry - subbits;
}
