// The net grid's watch on sources whose pieces keep failing their check.
//
// Storage checks every written piece against the metafile's hashes, and a
// piece that fails is dropped and asked again. That alone does not end the
// fault of a source that sends wrong bytes beside good ones: the pieces it
// has a part in fail, are asked again of every source, get its part again
// and fail again, so the film never completes although a good media server
// serves it many times over. So each failed piece counts against its
// senders: against the one sender when it came from one source alone, and
// otherwise against those of its senders that never had a part in a piece
// that passed (a source that sent good pieces is not blamed for a piece it
// shared). A piece that passes clears its senders' counts. At
// kBadPieceLimit a source, media server or peer, is closed, and whenever it
// comes back for this task it is closed again.
//
// Counts from shared pieces alone cannot tell which sender spoilt them:
// when every piece is shared, a good and a bad source reach the limit
// together. Then one of them is dropped and the others' counts start
// again, so that the rest is judged on pieces without it. When a source
// that alone sent a failed piece is dropped, the sources dropped on shared
// pieces alone may come back, and may be dialled again at once.
#include "foundation/VmFormat.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kNetGridBadSourcesDump = 7;
// Failed pieces counted against a source, since its last passed one, after
// which the task drops it.
constexpr int32_t kBadPieceLimit = 3;
// The last error and close reason of a peer dropped as a bad peer.
constexpr int32_t kLastErrorBadPeer = 3;
constexpr int32_t kCloseBadPeer = 23;

} // namespace

uint64_t CVmNetGrid::source_key(const peer_node& peer) {
  return (uint64_t{peer.public_ip} << 32) | (uint64_t{peer.udp_port} << 16) | peer.tcp_port;
}

int32_t CVmNetGrid::strikes_of(const peer_node& peer) const {
  auto it = m_strikes.find(source_key(peer));
  return it == m_strikes.end() ? 0 : it->second;
}

bool CVmNetGrid::is_dropped_source(const peer_node& peer) const {
  return m_dropped_sources.count(source_key(peer)) != 0;
}

void CVmNetGrid::note_sender(IVmPeer& peer, uint32_t piece) {
  const VP_PEER_LINK_NODE* node = peer.get_address();
  if (node == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_piece_senders[piece].insert(source_key(node->peer));
}

void CVmNetGrid::note_piece_result(uint32_t piece, bool passed) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_piece_senders.find(piece);
  if (it == m_piece_senders.end()) return;
  m_checked_senders.emplace_back(std::move(it->second), passed);
  m_piece_senders.erase(it);
}

void CVmNetGrid::drop_bad_sources() {
  std::vector<std::pair<std::set<uint64_t>, bool>> checked;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    checked.swap(m_checked_senders);
  }
  for (const auto& [senders, passed] : checked) {
    if (passed) {
      for (uint64_t key : senders) {
        m_strikes[key] = 0;
        m_proven_sources.insert(key);
      }
      continue;
    }
    if (senders.size() == 1) m_lone_failed_sources.insert(*senders.begin());
    // A dropped source that comes back sends until the next pass closes it
    // again, and the pieces it spoils then are shared with the sources it
    // came back beside. Counted against them, they dropped the good media
    // server for good (the bad one was dropped already, so nothing let the
    // good one back) and the film never completed. Such a piece is laid to
    // the dropped sender alone.
    bool from_dropped = false;
    for (uint64_t key : senders) from_dropped = from_dropped || m_dropped_sources.count(key) != 0;
    for (uint64_t key : senders) {
      if (senders.size() > 1 && m_proven_sources.count(key) != 0) continue;
      if (from_dropped && m_dropped_sources.count(key) == 0) continue;
      ++m_strikes[key];
    }
  }
  // Sources at the limit: every one that alone sent a failed piece is
  // dropped; otherwise the one with the most counts (shared pieces only).
  uint64_t shared_only = 0;
  int32_t most = 0;
  bool lone_dropped = false;
  for (const auto& [key, strikes] : m_strikes) {
    if (strikes < kBadPieceLimit || m_dropped_sources.count(key) != 0) continue;
    if (m_lone_failed_sources.count(key) != 0) {
      m_dropped_sources.insert(key);
      lone_dropped = true;
    } else if (strikes > most) {
      most = strikes;
      shared_only = key;
    }
  }
  if (lone_dropped) {
    bool let_back = false;
    for (auto it = m_dropped_sources.begin(); it != m_dropped_sources.end();) {
      if (m_lone_failed_sources.count(*it) != 0) {
        ++it;
        continue;
      }
      m_strikes[*it] = 0;
      // Let back, it waited out its retry wait (40 s for a media server)
      // before it was dialled again: beside a bad media server nothing came
      // for that long although the good one was known good by then. So it
      // is eligible at once, as a start makes closed media servers eligible.
      m_pool->candidates().reset_node_at(static_cast<uint32_t>(*it >> 32),
                                         static_cast<uint16_t>(*it & 0xFFFF));
      it = m_dropped_sources.erase(it);
      let_back = true;
    }
    // The wrong bytes still made the task's download rate: dialled again
    // while that rate decayed, the good media server was refused as not
    // needed (a rate above what the task needs) and sent back to its wait,
    // with nothing stored. Those bytes were no download of the task.
    if (let_back && m_task != nullptr) {
      if (CVmTaskStatisticInfo* stats = m_task->get_statistic_info()) stats->reset_download_rate();
    }
  } else if (most > 0) {
    m_dropped_sources.insert(shared_only);
    for (auto& [key, strikes] : m_strikes) {
      if (m_dropped_sources.count(key) == 0) strikes = 0;
    }
  }
  if (m_dropped_sources.empty()) return;
  for (const auto& peer : m_pool->active_peers()) {
    if (peer == nullptr) continue;
    const VP_PEER_LINK_NODE* node = peer->get_address();
    if (node == nullptr || !is_dropped_source(node->peer) || peer->last_error() == kLastErrorBadPeer) continue;
    if (dump_enabled(kNetGridBadSourcesDump)) {
      dump_write(kNetGridBadSourcesDump,
                 VM::format("[kernel]close peer for bad data|peer=%1%|failed_pieces=%2%|",
                            peer->to_log_string(), strikes_of(node->peer)));
    }
    peer->last_error(kLastErrorBadPeer);
    peer->close_peer(kCloseBadPeer);
  }
}
