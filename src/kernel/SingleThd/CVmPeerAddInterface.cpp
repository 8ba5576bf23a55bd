#include "kernel/SingleThd/CVmPeerAddInterface.h"

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "plugin/Dump/VmConfig.h"

namespace {

int max_tasks() {
  static const int s_max_tasks = config_get_int(config_item::kMaxTasks);
  return s_max_tasks;
}

int32_t route_link(const CVmPerHandleMsg& message, CVpTasksMgmt* manager);

} // namespace

CVmPeerAddInterface& CVmPeerAddInterface::instance() {
  static CVmPeerAddInterface* s_instance = new CVmPeerAddInterface();
  return *s_instance;
}

int32_t CVmPeerAddInterface::add_peer(const CVmPerHandleMsg& message, CVpTasksMgmt* manager) {
  const int32_t result = route_link(message, manager);
  // A working link that is refused (no such task, a task not running, a
  // full pool, the pool's own refusals: our own id, a peer already linked)
  // is released with the message. The socket layer keeps its own reference
  // to the handler, so dropping the message alone leaves the connection open
  // on both ends: the remote waits out its time-out and retries for ever,
  // and since the reliable-UDP set admits one connection per remote address
  // and port, that idle connection refuses every later link between the two
  // kernels, for every task.
  if (result != 0 && message.handler && message.kind > CVmPerHandleMsg::kFailed) message.handler->close();
  return result;
}

namespace {

int32_t route_link(const CVmPerHandleMsg& message, CVpTasksMgmt* manager) {
  if (manager == nullptr) manager = dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit());
  if (manager == nullptr) return -1;
  CVmPeersPool* pool = manager->find_peers_pool(message.info_hash);
  if (pool == nullptr || pool->get_pool_state() != CVmPeersPool::kStateStarted) return -1;

  CVpGlobalInfo& info = global_info();
  const bool full = static_cast<uint32_t>(pool->active_peer_count()) >= pool->peer_limit();
  const bool crowded = static_cast<uint64_t>(info.total_peers()) >
                           static_cast<uint64_t>(info.max_task_peers()) * static_cast<uint64_t>(max_tasks()) &&
                       pool->grid().get_download_progress() == 1000;
  if (full || crowded) {
    // An outgoing link counts as a failed connect, so its candidate goes
    // back to the store; an incoming one is only dropped.
    if (message.kind != CVmPerHandleMsg::kAccepted) {
      pool->add_act_peer(message.link_node, nullptr, CVmPeersPool::kLinkFailed);
    }
    return -1;
  }
  if (message.kind <= CVmPerHandleMsg::kFailed) {
    pool->add_act_peer(message.link_node, nullptr, CVmPeersPool::kLinkFailed);
    return 0;
  }
  const int32_t transport = message.handler ? message.handler->link_type() : -1;
  const bool active = message.kind == CVmPerHandleMsg::kConnected;
  const bool passive = message.kind == CVmPerHandleMsg::kAccepted;
  if (transport == CVmPerHandlePkt::kLinkTcp) {
    if (active) info.add_tcp_active_connect_succ();
    if (passive) info.add_tcp_passive_connect_succ();
  } else if (transport == CVmPerHandlePkt::kLinkUdpt) {
    if (active) info.udpt_act_connect_succ_add(1);
    if (passive) info.udpt_passive_connect_succ_add(1);
  }
  return pool->add_act_peer(message.link_node, message.handler, message.kind);
}

} // namespace
