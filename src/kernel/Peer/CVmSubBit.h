#pragma once
// CVmSubBit: the download state of one 16 KiB sub-piece: free, requested
// (from one or more peers) or downloaded, with the piece number and offset
// its requests carried and the time of its latest allocation. Requesters are
// held by identity, never owned; a requester must be removed (it is, through
// the task's return of its requests) before the peer goes away.
// Used on the kernel network thread only.

#include <cstdint>
#include <set>

#include "kernel/Peer/req_parameter.h"
#include "kernel/common/VmNet.h"

class IVmRequestPeer;

class CVmSubBit {
public:
  enum Status : int32_t { kFree = 0, kRequested = 1, kDownloaded = 2 };
  // Events passed to the requesters' cancel_request.
  static constexpr int32_t kEventDelivered = 6;
  static constexpr int32_t kEventReset = 7;

  CVmSubBit() = default;
  virtual ~CVmSubBit() = default;
  CVmSubBit(const CVmSubBit&) = default;
  CVmSubBit& operator=(const CVmSubBit&) = default;

  // Not downloaded, and either free or
  // (duplicates allowed) held by fewer than max_requesters peers for more
  // than min_age_ms.
  bool can_request(const IVmRequestPeer* peer, const req_parameter& p) const;
  // Builds the request for sub-piece p.subpiece and hands it to the peer:
  // 1 on success; -1 when it may not be requested; the peer's negative
  // answer when it refused the node (nothing changes then).
  int32_t alloc(IVmRequestPeer* peer, const req_parameter& p);

  void add_requester(IVmRequestPeer* peer) { m_requesters.insert(peer); }
  // A null peer clears the set.
  void erase_requester(IVmRequestPeer* peer);
  // The peer gives the sub-piece back: requested while others hold it, else
  // free (a downloaded sub-piece stays downloaded).
  void remove_requester(IVmRequestPeer* peer);
  // A delivery from `peer`: a negative outcome frees the sub-piece; else it
  // is downloaded and the other requesters are told to cancel.
  void on_received(IVmRequestPeer* peer, uint32_t shift, int32_t outcome);
  void set_downloaded();
  // Cancels every request and frees the sub-piece.
  void reset();
  // Asks every requester to cancel its request and forgets them all. With a
  // shift, media servers and hm peers get the absolute-offset form.
  void cancel_all(int32_t event, uint32_t shift);

  const std::set<IVmRequestPeer*>& requesters() const { return m_requesters; }
  int32_t status = kFree;
  int32_t subpiece_len = static_cast<int32_t>(kSubPieceSize);
  uint32_t piece = 0;
  uint32_t offset = 0;
  int64_t first_req_ms = 0; // kernel clock at the latest allocation, 0 before

private:
  std::set<IVmRequestPeer*> m_requesters;
};
