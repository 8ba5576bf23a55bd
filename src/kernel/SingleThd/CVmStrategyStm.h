#pragma once
// CVmStrategyStm: the request strategy of on-demand tasks. When a peer has
// room for requests the data context asks it to fill the peer's budget, in
// this order: the task's seed sub-files (metafile, description), what the
// current stream state wants first, then either the rarest pieces (once the
// download runs steadily; the urgent pieces always first) or a walk forward
// through the sliding window ahead of the play position. Sub-pieces that
// other peers already fetch are asked again only under the duplicate policy
// (near the play position, for stale pieces, and only from peers that may
// grab).
// It also keeps the fast peer list (CVmKeyReqStr).
//
// What it reads of the data context: the window start and length, the
// peer's interest, the key-data range at the end of the file (walked
// backward as the back-fill range), the key-data test (exempts a piece from
// the distance rules), the read-failure range (the preferred range, unless
// the last read succeeded), the play index, whether downloading is stable,
// the download status, whether media servers only start untouched pieces
// (large allocation unit), the per-piece media-server test, and the stored
// value as the stream's bit rate in kbit/s.
//
// Owned by the task's data facade; kernel thread-pool thread only. Items are
// read once per process (CVmStrategyVmp::reload_settings forgets them).

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/Peer/req_parameter.h"
#include "kernel/SingleThd/Alloc_Critical_Piece.h"
#include "kernel/SingleThd/CVmKeyReqStr.h"
#include "kernel/SingleThd/IStrategy.h"
#include "foundation/VmTimer.h"

class CVpBitField;

class CVmStrategyStm : public IStrategy {
public:
  static constexpr int32_t kBuckets = 15;
  static constexpr int64_t kRebuildPeriodMs = 10000;
  static constexpr int32_t kModeStrategy = 4;
  // Default request window (sub-pieces) of a media server while the task
  // allocates in large units; setting "media_server_large_window".
  static constexpr int32_t kLargeUnitMediaServerWindow = 16;

  CVmStrategyStm();
  ~CVmStrategyStm() override;

  // --- IStrategy ---
  // Hands up to `count` sub-piece requests to the peer; the number made.
  int32_t allocate_requests(IVmPeer* peer, IContext* ctx, int32_t count, int32_t interval) override;
  int32_t add_key_request(uint32_t index, uint32_t value, IContext* ctx) override;
  bool is_fast_enough(IVmPeer* peer) override;
  void clear_fast_peers() override;
  int32_t update_fast_peer(IVmPeer* peer) override;
  void erase_fast_peer(IVmPeer* peer) override;

  // --- steps (public for tests) ---
  // Fills the budget (pieces, sub-pieces) and the time-out for the peer.
  void get_alloc_param(IVmPeer* peer, int32_t& bits, int32_t& subbits, int32_t& timeout,
                       IContext* ctx, int32_t interval);
  int32_t adaptive_time_out(IVmPeer* peer, IContext* ctx, int32_t interval);
  void check_downloading_stable(IContext* ctx);
  void update_critical_piece_time(IContext* ctx);
  int32_t alloc_critical(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer,
                         IContext* ctx);
  int32_t alloc_sliding_window(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer,
                               IContext* ctx);
  int32_t walk_pieces(int32_t& bits, int32_t& subbits, int32_t timeout, IVmPeer* peer,
                      uint32_t first, uint32_t end, bool forward, IContext* ctx);
  // A super node or an hm peer.
  static bool is_media_server(IVmPeer* peer);
  bool is_piece_wanted(IVmPeer* peer, IContext* ctx, uint32_t piece);
  // What is_piece_wanted reads of the task, taken once per walk: each of
  // these reads locks the task's control data, and a walk tests every
  // piece of the window (the task's pieces are read live through `own`).
  struct task_view {
    const CVpBitField& own;
    uint32_t pieces;
    bool small_video;
  };
  static task_view view_of(IContext* ctx);
  static bool is_piece_wanted(IVmPeer* peer, const task_view& task, uint32_t piece);
  // Sub-pieces allocated from the piece, 0 when the duplicate policy
  // refuses, negative when the piece map refuses.
  int32_t insert_bit_to_peer(IVmPeer* peer, uint32_t piece, int32_t& bits, int32_t& subbits,
                             int32_t timeout, IContext* ctx);
  bool duplicate_policy(IVmPeer* peer, IContext* ctx, uint32_t piece, req_parameter& p);
  bool first_peer_unsuitable(IContext* ctx);

  bool downloading_stable() const { return m_downloading_stable; }
  const std::vector<Piece_Info>& piece_infos() const { return m_piece_infos; }
  const Alloc_Critical_Piece& critical() const { return *m_critical; }
  CVmKeyReqStr& key_requests() { return m_key_req; }

private:
  CVmKeyReqStr m_key_req;
  bool m_downloading_stable = false;
  std::vector<Piece_Info> m_piece_infos;
  std::unique_ptr<Alloc_Critical_Piece> m_critical;
  VM::timer m_stable_timer;
};
