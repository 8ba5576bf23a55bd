#pragma once
// CVmPeerWithStat: the fifth layer of the client-peer chain: the ranking
// value and the availability news a remote sends outside the request flow
// (have, have-range, peer exchange).
// Threads: the kernel thread-pool thread.

#include "kernel/Peer/CVmPeerWithDoRun.h"

class CVmPeerWithStat : public CVmPeerWithDoRun {
public:
  CVmPeerWithStat() = default;

  // With keep: saves the current ranking value and answers it; otherwise
  // recomputes it from the download rate.
  uint32_t calc_marks_value(bool keep) override;

protected:
  // A have (w0 the piece) inside the remote's bitfield is recorded there;
  // one beyond it is dropped.
  int32_t on_have(CVmNode& node) override;
  int32_t on_have_range(CVmNode& node) override;
  int32_t on_peer_exchange(const uint8_t* bytes, int32_t length) override;
};
