// CVmPeersPool: telling the active peers of new data, and the peer rows of
// the peer-information answer.
#include <algorithm>
#include <optional>

#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kPeersPoolBroadcastDump = 7;

// An empty optional means the setting has not been read yet, which keeps that state apart from a
// cached 0, a valid value that switches the announcements off.
std::optional<uint32_t>& broadcast_run_value() {
  static std::optional<uint32_t> s_value;
  return s_value;
}

// "enable_broadcast_have": the shortest run announced as a run.
uint32_t broadcast_run() {
  auto& value = broadcast_run_value();
  // The value is read once and then shared by every pool in the process, so a changed setting has
  // no effect until reload_broadcast_settings empties the cache.
  if (!value) value = static_cast<uint32_t>(config_get_int(config_item::kEnableBroadcastHave));
  return *value;
}

// A peer without an id counts as one that does not take runs, so it is told of single pieces.
bool takes_runs(IVmPeer& peer) {
  const uint8_t* id = peer.get_peer_id();
  return id != nullptr && peer_id_t(id, peer_id_t::kSize).flag4();
}

} // namespace

void CVmPeersPool::reload_broadcast_settings() { broadcast_run_value().reset(); }

int32_t CVmPeersPool::broadcast_have(uint32_t window_start, uint32_t piece,
                                     const CVpBitField& have) {
  const uint32_t t = have.bit_total();
  // The zero test also protects the division by t below.
  if (t == 0 || !have.test(piece)) return 0;
  uint32_t s = 0;
  uint32_t e = 0;
  have.set_run_around(piece, s, e);
  const uint32_t d = e - s;
  if (m_announced.empty()) m_announced.init(t);
  // Taken before the loop because the loop marks the run as announced. Read again after the first
  // run taker, it would cover the whole run and the later run takers would be refused.
  const uint32_t r = m_announced.run_length(s);
  const uint32_t pct = window_start * 100u / t;
  const uint32_t n = broadcast_run();
  for (const auto& peer : m_peers) {
    if (!peer->is_connected()) continue;
    const bool runs = takes_runs(*peer);
    // At least n pieces must lie beyond the announced start of the run. With n 24 and 30 pieces
    // announced, a run of 31 fails (54 > 31) and a run of 54 passes (54 <= 54). The 64-bit sum
    // cannot wrap.
    if (d >= n && n > 1 && runs && static_cast<uint64_t>(r) + n <= d) {
      peer->send_instant_info(s, d, piece, pct);
      // Reached only when a run taker was told, so pieces sent singly stay unannounced and still
      // count towards a later run.
      m_announced.set_range(s, e);
    } else if (n != 0 && (!runs || piece < n || static_cast<uint64_t>(piece) + n >= t || n <= 1)) {
      // A count of 0 marks a single piece. With n 24 and 1000 pieces, a run taker gets here for
      // pieces 0 to 23 and 976 to 999; with n 1 every connected peer does, and with n 0 none.
      peer->send_instant_info(piece, 0, piece, pct);
    }
    // Otherwise a peer that takes runs hears of a piece away from both ends
    // of the file with a later run around it.
  }
  return 0;
}

// Piece and piece count swap places between this signature and send_live_have; both are integers,
// so the compiler accepts a mix-up.
int32_t CVmPeersPool::broadcast_live_have(uint32_t chunk, uint16_t piece_count, uint16_t piece) {
  int32_t served = 0;
  for (const auto& peer : m_peers) {
    if (!peer->is_connected() || peer->has_chunk_piece(chunk, piece)) continue;
    peer->send_live_have(chunk, piece, piece_count);
    ++served;
  }
  if (dump_enabled(kPeersPoolBroadcastDump)) {
    dump_write(
        kPeersPoolBroadcastDump,
        VM::format("[peerspool]broadcast live have|chunk_idx=%1%|piece_count=%2%|piece_idx=%3%|"
                   "act_count=%4%|broad_count=%5%|",
                   chunk, piece_count, piece, m_peers.size(), served));
  }
  return 0;
}

int32_t CVmPeersPool::broadcast_win_update(uint32_t start, uint16_t length, uint32_t abi,
                                           bool need_bitfield) {
  for (const auto& peer : m_peers) {
    if (peer->is_connected()) peer->send_window_update(start, abi, length, need_bitfield ? 1 : 0);
  }
  if (dump_enabled(kPeersPoolBroadcastDump)) {
    dump_write(
        kPeersPoolBroadcastDump,
        VM::format("[peerspool]broadcast win update|act_peer_count=%1%|win_start=%2%|win_len=%3%|"
                   "abi=%4%|need_bitfield=%5%|",
                   m_peers.size(), start, length, abi, need_bitfield ? 1 : 0));
  }
  return 0;
}

int32_t CVmPeersPool::broadcast_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  int32_t counted = 0;
  for (const auto& peer : m_peers) {
    // The send happens inside the condition. A negative result only leaves the peer out of the
    // dumped count; the loop goes on.
    if (peer->is_connected() && peer->send_mp4_heads(heads) >= 0) ++counted;
  }
  if (dump_enabled(kPeersPoolBroadcastDump)) {
    dump_write(
        kPeersPoolBroadcastDump,
        VM::format(
            "[peerspool]broadcast mp4head info|peersize=%1%|broadcast_count=%2%|headcount=%3%|",
            m_peers.size(), counted, heads.size()));
  }
  return 0;
}

int32_t CVmPeersPool::send_live_donothave(uint32_t chunk) {
  for (const auto& peer : m_peers)
    peer->send_live_donothave(chunk);
  return 0;
}

int32_t CVmPeersPool::get_peer_infos(std::list<CVpPeerInfo>& list) {
  for (const auto& peer : m_peers) {
    CVpPeerInfo row;
    // Defaults are set before fill_peer_info, so a field the peer leaves alone keeps them.
    row.mode = 1;
    row.d_unchoke = 0xFFFFFFFFu;
    row.u_unchoke = 2147483647u;
    row.vendor = 0xFFFFFFFFu;
    peer->fill_peer_info(row);
    list.push_back(row);
  }
  const auto traffic = [](const CVpPeerInfo& row) {
    // Dividing by 16 groups similar amounts: 16 and 31 KiB both give 1, 15 gives 0.
    return (static_cast<uint64_t>(row.downloaded_kib) + row.uploaded_kib) / 16;
  };
  const auto counts = [](const CVpPeerInfo& row) {
    return static_cast<uint64_t>(row.peer_download_rate) + row.peer_upload_rate;
  };
  // std::list::sort is stable, so rows equal in both keys keep their order, including rows the
  // caller had already put in the list.
  list.sort([&](const CVpPeerInfo& x, const CVpPeerInfo& y) {
    const uint64_t tx = traffic(x);
    const uint64_t ty = traffic(y);
    if (tx != ty) return tx > ty;
    return counts(x) > counts(y);
  });
  return 0;
}
