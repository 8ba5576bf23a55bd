#pragma once
// CVmPeerWithStat: the fifth layer of the client-peer chain: the availability
// news a remote sends outside the request flow (have, have-range, peer
// exchange), the peer's detail record, and the marks value by which the
// task's strategies rank peers, with the peer type code (1 to 9) that says
// which rule produced it.
// Threads: the kernel thread-pool thread.

#include "kernel/Peer/CVmPeerWithDoRun.h"

class CVmPeerWithStat : public CVmPeerWithDoRun {
public:
  // The receive interval from which a peer that unchoked us counts as slow.
  static constexpr int64_t kSlowIntervalMs = 5000;

  CVmPeerWithStat() = default;

  // With keep: saves the current ranking value and answers it; otherwise
  // recomputes it (and, for a peer that unchoked us, its type code).
  uint32_t calc_marks_value(bool keep) override;
  // The detail row of the peers query. The four interest and unchoke codes
  // are filled only while item 205 (enable_peer_info_detail) is 1.
  void fill_stat(CVpPeerInfo& row);

protected:
  // A have (w0 the piece) inside the remote's bitfield is recorded there;
  // one beyond it is dropped.
  int32_t on_have(CVmNode& node) override;
  // w3 first piece, w4 count, w0 and w1 the remote's download and upload
  // rates: a range that does not fit the bitfield sets nothing.
  int32_t on_have_range(CVmNode& node) override;
  // Every entry of a whole message becomes a candidate of the task.
  int32_t on_peer_exchange(const uint8_t* bytes, int32_t length) override;

private:
  uint32_t unchoked_score(uint32_t a);
  uint32_t difference_score(uint32_t a) const;
};
