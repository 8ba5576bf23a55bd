#pragma once
// IVmHttpPeerTask: what the HTTP peers (metadata peer, small-video and live
// media-server peers) need of their task's grid beyond the faces every peer
// uses (CVmPeerTaskInterface, IVmPeerTask). The grid implements it beside
// those faces; a peer finds it on the object given to attach_task. Every
// operation runs on the kernel thread-pool thread.

#include <cstdint>
#include <vector>

#include "kernel/fcb/VmStorageRecords.h"

class IVmPeer;

class IVmHttpPeerTask {
public:
  virtual ~IVmHttpPeerTask() = default;
  // A complete small file: kind 0 the metafile, 1 the JSON description
  // (with its check text appended). -1 when the grid refuses it.
  virtual int32_t deliver_http_file(IVmPeer& peer, int32_t kind, const uint8_t* data, int32_t length) = 0;
  // The task's record of a live chunk; -1 when the chunk is unknown.
  virtual int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) = 0;
  // A media server's playlist: its chunks go to the live context and the
  // task. `link_type` is the transport of the peer that read it.
  virtual void on_live_chunks(std::vector<ChunkInfo>& chunks, int32_t link_type) = 0;
  // A media server answered that a live chunk's segment is gone (404, 410).
  virtual void on_live_chunk_gone(uint32_t chunk) = 0;
  // A media-server peer left the pool (lowers the pool's media-server count).
  virtual void remove_super_node() = 0;
};
