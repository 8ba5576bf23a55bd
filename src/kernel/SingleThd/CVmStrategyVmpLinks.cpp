// CVmStrategyVmp: new links, the last step of every dispatch pass: the HTTP
// sources of the metafile and description while those are wanted, media
// servers while a slow task starts, and peers up to the connection target.
#include <algorithm>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "kernel/Task/VmTaskType.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kStrategyVmpLinksDump = 7;
// Connect destinations of IForPeer::connect_candidates.
constexpr uint32_t kToPeers = 0;
constexpr uint32_t kToMediaServers = 1;
constexpr uint32_t kToJsonHttp = 4;
constexpr uint32_t kToMetafileHttp = 5;
constexpr uint32_t kToNewerPeers = 6;
constexpr uint32_t kToMediaServersShortWait = 7;
constexpr int32_t kLinkTarget = 80;
constexpr int32_t kMediaServersOnStart = 8;

} // namespace

int32_t CVmStrategyVmp::add_peers(IContext*, IForPeer* pool, IForTask* task) {
  CVmScopedElapsed probe(41, 200);
  if (!task->is_task_running()) return -1;
  const std::string hash = task->get_pairid().to_hex();
  if (strategy::item_once(config_item::kForceConnectPeer) == 0) {
    if (task->get_small_file_state(0) == 0) {
      pool->connect_candidates(1, kToMetafileHttp);
      if (dump_enabled(kStrategyVmpLinksDump)) {
        dump_write(kStrategyVmpLinksDump,
                   VM::format("[kernel]add_peer|mode=to_http_torrent|num=1|hashid=%1%|", hash));
      }
    }
    if (task->get_small_file_state(1) == 0) {
      pool->connect_candidates(1, kToJsonHttp);
      if (dump_enabled(kStrategyVmpLinksDump)) {
        dump_write(kStrategyVmpLinksDump,
                   VM::format("[kernel]add_peer|mode=to_http_json|num=1|hashid=%1%|", hash));
      }
    }
  }
  if (pool->active_peer_count() > kLinkTarget && task->get_small_file_state(1) != 0) {
    if (dump_enabled(kStrategyVmpLinksDump)) {
      dump_write(kStrategyVmpLinksDump, VM::format("add_peer_from_tmp|no peer| peer_count = %1% |",
                                                   pool->active_peer_count()));
    }
    return 0;
  }
  const int32_t n = link_count(pool, task);
  if (n == 0) return 0;
  if (task->get_task_type() == task::kBoot) {
    if (task->get_small_file_state(0) != 0 && task->get_small_file_state(1) != 0) return 0;
    if (strategy::item_once(config_item::kForceConnectHttp) == 0) pool->connect_candidates(static_cast<uint32_t>(n), kToNewerPeers);
    if (dump_enabled(kStrategyVmpLinksDump)) {
      dump_write(
          kStrategyVmpLinksDump,
          VM::format("[kernel]add_peer|mode=to_tcpudp_peer_and_ms|num=%1%|hashid=%2%", n, hash));
    }
    return 0;
  }
  add_media_peers_on_start(pool, task);
  pool->connect_candidates(static_cast<uint32_t>(n), kToPeers);
  if (dump_enabled(kStrategyVmpLinksDump))
    dump_write(kStrategyVmpLinksDump,
               VM::format("[kernel]add_peer|mode=to_peer|num=%1%|hashid=%2%", n, hash));
  return 0;
}

int32_t CVmStrategyVmp::link_count(IForPeer* pool, IForTask* task) {
  const uint32_t progress = task->get_download_progress();
  // A whole film opens no new links once its metafile is in hand, and an
  // entity task holds its metafile from birth though nothing marks it so:
  // left dialling, a finished entity task linked again to a complete seed
  // and kept the one reliable-UDP connection two kernels may share, so the
  // other tasks between them could never connect.
  if (progress == 1000 &&
      (task->get_small_file_state(0) == 1 || task->get_task_type() == task::kEntity))
    return 0;
  if (pool->candidate_count() == 0) return 0;
  const int32_t active = pool->active_peer_count();
  const int32_t posted = pool->posted_connect_count();
  const int64_t free_links = static_cast<int64_t>(pool->peer_limit()) - active - posted;
  if (free_links <= 0) return 0;
  const auto start_up = static_cast<uint32_t>(strategy::item_once(config_item::kVmpStartupPercent));
  if (progress < start_up && static_cast<int64_t>(task->get_download_speed()) < need_rate()) {
    return static_cast<int32_t>(free_links);
  }
  if (active < kLinkTarget) {
    const int32_t e = kLinkTarget - active - posted;
    if (e > 0) return static_cast<int32_t>(std::max<uint32_t>(static_cast<uint32_t>(e), global_info().min_new_links()));
  }
  return 0;
}

int32_t CVmStrategyVmp::add_media_peers_on_start(IForPeer* pool, IForTask* task) {
  if (count_super_nodes(pool) > 0) return 0;
  const auto start_up = static_cast<uint32_t>(strategy::item_once(config_item::kVmpStartupPercent));
  if (task->get_download_progress() < start_up &&
      static_cast<int64_t>(task->get_download_speed()) < 2 * static_cast<int64_t>(need_rate())) {
    const uint32_t destination =
        task->get_task_type() == task::kSmallVideoHttp ? kToMediaServersShortWait : kToMediaServers;
    pool->connect_candidates(kMediaServersOnStart, destination);
    if (dump_enabled(kStrategyVmpLinksDump)) {
      dump_write(
          kStrategyVmpLinksDump,
          VM::format(
              "[kernel]add_peer|mode=to_media_peer|play first|num=%1%|hashid=%2%|need_rate=%3%|",
              kMediaServersOnStart, task->get_pairid().to_hex(), need_rate()));
    }
  }
  return 0;
}
