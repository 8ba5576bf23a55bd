// CVmStrategyVmp: reshaping the set of download peers at the end of a review:
// slow download peers are dropped (sparing a reserve), then more peers are
// pulled in while the task has fewer than its target, or peers that keep it
// waiting for an unchoke are given up when it has enough.
#include <algorithm>

#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// Working from a reserve derived from the task's peer target, the code first cancels or closes
// slow peers that have unchoked us, then compares the unchoked count with the target. A shortfall
// leads to interest being sent, or a waiting unchoke taken up, on as many peers as are wanted; a
// met target leads to long-waiting peers being cancelled. The slow-peer walk goes from the back of
// the active list and stops at the first good peer, so it depends on the sort by marks that the
// review does beforehand. It also reads m_super_node_count, which must have been refreshed by
// then.
constexpr int kDump = 7;
// A peer is slow when its rate is below this and its last subpiece time is above kSlowSubpieceMs;
// one of the two alone is not enough, so a peer at exactly 4096 is never slow.
constexpr uint32_t kSlowRate = 4096;
constexpr uint64_t kSlowSubpieceMs = 5000;
// Stricter bound for type 7 peers: at 6000 ms such a peer counts as slow but is still spared.
constexpr uint64_t kVerySlowSubpieceMs = 8000;
constexpr uint64_t kInterestAgainMs = 100000;
// Peer events (IVmPeer::handle_event).
constexpr int32_t kEventCancelDownload = 3;
constexpr int32_t kEventSendInterest = 4;

void discard_line(IVmPeer& peer, const char* text, uint32_t rate, int32_t t, uint64_t subpiece_time) {
  if (!dump_enabled(kDump)) return;
  dump_write(kDump, std::string("[build good download peer][cancel slow peer][discard peer]") + text +
                        VM::format("|peer=%1%|rate=%2%|taskrate=%3%|subpiece_time=%4%|", peer.to_log_string(), rate,
                                   t, subpiece_time));
}

void discard_record(IVmPeer& peer, uint32_t rate, int32_t t, int32_t download_peers, int32_t reason,
                    uint64_t subpiece_time, int32_t type) {
  if (!log_enabled(9)) return;
  log_write(9, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", peer.to_log_string(), rate, t, download_peers, reason,
                          subpiece_time, type));
}

} // namespace

// Goes through the peer's event handler with the reason as its argument and does not itself call
// close_peer, unlike the closing branch of cancel_slow_peers.
void CVmStrategyVmp::cancel_download(IVmPeer* peer, int32_t reason) {
  peer_kernel_info status;
  peer->get_status(status);
  peer->handle_event(kEventCancelDownload, reason);
}

// Sets how many download peers the slow-peer step tries to keep: the target less a tenth (integer
// division) less 4. With a target of 50 that is 50 - 5 - 4 = 41. A small target can give zero or
// less, and then keep_slow_peers spares nobody.
int32_t CVmStrategyVmp::get_reserve_good_peer_count(IContext* ctx) {
  const int32_t m = dynamic_max_download_peer_count(ctx);
  const auto t = static_cast<int32_t>(ctx->task()->get_download_speed());
  int32_t reserve = m - m / 10 - 4;
  // Below the need rate the reserve drops by 5 (41 becomes 36), so slow peers are replaced more
  // readily.
  if (t < need_rate()) reserve -= 5;
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("get_reserve_good_peer_count|max_count=%1%|reserve_count=%2%|"
                                 "update_need_more_download_peer_rate=%3%|task_rate=%4%|",
                                 m, reserve, need_rate(), t));
  }
  return reserve;
}

// The unchoked count is read again after the slow peers were handled, so the shortfall c reflects
// what that step changed. With a target of 50 and 46 unchoked, c is 4 and up to 4 peers are asked;
// with 50 or more, c is below 1 and waiting peers are cancelled instead.
void CVmStrategyVmp::build_good_download_peers(IContext* ctx, IForPeer* pool, IForTask* task) {
  const auto t = static_cast<int32_t>(task->get_download_speed());
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("[begin build good download peer]build good download peer|taskrate=%1%|"
                                 "act_peer_count=%2%|unchoke_peer_count=%3%|",
                                 t, pool->active_peer_count(), task->get_unchoke_peer_count()));
  }
  const int32_t reserve = get_reserve_good_peer_count(ctx);
  cancel_slow_peers(ctx, pool, task, reserve);
  const int32_t m = dynamic_max_download_peer_count(ctx);
  const int32_t c = m - task->get_unchoke_peer_count();
  if (c < 1) {
    cancel_unchoke_waited_peers(pool, task);
  } else {
    hope_download_peers(ctx, pool, task, c);
  }
  // The cancel_count figure here and in the record below is m - reserve, the gap between target
  // and reserve, and not a tally of peers cancelled in this pass.
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("[end build good download peer]build good peer state|taskrate=%1%|"
                                 "act_peer_count=%2%|max_count=%3%|cancel_count=%4%|",
                                 t, pool->active_peer_count(), m, m - reserve));
  }
  if (log_enabled(414)) {
    log_write(414, VM::format("%1%|%2%|%3%|%4%|%5%", task->get_pairid().to_hex(), t, pool->active_peer_count(), m,
                              m - reserve));
  }
}

// Tells whether slow peers of types 1, 4 and 7 are spared because the task is short of its
// reserve. With more than 300 candidates there are replacements at hand, so sparing also needs no
// media server, a buffer that is not short and a rate class other than 1.
bool CVmStrategyVmp::keep_slow_peers(IContext* ctx, IForPeer* pool, IForTask* task, int32_t reserve) {
  const int32_t d = task->get_unchoke_peer_count();
  if (pool->candidate_count() > 300) {
    const auto t = static_cast<int32_t>(task->get_download_speed());
    return d < reserve && m_super_node_count == 0 && !ctx->is_buffer_short(0) && rate_class(t, false) != 1;
  }
  return d < reserve;
}

// Walks the active list backwards and treats each slow peer by its type, up to a quota. The keep
// decision, the peer count and the task rate are taken once at the start, so cancelling peers on
// the way does not change the rules for the rest. Returns the number cancelled or closed.
int32_t CVmStrategyVmp::cancel_slow_peers(IContext* ctx, IForPeer* pool, IForTask* task, int32_t reserve) {
  const bool keep = keep_slow_peers(ctx, pool, task, reserve);
  const int32_t download_peers = task->get_unchoke_peer_count();
  // At least 3 may go in one pass even when the count is below the reserve: 50 peers with a
  // reserve of 41 give 9, 38 peers give -3 and so 3.
  const int32_t quota = std::max(download_peers - reserve, 3);
  const auto t = static_cast<int32_t>(task->get_download_speed());
  // The step through uint32_t keeps a negative setting within 32 bits (-1 becomes 4294967295 ms)
  // instead of letting it sign-extend to 64 bits.
  const auto hold_ms = static_cast<uint64_t>(static_cast<uint32_t>(strategy::item_once(config_item::kNotDropNewReadyPeerIntervalGoodPeers)));
  const auto lowest_rate = static_cast<uint32_t>(strategy::item_once(config_item::kVmpLowestDownloadRateGoodPeers));
  const int32_t least_suppliers = strategy::item_once(config_item::kSuppliersMinimumThreshold);
  int32_t discarded = 0;
  peer_list& peers = pool->active_peers();
  // The review leaves the list in ascending order of marks, so this starts with the largest marks.
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer& peer = **it;
    const uint32_t rate = peer.get_download_rate();
    peer_kernel_info status;
    peer.get_status(status);
    const auto subpiece_time = static_cast<uint64_t>(status.last_subpiece_time);
    const bool slow = status.peer_unchoked_us && !peer.is_super_node() && rate < kSlowRate &&
                      subpiece_time > kSlowSubpieceMs;
    if (!slow) {
      // The first ordinary peer that has unchoked us and is not slow ends the walk, as the sort
      // makes further slow ones unlikely to be worth seeking. Media servers and peers still
      // choking us say nothing about that and are passed over.
      if (status.peer_unchoked_us && !peer.is_super_node()) {
        discard_line(peer, "no peer to discard as find good rate", rate, t, subpiece_time);
        break;
      }
      continue;
    }
    const int32_t type = peer.get_vmp_peer_type();
    // Inside the switch, break leads on to the quota test and continue goes straight to the next
    // peer. Types 2 and 3 do not look at keep, so they are dropped even when the task is below its
    // reserve.
    switch (type) {
    case 1:
      if (keep) continue;
      // A peer whose choke_time is no older than the hold time stays, which gives it a chance to
      // deliver before it is judged.
      if (strategy::age_ms(status.choke_time) > hold_ms) {
        cancel_download(&peer, 14);
        ++discarded;
        discard_line(peer, "cancel peer as no req", rate, t, subpiece_time);
      } else {
        discard_line(peer, "not cancel peer as too quick", rate, t, subpiece_time);
      }
      break;
    case 2: {
      // Decides between closing the link and merely cancelling the download. A peer with under
      // 131072 bytes uploaded is closed at once; with 35 or more active peers and 300 or more
      // candidates the bound rises to 5242880. At 1000000 bytes, 40 active and 350 candidates mean
      // a close, while 100 candidates mean a cancel.
      const bool enough = status.uploaded_bytes < 131072 ||
                          (pool->active_peer_count() > 34 && pool->candidate_count() > 299 &&
                           status.uploaded_bytes < 5242880);
      int32_t reason = 5;
      if (enough) {
        peer.close_peer(24);
        reason = 24;
        discard_line(peer, "close timeout peer as enough peer", rate, t, subpiece_time);
      } else {
        cancel_download(&peer, 5);
        discard_line(peer, "cancel timeout peer as not enough peer", rate, t, subpiece_time);
      }
      ++discarded;
      discard_record(peer, rate, t, download_peers, reason, subpiece_time, type);
      break;
    }
    case 3:
      cancel_download(&peer, 15);
      ++discarded;
      discard_line(peer, "cancel timeout peer as not enough peer", rate, t, subpiece_time);
      break;
    case 4:
      if (keep) continue;
      cancel_download(&peer, 5);
      ++discarded;
      discard_line(peer, "cancel unreqed slow peer", rate, t, subpiece_time);
      discard_record(peer, rate, t, download_peers, 5, subpiece_time, type);
      break;
    case 7:
      if (keep) continue;
      // Cancelling needs all four tests to fail: rate at or below the lowest rate, at least 8000
      // ms for the subpiece, a task rate not above the need rate, and enough suppliers. One that
      // holds is enough to spare the peer.
      if (rate > lowest_rate || subpiece_time < kVerySlowSubpieceMs || t > need_rate() ||
          download_peers < least_suppliers) {
        discard_line(peer, "not cancel reqed slow peer as rate not too low", rate, t, subpiece_time);
      } else {
        cancel_download(&peer, 5);
        ++discarded;
        discard_line(peer, "cancel reqed slow peer as rate too low", rate, t, subpiece_time);
        discard_record(peer, rate, t, download_peers, 5, subpiece_time, type);
      }
      break;
    default: break;
    }
    // Spared peers leave the tally unchanged, so they use up none of the quota.
    if (discarded >= quota) break;
  }
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("[build normal peers]cancel slow peers|taskrate=%1%|act_peer_count=%2%|"
                                 "download_peer_count=%3%|discard_count=%4%|",
                                 t, pool->active_peer_count(), download_peers, discarded));
  }
  return discarded;
}

// Tries to win up to wanted more download peers and returns how many were acted on, not how many
// unchoked. The caller passes at least 1; the limit is tested after a peer is handled, so 0 would
// still let one through.
int32_t CVmStrategyVmp::hope_download_peers(IContext* ctx, IForPeer* pool, IForTask* task, int32_t wanted) {
  int32_t n = 0;
  int32_t not_interest_handled = 0;
  int32_t not_interest_total = 0;
  int32_t waited_handled = 0;
  int32_t waited_total = 0;
  int32_t bitfield_handled = 0;
  int32_t bitfield_total = 0;
  for (const auto& peer : pool->active_peers()) {
    peer_kernel_info status;
    peer->get_status(status);
    if (status.peer_unchoked_us || peer->is_super_node()) continue;
    if (static_cast<int32_t>(ctx->peer_interest(peer.get())) <= 0) continue;
    // Each peer is put in the first class that fits, before it is known whether it will be acted
    // on. The totals cover the peers visited up to the break, not the whole list.
    if (status.sent_not_interested) {
      ++not_interest_total;
    } else if (status.unchoke_waited) {
      ++waited_total;
    } else if (status.bitfield_received) {
      ++bitfield_total;
    }
    bool handled = false;
    const int32_t error = status.sent_not_interested ? peer->last_error() : 0;
    // After errors 13 and 14 interest is sent again at once; otherwise further_value must be over
    // 100 s old. A peer that fails this can still enter the unchoke_waited branch, so it may count
    // in not_interest_total and in waited_handled.
    if (status.sent_not_interested &&
        (error == 14 || error == 13 || strategy::age_ms(status.further_value) > kInterestAgainMs)) {
      if (dump_enabled(kDump)) {
        dump_write(kDump, VM::format("[pull peer][build good peer]peer had send not interest|peer=%1%|last_err=%2%|",
                                     peer->to_log_string(), error));
      }
      peer->handle_event(kEventSendInterest, 0);
      ++not_interest_handled;
      handled = true;
    } else if (status.unchoke_waited) {
      if (dump_enabled(kDump)) {
        dump_write(kDump, VM::format("[pull peer][build good peer]peer unchoke waited|peer=%1%|", peer->to_log_string()));
      }
      // This peer's unchoke is already waiting, so it is taken up directly and no interest is
      // sent.
      peer->on_unchoke();
      ++waited_handled;
      // Requires that neither interest nor its opposite was sent, which keeps later reviews from
      // repeating the message.
      handled = true;
    } else if (status.bitfield_received && !status.sent_not_interested && !status.sent_interested) {
      if (dump_enabled(kDump)) {
        dump_write(kDump, VM::format("[pull peer][build good peer]peer unchoke 0|peer=%1%|", peer->to_log_string()));
      }
      peer->handle_event(kEventSendInterest, 0);
      ++bitfield_handled;
      handled = true;
    }
    if (handled && ++n >= wanted) break;
  }
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("[build normal peers]hope download peers|taskrate=%1%|act_peer_count=%2%|"
                                 "download_peer_count=%3%|total_count=%4%|not_interest_count=%5%|tntc=%6%|"
                                 "unchoke_waited_count=%7%|tuwc=%8%|bitfield_count=%9%|tbc=%10%|",
                                 task->get_download_speed(), pool->active_peer_count(), task->get_unchoke_peer_count(),
                                 wanted, not_interest_handled, not_interest_total, waited_handled, waited_total,
                                 bitfield_handled, bitfield_total));
  }
  return n;
}

// Runs when the target is met and has no quota: every peer found waiting longer than the interval
// is cancelled in the same pass.
int32_t CVmStrategyVmp::cancel_unchoke_waited_peers(IForPeer* pool, IForTask* task) {
  // Read at every call.
  const auto wait_ms = static_cast<uint64_t>(static_cast<uint32_t>(config_get_int(config_item::kCancelUnchokeWaitedInterval)));
  const auto t = task->get_download_speed();
  int32_t cancelled = 0;
  for (const auto& peer : pool->active_peers()) {
    peer_kernel_info status;
    peer->get_status(status);
    // The age must exceed the interval; a peer exactly at it is kept until a later review.
    if (!status.unchoke_waited || strategy::age_ms(status.further_value) <= wait_ms) continue;
    if (dump_enabled(kDump)) {
      dump_write(kDump, VM::format("[discard peer]cancel_unchoke_waited_peers|peer=%1%|rate=%2%|taskrate=%3%|",
                                   peer->to_log_string(), peer->get_download_rate(), t));
    }
    cancel_download(peer.get(), 14);
    ++cancelled;
  }
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("[begin build stable download peer]cancel unchoke waited peers|taskrate=%1%|"
                                 "act_peer_count=%2%|download_peer_count=%3%|cancel_count=%4%|",
                                 t, pool->active_peer_count(), task->get_unchoke_peer_count(), cancelled));
  }
  return cancelled;
}
