#pragma once
// IVmRequestPeer: what the piece-request records (sub-piece state, the piece
// map, the chunk-information request) need of a peer. Every peer (IVmPeer)
// implements it; the records hold peers by these identities and never own
// them. Called on the kernel network thread only.

#include <cstdint>

class CVmNode;

class IVmRequestPeer {
public:
  virtual ~IVmRequestPeer() = default;

  // Queues a request node; negative when the peer refuses it (nothing
  // queued).
  virtual int32_t send_node(CVmNode&& node) = 0;
  // Takes back one request (message type 6 or 236 with its three fields);
  // `event` says why.
  virtual void cancel_request(int32_t type, uint32_t index, uint32_t offset, uint32_t length, int32_t event) = 0;
  // The remote is a media server (super node).
  virtual bool is_super_node() const = 0;
  // The remote takes requests by absolute offset (hm flag).
  virtual bool is_hm_peer() const = 0;
  // The peer belongs to a live task.
  virtual bool is_live() const = 0;
};
