// The net grid's watch on ordinary peers that send data failing its check.
// Storage checks every written piece against the metafile's hashes; a piece
// that fails is fetched again. A piece that one ordinary peer sent alone and
// that failed is counted against that peer; at kBadPieceLimit the peer is
// closed and this task lets it in no more. Pieces with several senders are
// not counted against any of them: one bad sender must not cost a good one
// its place, and the bad one soon fails a piece of its own.
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/common/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kNetGridBadPeersDumpScheduling = 7;

} // namespace

uint64_t CVmNetGrid::sender_key(const peer_info& peer) {
  return (uint64_t{peer.public_ip} << 32) | (uint64_t{peer.udp_port} << 16) | peer.tcp_port;
}

void CVmNetGrid::note_sender(IVmPeer& peer, uint32_t piece) {
  if (peer.peer_class() != 3) return;
  const VP_PEER_LINK_NODE* node = peer.get_address();
  if (node == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_piece_senders[piece].insert(sender_key(node->peer));
}

void CVmNetGrid::note_piece_result(uint32_t piece, bool passed) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_piece_senders.find(piece);
  if (it == m_piece_senders.end()) return;
  if (!passed && it->second.size() == 1) m_strikes_pending.push_back(*it->second.begin());
  m_piece_senders.erase(it);
}

void CVmNetGrid::drop_bad_senders() {
  std::vector<uint64_t> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    pending.swap(m_strikes_pending);
  }
  for (uint64_t key : pending) {
    if (++m_strikes[key] >= kBadPieceLimit) m_banned.insert(key);
  }
  if (m_banned.empty()) return;
  for (const auto& peer : m_pool->active_peers()) {
    if (peer == nullptr) continue;
    const VP_PEER_LINK_NODE* node = peer->get_address();
    if (node == nullptr || !is_banned(node->peer) || peer->last_error() == kReasonBadData) continue;
    if (dump_enabled(kNetGridBadPeersDumpScheduling)) {
      dump_write(kNetGridBadPeersDumpScheduling,
                 VM::format("[kernel]close peer for bad data|peer=%1%|failed_pieces=%2%|",
                            peer->to_log_string(), strikes_of(node->peer)));
    }
    peer->last_error(kReasonBadData);
    peer->close_peer(kReasonBadData);
  }
}
