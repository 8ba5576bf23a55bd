#pragma once
// CVpConnectors: the kernel service that runs every outgoing connect. The
// peers pools post candidates (post_connect); the set builds a connector
// chain for each, steps every chain once per thread-pool pass (run) and
// hands every outcome to the connection sink (the peer-add interface): a
// transport that connected (kind 1), or a candidate that could not be
// reached (kind 0, no transport). Within a pass, failures are reported
// while the chains are stepped and successes after them.
//
// One instance per process: the constructor registers it for instance()
// (which makes one, not added to the pool, when none exists); the kernel's
// start sequence makes it and adds it to the pool's main list.
//
// Threads: post_connect, run and post on the kernel thread-pool thread; all
// hold the set's recursive lock, so a post from elsewhere never meets a
// half-stepped chain.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/CVmThreadResource.h"
#include "kernel/Peer/CVpConnector.h"
#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/netasio/CVmPerHandleMsg.h"

class CVpConnectors : public CVmThreadResource {
public:
  static constexpr uint32_t kProbeId = 2;
  static constexpr int32_t kProbeThresholdMs = 200;

  explicit CVpConnectors(connector_env env = connector_env::process());
  ~CVpConnectors() override;
  CVpConnectors(const CVpConnectors&) = delete;
  CVpConnectors& operator=(const CVpConnectors&) = delete;

  static CVpConnectors* instance();

  // add == 1: builds and queues the candidate's chain: 0, or -1 when no
  // chain can be made. add == 0: stops and drops every chain of the info
  // hash without reporting them: 0.
  int32_t post_connect(const link_node_with_ih& request);
  // A connector's success, reported at the end of the current pass.
  void post(std::shared_ptr<CVmPerHandlePkt> transport, const VP_PEER_LINK_NODE& node, const VM::peer& info_hash);
  // One pass: step every chain, report failures, then the successes. 0.
  int32_t run() override;

  size_t chain_count() const;

private:
  const connector_env m_env;
  mutable std::recursive_mutex m_mutex;
  std::vector<std::unique_ptr<CVpConnector>> m_connectors; // guarded by m_mutex
  std::list<std::unique_ptr<CVmPerHandleMsg>> m_posted;     // guarded by m_mutex
};
