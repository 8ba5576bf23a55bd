/*
 * Rations one round of requests: a caller asks need_request, then records the peer with add_peer,
 * which makes the next answer for that peer false.
 */
#include "kernel/Protocol/CVmChunkInfoReq.h"

#include "kernel/Protocol/IVmRequestPeer.h"

void CVmChunkInfoReq::reset() {
  start = length = 0;
  super_asked = peers_asked = 0;
  m_asked.clear();
  m_timer.restart();
}

bool CVmChunkInfoReq::need_request(const IVmRequestPeer* peer) const {
  if (peer == nullptr || m_asked.count(peer) != 0) return false;
  if (peer->is_super_node() || peers_asked == 0) return true;
  // With one ordinary peer asked, another is refused at 2999 ms and accepted at 3000.
  return peers_asked < 2 && m_timer.elapsed_ms() >= kSecondPeerDelayMs;
}

void CVmChunkInfoReq::add_peer(const IVmRequestPeer* peer) {
  if (peer == nullptr) return;
  if (peer->is_super_node())
    ++super_asked;
  else
    ++peers_asked;
  // The counters rise even for a peer already in the set, so call this once per peer.
  m_asked.insert(peer);
}
