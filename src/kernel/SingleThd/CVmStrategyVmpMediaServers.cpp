// CVmStrategyVmp: media-server control. At most once in 11 s it compares the
// task rate t and the peers rate p with the need and sufficient rates and, by
// the context's download status, connects media servers, raises the fastest
// one's token rate, or closes (or limits) the ones the task can spare.
#include <algorithm>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// Once per period the control counts the connected media servers, samples the task and peers rates
// and picks a handler by download status. The handlers add servers when the rates fall short,
// raise one server's token rate, or shed servers when ordinary peers or the surplus can carry the
// task. They share m_super_node_count, which is taken at the start and not updated after a connect
// or close, so their log lines show the count before their own action.
constexpr int kStrategyVmpMediaServersDump = 7;
constexpr uint32_t kDestinationMediaServers = 1;
constexpr int32_t kCloseReason = 25;

// Writes the log lines first, so that they show the peer and its rate as they were before the
// close.
void close_media_server(IContext* ctx, IVmPeer& peer, int32_t t, uint32_t r, const char* what) {
  if (log_enabled(25)) {
    log_write(25, VM::format("%1%|%2%|%3%|%4%", peer.to_short_string(), r, t, global_info().download_rate_limit()));
  }
  if (dump_enabled(kStrategyVmpMediaServersDump)) {
    dump_write(
        kStrategyVmpMediaServersDump,
        VM::format(
            "[%1%]peer=%2%|task_rate=%3%|peer_rate=%4%|slide_win_start=%5%|read_buf_idx=%6%|", what,
            peer.to_log_string(), t, r, ctx->window_start(), ctx->play_index()));
  }
  peer.sync_link_node();
  peer.close_peer(kCloseReason);
}

// The control's period: the setting "media_server_control_period_ms", read
// once; a value outside 1..3600000 keeps the default.
int64_t media_server_period_ms() {
  // The lambda runs on the first call, and C++ makes that initialisation thread-safe; a setting
  // changed later has no effect until the process restarts. For example 0 gives the default, while
  // 3600000 is still accepted.
  static const int64_t s_value = [] {
    const long long v = VM::setting_int("media_server_control_period_ms", CVmStrategyVmp::kMediaServerPeriodMs);
    return v >= 1 && v <= 3600000 ? static_cast<int64_t>(v) : CVmStrategyVmp::kMediaServerPeriodMs;
  }();
  return s_value;
}

} // namespace

// Returns a pointer owned by the pool's list, good only while the peer stays there, or null
// without a media server. On equal rates the earlier one in the list wins.
IVmPeer* CVmStrategyVmp::fastest_super_node(IForPeer* pool) {
  IVmPeer* best = nullptr;
  for (const auto& peer : pool->active_peers()) {
    if (!peer->is_super_node()) continue;
    if (best == nullptr || peer->get_download_rate() > best->get_download_rate()) best = peer.get();
  }
  return best;
}

// Raises the token rate of the fastest media server alone. It returns -1 both when there is none
// and when the fastest already has the full token rate; handle_download_close takes that as the
// sign that more servers must be connected.
int32_t CVmStrategyVmp::increase_super_node_download(IForPeer* pool) {
  IVmPeer* fastest = fastest_super_node(pool);
  if (fastest == nullptr) return -1;
  const uint32_t token = fastest->get_upload_rate();
  if (token >= static_cast<uint32_t>(kMediaServerTokenRate)) return -1;
  if (dump_enabled(kStrategyVmpMediaServersDump)) {
    dump_write(kStrategyVmpMediaServersDump,
               VM::format("[increase_super_node_download]peer=%1%|peer_token=%2%|peer_rate=%3%|",
                          fastest->to_log_string(), token, fastest->get_download_rate()));
  }
  fastest->set_upload_rate(kMediaServerTokenRate);
  return kMediaServerTokenRate;
}

void CVmStrategyVmp::build_super_node(IContext* ctx, IForPeer* pool, IForTask* task) {
  CVmScopedElapsed probe(42, 200);
  // The stopwatch starts with the strategy: the first control comes one
  // period after it was made, media servers costing the service bandwidth.
  if (m_media_server_timer.elapsed_ms() < media_server_period_ms()) return;
  // Restarted before any decision, so a pass whose status selects no handler still uses up the
  // period.
  m_media_server_timer.restart();
  // The handlers choose by this count, so it has to be fresh before the switch.
  count_super_nodes(pool);
  const int32_t status = ctx->download_status();
  const auto t = static_cast<int32_t>(task->get_download_speed());
  // Capped before the narrowing: a larger rate would otherwise turn negative and look like a
  // starving task.
  const auto p = static_cast<int32_t>(std::min<uint64_t>(task->get_peer_rate(), INT32_MAX));
  const int32_t need = need_rate();
  if (dump_enabled(kStrategyVmpMediaServersDump)) {
    dump_write(
        kStrategyVmpMediaServersDump,
        VM::format("[build_super_node]|supernode_count=%1%|task_rate=%2%|peers_rate=%3%|status=%4%|"
                   "act_peer=%5%|download_peer=%6%|need_rate=%7%|",
                   m_super_node_count, t, p, status, pool->active_peer_count(),
                   task->get_unchoke_peer_count(), need));
  }
  if (log_enabled(251)) {
    log_write(251, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%", task->get_pairid().to_hex(), m_super_node_count,
                              t, p, status, pool->active_peer_count(), task->get_unchoke_peer_count(), need,
                              global_info().download_rate_limit()));
  }
  switch (status) {
  case 1:
  case 3: handle_download_close(pool, task, t, p); break;
  // The threshold is the task rate above which no server is added. With a need rate of 900 it is
  // 600 here and 450 for statuses 5 to 7, so those ask for servers later.
  case 2: handle_download_faraway(ctx, pool, task, t, p, 2 * need / 3); break;
  case 4: handle_spare_ms(ctx, pool, task, t, p); break;
  case 5:
  case 6:
  case 7: handle_download_faraway(ctx, pool, task, t, p, need / 2); break;
  default: break;
  }
}

// Acts when both rates are under the need rate, and never closes anything. Without servers it asks
// for 4. With 1 to 3 it first tries a higher token rate and asks for 2 more if that is not
// possible. With 4 or more it does nothing.
void CVmStrategyVmp::handle_download_close(IForPeer* pool, IForTask*, int32_t t, int32_t p) {
  const int32_t need = need_rate();
  if (!(p < need && t < need)) return;
  int32_t post = 0;
  if (m_super_node_count == 0) {
    // Two conditions in this order matter: the token rate is raised as a side effect of the test,
    // and a count of 4 or more must stop before it.
    post = 4;
  } else if (m_super_node_count < 4 && increase_super_node_download(pool) < 0) {
    post = 2;
  }
  const int32_t added =
      post > 0 ? pool->connect_candidates(static_cast<uint32_t>(post), kDestinationMediaServers)
               : 0;
  if (dump_enabled(kStrategyVmpMediaServersDump)) {
    dump_write(
        kStrategyVmpMediaServersDump,
        VM::format("[build_super_node]handle_download_close|supernode_count=%1%|post_count=%2%|"
                   "add_count=%3%|",
                   m_super_node_count, post, added));
  }
  if (log_enabled(252)) log_write(252, VM::format("%1%|%2%|%3%", m_super_node_count, post, added));
}

// Checks from the best case down: peers alone above the need rate release every server, a task
// rate above the threshold releases what is spare, and a rate at or below it adds 2 servers if
// there are none. Servers already connected in that last case are left as they are.
void CVmStrategyVmp::handle_download_faraway(IContext* ctx, IForPeer* pool, IForTask* task, int32_t t, int32_t p,
                                             int32_t threshold) {
  if (dump_enabled(kStrategyVmpMediaServersDump)) {
    dump_write(
        kStrategyVmpMediaServersDump,
        VM::format("[build_super_node]handle_download_faraway|supernode_count=%1%|task_rate=%2%|"
                   "peers_rate=%3%|threshold=%4%|",
                   m_super_node_count, t, p, threshold));
  }
  if (p > need_rate()) {
    if (dump_enabled(kStrategyVmpMediaServersDump)) {
      dump_write(
          kStrategyVmpMediaServersDump,
          VM::format("[build_super_node]close_all_ms|supernode_count=%1%|", m_super_node_count));
    }
    if (log_enabled(253)) log_write(253, VM::format("%1%|%2%", m_super_node_count, p));
    if (m_super_node_count > 0) close_all_ms(ctx, pool, task);
  } else if (t > threshold) {
    int32_t closed = 0;
    // Passing the threshold does not mean something closes, since close_spare_ms measures its
    // surplus against the full need rate. With need 900, threshold 600 and a task rate of 700
    // there is no surplus, so servers are neither added nor closed.
    if (m_super_node_count > 0) closed = close_spare_ms(ctx, pool, task);
    if (dump_enabled(kStrategyVmpMediaServersDump)) {
      dump_write(
          kStrategyVmpMediaServersDump,
          VM::format("[build_super_node]handle_download_faraway|close_spare_ms|supernode_count=%1%|"
                     "close_count=%2%|peers_rate=%3%|",
                     m_super_node_count, closed, p));
    }
    if (log_enabled(254)) log_write(254, VM::format("%1%|%2%|%3%", m_super_node_count, closed, t));
  } else if (m_super_node_count == 0) {
    const int32_t added = pool->connect_candidates(2, kDestinationMediaServers);
    if (dump_enabled(kStrategyVmpMediaServersDump)) {
      dump_write(kStrategyVmpMediaServersDump,
                 VM::format("[build_super_node]handle_download_faraway|post_ms|supernode_count=%1%|"
                            "post_count=%2%|add_count=%3%|",
                            m_super_node_count, 2, added));
    }
    if (log_enabled(255)) log_write(255, VM::format("%1%|%2%|%3%", m_super_node_count, 2, added));
  }
}

// Compared with handle_download_faraway, closing every server takes a peers rate above the
// sufficient rate, and no server is ever added here. A task rate above the need rate releases the
// spare ones.
void CVmStrategyVmp::handle_spare_ms(IContext* ctx, IForPeer* pool, IForTask* task, int32_t t, int32_t p) {
  if (sufficient_rate() < p) {
    if (dump_enabled(kStrategyVmpMediaServersDump)) {
      dump_write(
          kStrategyVmpMediaServersDump,
          VM::format("[build_super_node]close_all_ms|supernode_count=%1%|", m_super_node_count));
    }
    if (log_enabled(256)) log_write(256, VM::format("%1%", m_super_node_count));
    if (m_super_node_count > 0) close_all_ms(ctx, pool, task);
  } else if (need_rate() < t && m_super_node_count > 0) {
    const int32_t closed = close_spare_ms(ctx, pool, task);
    if (dump_enabled(kStrategyVmpMediaServersDump)) {
      dump_write(kStrategyVmpMediaServersDump,
                 VM::format("[build_super_node]close_spare_ms|supernode_count=%1%|close_count=%2%|",
                            m_super_node_count, closed));
    }
    if (log_enabled(257)) log_write(257, VM::format("%1%|%2%", m_super_node_count, closed));
  }
}

// Closes regardless of surplus, so callers must first have found that the peers rate is enough
// alone.
int32_t CVmStrategyVmp::close_all_ms(IContext* ctx, IForPeer* pool, IForTask* task) {
  const auto t = static_cast<int32_t>(task->get_download_speed());
  int32_t closed = 0;
  peer_list& peers = pool->active_peers();
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer& peer = **it;
    if (!peer.is_super_node()) continue;
    close_media_server(ctx, peer, t, peer.get_download_rate(), "close_all_ms");
    ++closed;
  }
  return closed;
}

// Gives up servers as long as their rates fit in the surplus over the need rate. With a task rate
// of 1000 and need 600 the surplus is 400: a server at 150 is closed, leaving 250, and one at 300
// no longer fits and may be limited. Returns the number closed, without the limited one.
int32_t CVmStrategyVmp::close_spare_ms(IContext* ctx, IForPeer* pool, IForTask* task) {
  const auto t = static_cast<int32_t>(task->get_download_speed());
  const int32_t need = need_rate();
  int64_t surplus = t > need ? static_cast<int64_t>(t) - need : 0;
  // Below kLeastSurplus nothing is touched, so small swings around the need rate do not cost a
  // server.
  if (surplus < kLeastSurplus) return 0;
  peer_list& peers = pool->active_peers();
  int32_t closed = 0;
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer& peer = **it;
    if (!peer.is_super_node()) continue;
    const uint32_t r = peer.get_download_rate();
    // A rate equal to the surplus still counts as spare and is closed.
    if (static_cast<uint64_t>(r) > static_cast<uint64_t>(surplus)) {
      // This one brings more than the task can spare: limit it instead.
      const int32_t cold_threshold = strategy::item_once(config_item::kColdTaskPeersThreshold);
      // With few candidates the server keeps its rate, as there is little to replace it with.
      // Either way the walk ends here, even if a later server would have fitted.
      if (pool->candidate_count() > cold_threshold) {
        // Takes the surplus off this server's rate: 300 with 250 to spare gives 50, or
        // kLeastMediaServerLimit if that is higher, so it is never throttled to nothing.
        const int64_t limit = std::max<int64_t>(static_cast<int64_t>(r) - surplus, kLeastMediaServerLimit);
        peer.set_upload_rate(static_cast<uint32_t>(limit));
        if (dump_enabled(kStrategyVmpMediaServersDump)) {
          dump_write(
              kStrategyVmpMediaServersDump,
              VM::format("[limit_ms_rate]peer=%1%|task_rate=%2%|peer_rate=%3%|slide_win_start=%4%|"
                         "read_buf_idx=%5%|limit=%6%|",
                         peer.to_log_string(), t, r, ctx->window_start(), ctx->play_index(),
                         limit));
        }
      }
      return closed;
    }
    // Charging each closed server to the surplus keeps the expected task rate from falling below
    // need.
    surplus -= r;
    close_media_server(ctx, peer, t, r, "close_spare_ms");
    ++closed;
  }
  return closed;
}
