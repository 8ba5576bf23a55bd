// CVmStrategyVmp: the dispatch-pass entry and the peer review.
#include <algorithm>
#include <list>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

// Each dispatch pass runs the media-server control for an unfinished running task, a full review
// when its period is over, and then the linking of new peers. The review closes uninterested
// peers, recalculates the marks and sorts the active list by them, closes surplus links, settles
// uploads and lastly rebuilds the download peers. The sorted list is the state its steps share:
// later ones walk it from the back and stop early, so the sort has to come before them.
constexpr int kStrategyVmpReviewDump = 7;
constexpr uint64_t kNotInterestedAgeMs = 30000;

// The peer's own record, or an empty one for a peer without a link node.
peer_info current_record(IVmPeer& peer) {
  // The record is returned by value, so changing it does not alter the link node; update_list
  // writes to the node separately.
  const VP_PEER_LINK_NODE* node = peer.get_address();
  return node != nullptr ? node->peer : peer_info();
}

// Identity is address and port alone, so records with different figures or link types still match.
bool same_peer(const peer_info& a, const peer_info& b) {
  return a.public_ip == b.public_ip && a.tcp_port == b.tcp_port;
}

// Keeps the better of the stored and the current figure of the peer, then
// trims the list to its limit by removing the weakest record.
template <typename Set>
void update_list(Set& list, IVmPeer& peer, int32_t item) {
  // With no stored record, old equals the current one, the comparison below is false and the
  // current record goes in.
  const peer_info cur_record = current_record(peer);
  peer_info old = cur_record;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (same_peer(*it, cur_record)) {
      old = *it;
      // Elements of a set cannot be changed in place, so the old record is taken out and one is
      // inserted again; this also keeps one record per address and port.
      list.erase(it);
      break;
    }
  }
  peer_info cur = cur_record;
  const auto link = static_cast<uint32_t>(peer.link_type());
  // True when the current figure ranks below the stored one. The stored figure then survives, but
  // with the present link type.
  if (typename Set::key_compare()(cur, old)) {
    old.link_type = link;
    list.insert(old);
  } else {
    // Into the peer's own record too: the peer report's mode reads it.
    cur.link_type = link;
    if (VP_PEER_LINK_NODE* node = peer.get_address()) node->peer.link_type = link;
    list.insert(cur);
  }
  // The setting is held to 0..32, so 40 acts as 32 and -1 as 0. One record is added per call and
  // at most one removed, so a list longer than a lowered limit shrinks step by step.
  const size_t limit = static_cast<size_t>(std::clamp(item, 0, 32));
  if (list.size() > limit) list.erase(list.begin());
}

// The sets run from weakest to strongest, so a reverse copy puts the best first.
template <typename Set>
std::list<peer_info> greatest_first(const Set& list) {
  return std::list<peer_info>(list.rbegin(), list.rend());
}

} // namespace

// Also stores the count in m_super_node_count, which the media-server handlers and keep_slow_peers
// read; call it before them.
int32_t CVmStrategyVmp::count_super_nodes(IForPeer* pool) {
  int32_t count = 0;
  for (const auto& peer : pool->active_peers()) {
    if (peer->is_super_node()) ++count;
  }
  m_super_node_count = count;
  return count;
}

// Returns -1 without a context, pool or task, otherwise the result of add_peers, which runs in
// every pass. The review's own result is dropped.
int32_t CVmStrategyVmp::build_download_peers(IContext* ctx) {
  IForPeer* pool = ctx != nullptr ? ctx->peers_pool() : nullptr;
  IForTask* task = ctx != nullptr ? ctx->task() : nullptr;
  if (pool == nullptr || task == nullptr) return -1;
  // A progress of 1000 means a finished download, which needs no media servers.
  if (task->get_download_progress() != 1000 && task->is_task_running()) build_super_node(ctx, pool, task);
  if (m_review_timer.elapsed_ms() >= kReviewPeriodMs) {
    m_review_timer.restart();
    review(ctx, pool, task);
  }
  return add_peers(ctx, pool, task);
}

int32_t CVmStrategyVmp::review(IContext* ctx, IForPeer* pool, IForTask* task) {
  CVmScopedElapsed probe(43, 200);
  count_super_nodes(pool);
  // Comes before this review's sort, so it walks the list in the order it finds.
  close_not_interested_peers(ctx, pool, task);
  {
    CVmScopedElapsed marks_probe(44, 200);
    // The two steps that pick peers from the back, the surplus close and the slow-peer cancel,
    // rely on the order set here.
    record_good_peers(ctx, pool);
  }
  {
    CVmScopedElapsed close_probe(44, 200);
    close_surplus_peers(pool, task);
  }
  {
    CVmScopedElapsed upload_probe(46, 200);
    review_upload_peers(pool, task);
  }
  // A stopped task still has links closed and uploads reviewed; just the download side is skipped.
  if (!task->is_task_running()) return -1;
  if (task->get_download_progress() != 1000 && pool->active_peer_count() > 0) {
    build_good_download_peers(ctx, pool, task);
  }
  return 0;
}

// Closes peers that have nothing this task wants, once their handshake is over 30 s old, so a new
// peer has time to become useful.
int32_t CVmStrategyVmp::close_not_interested_peers(IContext* ctx, IForPeer* pool, IForTask* task) {
  int32_t closed = 0;
  peer_list& peers = pool->active_peers();
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer& peer = **it;
    peer_kernel_info status;
    peer.get_status(status);
    // Ends the whole walk, not just this step: peers nearer the front are left alone once one that
    // unchoked us is met.
    if (status.peer_unchoked_us) break;
    if (status.bitfield_received && ctx->peer_interest(&peer) == IContext::kNoInterest &&
        peer.get_peer_mode() == IVmPeer::kModeActive && !status.flag_a &&
        strategy::age_ms(status.handshake_time) > kNotInterestedAgeMs) {
      peer.close_peer(29);
      ++closed;
      if (dump_enabled(kStrategyVmpReviewDump)) {
        dump_write(
            kStrategyVmpReviewDump,
            VM::format("[kernel]close not interest peers|peer=%1%|peer_size=%2%|task_percent=%3%|"
                       "peer_percent=%4%|",
                       peer.to_log_string(), peers.size(), task->get_download_progress(),
                       status.remote_completion));
      }
    }
  }
  return closed;
}

void CVmStrategyVmp::record_good_peers(IContext* ctx, IForPeer* pool) {
  peer_list& peers = pool->active_peers();
  // Marks are calculated for every peer before the sort, which compares the stored values.
  for (const auto& peer : peers) peer->calc_marks_value(false);
  const int32_t supplier_item = strategy::item_once(config_item::kSuppliersTopN);
  const int32_t consumer_item = strategy::item_once(config_item::kConsumersTopN);
  for (const auto& peer : peers) {
    if (peer->get_peer_mode() != IVmPeer::kModeActive) continue;
    update_list(suppliers(), *peer, supplier_item);
    update_list(consumers(), *peer, consumer_item);
  }
  std::list<peer_info> first = greatest_first(suppliers());
  ctx->set_exchange_list_1(first);
  std::list<peer_info> second = greatest_first(consumers());
  ctx->set_exchange_list_2(second);
  // Ascending and stable: the smallest marks come first and equal ones keep their order. Sorting a
  // std::list relinks nodes, so no peer is copied.
  peers.sort([](const std::shared_ptr<IVmPeer>& a, const std::shared_ptr<IVmPeer>& b) {
    return a->get_marks_value() < b->get_marks_value();
  });
}

// Starts from the excess over nine tenths of the limit: with limit 200 and 190 active, 190 - 180 =
// 10. The optional adjustments then shift it, here by 5 or 3.
int32_t CVmStrategyVmp::surplus_close_count(IForPeer* pool, IForTask* task) {
  const int32_t active = pool->active_peer_count();
  const auto limit = static_cast<int32_t>(pool->peer_limit());
  if (active > limit) return 0;
  int32_t n = active - limit * 9 / 10;
  if (strategy::item_once(config_item::kEnableClosePeersOptimizing) != 0) {
    const auto peak_down = static_cast<uint32_t>(strategy::item_once(config_item::kMaxDownloadSpeed2));
    const auto peak_up = static_cast<uint32_t>(strategy::item_once(config_item::kMaxUploadSpeed2));
    // Near the peak rate fewer links are closed, as they are evidently in use. A peak of 0 turns
    // the test off; 8000 puts the mark at 7000. The 64-bit product cannot overflow.
    if (peak_down != 0 && global_info().download_rate() > static_cast<uint64_t>(peak_down) * 7 / 8) n -= limit / 40;
    if (peak_up != 0 && global_info().upload_rate() > static_cast<uint64_t>(peak_up) * 7 / 8) n -= limit / 60;
    // Few unchoked peers among many links suggests idle ones, so a few more are closed to make
    // room.
    if (task->get_unchoke_peer_count() < static_cast<int64_t>(task->get_max_download_peer_count()) * 2 / 3 &&
        active > limit * 2 / 3) {
      n += limit / 60;
    }
  }
  // Below nine tenths the excess is negative (170 of 200 gives -10), which callers must see as
  // nothing to close.
  return std::max(n, 0);
}

int32_t CVmStrategyVmp::close_surplus_peers(IForPeer* pool, IForTask* task) {
  const int32_t active = pool->active_peer_count();
  // Up to 70 links stay whatever the limit says.
  if (active <= 70) {
    if (dump_enabled(kStrategyVmpReviewDump))
      dump_write(kStrategyVmpReviewDump,
                 VM::format("[close peer]no peer closed|act_peer_count=%1%|", active));
    return 0;
  }
  const int32_t n = surplus_close_count(pool, task);
  if (n == 0) return 0;
  const auto idle_age = static_cast<uint64_t>(static_cast<uint32_t>(strategy::item_once(config_item::kLinkIntervalOfCanCloseConnection)));
  int32_t closed = 0;
  peer_list& peers = pool->active_peers();
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer& peer = **it;
    peer_kernel_info status;
    peer.get_status(status);
    if (!status.flag_b) continue;
    // The handshake age protects new links, which have had no chance to transfer yet.
    const bool idle = !status.flag_a && !status.peer_unchoked_us && strategy::age_ms(status.handshake_time) > idle_age;
    if (idle) {
      peer.close_peer(23);
      ++closed;
      if (dump_enabled(kStrategyVmpReviewDump)) {
        dump_write(
            kStrategyVmpReviewDump,
            VM::format("[kernel]close_peer|fsm_state:%1%|pubip:%2%|percent:%3%|down:%4%|up:%5%|"
                       "downbytes:%6%|upbytes:%7%|remotedown:%8%|readytime%9%|handshaketime%10%|"
                       "marks:%11%|",
                       status.connection_state, peer.to_log_string(), status.remote_completion,
                       peer.get_download_rate(), peer.get_upload_speed(), status.downloaded_bytes,
                       status.uploaded_bytes, status.counter_a, strategy::age_ms(status.choke_time),
                       strategy::age_ms(status.handshake_time), peer.get_marks_value()));
      }
    }
    // The limit counts closed peers, so passing over busy ones does not use it up.
    if (closed >= n) break;
  }
  return closed;
}

void CVmStrategyVmp::review_upload_peers(IForPeer* pool, IForTask* task) {
  int32_t n = task->get_spare_upload_peer_count();
  const int32_t ceiling = strategy::item_once(config_item::kMaxUploadPeerCountPerTask);
  // When the upload peers nearly fill the allowance and the available rate is over 1.5 times the
  // current one, the allowance grows by a quarter, capped at 1.5 times the ceiling: 20 with a
  // ceiling of 20 becomes min(25, 30) = 25. Cross-multiplying avoids fractions.
  if (task->get_upload_peer_count() + 2 > n &&
      2ULL * global_info().available_max_uprate() > 3ULL * global_info().upload_rate()) {
    n = std::min(n + n / 4, ceiling * 3 / 2);
  }
  const int32_t spare_threshold = strategy::item_once(config_item::kVmpUploadPeersRedundance);
  const auto lowest_rate = static_cast<uint32_t>(strategy::item_once(config_item::kVmpLowestUpRate));
  // Read at every review.
  const auto hold_ms = static_cast<uint64_t>(static_cast<uint32_t>(config_get_int(config_item::kNotDropNewReadyPeerInterval)));
  const bool first_only = static_cast<uint32_t>(strategy::item_once(config_item::kVmpOpt21DisableUpload)) != 0;
  for (const auto& peer : pool->active_peers()) {
    peer_kernel_info status;
    peer->get_status(status);
    if (status.flag_a) {
      const uint64_t idle = strategy::age_ms(status.choke_sending_time);
      const int32_t spare = task->get_spare_upload_peer_count();
      // Dropping a peer takes all four: few spare places, at least 2 upload peers, a speed under
      // the lowest rate, and a choke_sending_time older than the hold time.
      if (spare < spare_threshold && task->get_upload_peer_count() >= 2 &&
          peer->get_upload_speed() < lowest_rate && idle > hold_ms) {
        peer->handle_event(1, 0);
        // A dropped peer gives its place back to the allowance, so one further down the list can
        // have it.
        ++n;
      } else {
        peer->update_upload_rate(strategy::per_peer_upload_rate());
        --n;
        // Tested after the decrement, so the first peer kept gets its rate even if the allowance
        // began at 0.
        if (n < 1) break;
      }
    }
    // Ends after the first peer in the list, whether or not it was an upload peer.
    if (first_only) break;
  }
}
