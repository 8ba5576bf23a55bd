/*
 * Keeps the chains of outgoing connects and reports how each one ends. post_connect() adds or
 * withdraws chains, and run() steps them in turn, delivers failures directly and then delivers the
 * successes that connectors queued through post(). m_mutex guards both containers. run() holds it
 * while connectors and the sink call back into post() and post_connect() on the same thread, so it
 * must be a mutex its owner can lock again.
 */
#include "kernel/Peer/CVpConnectors.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstddef>
#include <utility>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/Peer/VpConnectionSink.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace {

std::atomic<CVpConnectors*> s_instance{nullptr};
std::mutex s_instance_mutex;

void dump_outcome(const char* what, const VP_PEER_LINK_NODE& n) {
  if (!dump_enabled(CVpConnector::kDumpConnectors)) return;
  // Time is cut to 32 bits, and the age is subtracted unsigned so that it survives a wrap: from
  // 0xFFFFFFFF to 4 gives 5.
  const auto now = static_cast<int32_t>(now_ms());
  dump_write(CVpConnector::kDumpConnectors,
             VM::format("post_connect|%1%|t=%2%|ip=%3%|port=%4%|nat=%5%|nt=%6%|", what, now,
                        ip_to_string(htonl(n.peer.public_ip)), n.peer.tcp_port, n.peer.nat_type,
                        static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(n.last_post_ms))));
}

} // namespace

CVpConnectors::CVpConnectors(connector_env env) : m_env(std::move(env)) { s_instance = this; }

CVpConnectors::~CVpConnectors() {
  CVpConnectors* self = this;
  // Clears the pointer only if it still names this set; one constructed later has already replaced
  // it.
  s_instance.compare_exchange_strong(self, nullptr);
  std::lock_guard lock(m_mutex);
  m_connectors.clear();
  m_posted.clear();
}

CVpConnectors* CVpConnectors::instance() {
  // Keeps two first callers from each creating a set.
  std::lock_guard lock(s_instance_mutex);
  if (s_instance.load() == nullptr) new CVpConnectors(); // registers itself; lives to the end of the process
  return s_instance.load();
}

int32_t CVpConnectors::post_connect(const link_node_with_ih& request) {
  std::lock_guard lock(m_mutex);
  if (request.add != 0) {
    std::unique_ptr<CVpConnector> chain = make_connector(request, m_env, this);
    if (!chain) return -1;
    m_connectors.push_back(std::move(chain));
    return 0;
  }
  // A request with add at zero withdraws every chain for its info hash, and finding none still
  // returns 0.
  for (auto it = m_connectors.begin(); it != m_connectors.end();) {
    if ((*it)->get_ih() == request.info_hash) {
      (*it)->stop();
      it = m_connectors.erase(it);
    } else {
      ++it;
    }
  }
  return 0;
}

void CVpConnectors::post(std::shared_ptr<CVmPerHandlePkt> transport, const VP_PEER_LINK_NODE& node,
                         const VM::peer& info_hash) {
  std::lock_guard lock(m_mutex);
  m_posted.push_back(
      std::make_unique<CVmPerHandleMsg>(std::move(transport), node, info_hash, CVmPerHandleMsg::kConnected));
}

int32_t CVpConnectors::run() {
  std::lock_guard lock(m_mutex);
  CVmScopedElapsed probe(kProbeId, kProbeThresholdMs);
  // By index, each finished chain taken out before its outcome is handed
  // on: the sink may post or withdraw connects on this thread meanwhile.
  for (size_t i = 0; i < m_connectors.size();) {
    const int32_t state = CVpConnector::step(*m_connectors[i]);
    if (state != CVpConnector::kFailedForGood && state != CVpConnector::kConnected &&
        state != CVpConnector::kSuperseded) {
      ++i;
      continue;
    }
    // The index stays put after the erase, because the next chain moves into this slot.
    std::unique_ptr<CVpConnector> chain = std::move(m_connectors[i]);
    m_connectors.erase(m_connectors.begin() + static_cast<std::ptrdiff_t>(i));
    if (state == CVpConnector::kFailedForGood) {
      const CVmPerHandleMsg failure(nullptr, chain->get_link_node(), chain->get_ih(), CVmPerHandleMsg::kFailed);
      deliver_connection(failure);
      dump_outcome("connect_fail", failure.link_node);
    }
    // A success was posted by the connector; its message holds the transport.
  }
  while (!m_posted.empty()) {
    std::unique_ptr<CVmPerHandleMsg> message = std::move(m_posted.front());
    // The message leaves the queue before the sink sees it. Anything posted during delivery is
    // picked up by this same loop.
    m_posted.pop_front();
    dump_outcome("connect_suc", message->link_node);
    deliver_connection(*message);
  }
  probe.finish();
  return 0;
}

size_t CVpConnectors::chain_count() const {
  std::lock_guard lock(m_mutex);
  return m_connectors.size();
}
