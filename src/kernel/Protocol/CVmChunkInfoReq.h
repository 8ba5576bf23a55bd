#pragma once
// CVmChunkInfoReq: what the live request strategy remembers of one round of
// chunk-information requests: the chunk range asked for, the peers already
// asked (by identity; never owned) and a stopwatch since the last reset.
// A media server is always asked (once); the first ordinary peer at once, a
// second one only 3 s after the reset, no more after that. Used on the
// kernel network thread only.

#include <cstdint>
#include <set>

#include "foundation/VmTimer.h"

class IVmRequestPeer;

class CVmChunkInfoReq {
public:
  static constexpr int64_t kSecondPeerDelayMs = 3000;

  CVmChunkInfoReq() = default;

  // Range zeroed, asked peers forgotten, counters 0, stopwatch restarted.
  void reset();
  bool need_request(const IVmRequestPeer* peer) const;
  void add_peer(const IVmRequestPeer* peer);

  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t super_asked = 0;
  uint32_t peers_asked = 0;

private:
  std::set<const IVmRequestPeer*> m_asked;
  VM::timer m_timer;
};
