#pragma once
// CVmPeerWithQueue: the third layer of the client-peer chain: the download
// half (asking the task for requests, sending them within the request
// window, matching arriving sub-pieces) and the upload half (taking the
// remote's requests, serving one sub-piece per work step) of a peer.
//
// This is the plain form of both halves: requests are sent while the window
// has room and served while the task can read them. Token pacing, request
// merging for media servers, overtaken-request release, live chunk
// information and MP4 heads build on these operations.
// Threads: the kernel thread-pool thread.

#include <vector>

#include "kernel/Peer/CVmPeerWithConnect.h"

struct MP4HeadInfo;

class CVmPeerWithQueue : public CVmPeerWithConnect {
public:
  static constexpr size_t kMaxResponseQueue = 16;
  static constexpr uint32_t kMaxSubpieceBytes = 16384;
  static constexpr int32_t kRequestsPerPass = 4;

  CVmPeerWithQueue() = default;

  // 0 while the request pause runs, else the window's free slots.
  int32_t free_request_slots() override;
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>& heads) override;

  // Download half of the work step: the time-out check, then allocation by
  // the task, then one walk of the send queue. Returns 0, or the result of
  // the time-out handling when that ran instead.
  int32_t process_req_queue();
  // Upload half: serves at most one queued request of the remote. Returns 0.
  int32_t process_resp_queue();
  // Live chunk-information requests of the remote; 0.
  int32_t process_chunkinfo_queue();
  // A request of the remote (message type 6): queued for serving while we
  // unchoke it (or the peer is live) and the queue holds at most 16.
  int32_t rcv_request(uint32_t index, uint32_t offset, uint32_t length, int32_t type);
  // A sub-piece of media data (message type 7): handed to the task, counted,
  // and matched to our request. Returns 0.
  int32_t rcv_subpiece(CVmNode& node);

protected:
  // The message dispatch of the layers above.
  virtual int32_t on_message(CVmNode& node) = 0;
  // Hands a copy of a node to the transport.
  void send_now(const CVmNode& node);
};
