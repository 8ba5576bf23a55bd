#include "kernel/SingleThd/CVmMetaFile.h"

#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/common/VmClock.h"

int32_t CVmMetaFile::remove_peer(IVmPeer* peer) {
  m_asked.erase(peer);
  return 0;
}

int32_t CVmMetaFile::request_metafile(IVmPeer* peer) {
  if (peer == nullptr || !peer->can_download_prefile(0)) return -1;
  const auto now = static_cast<uint32_t>(now_ms());
  if (m_asked.count(peer) != 0 || now - m_last_request <= kRequestGapMs) return 0;
  m_last_request = now;
  m_asked.emplace(peer, now);
  peer->send_node(CVmNode(peer_msg::kMetaRequest));
  return 0;
}
