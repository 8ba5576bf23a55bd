#pragma once
// IForLiveTask: what a live task's grid tells the live data context and the
// live strategies beyond IForTask: its peer counts and speeds, and its view
// of live chunks (held, described, being downloaded piece by piece). The
// grid of a live task implements it next to IForTask; tests implement it
// with a small fake.
//
// Threads: kernel thread-pool thread only.

#include <cstdint>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVmBitArray;
class CVpBitField;

class IForLiveTask {
public:
  virtual ~IForLiveTask() = default;

  // Peers that have unchoked us (we download from them).
  virtual int32_t download_peer_count() = 0;
  // Peers we have unchoked (we upload to them).
  virtual int32_t upload_peer_count() = 0;
  // Spare process-wide upload slots when the task may upload, else -1.
  virtual int32_t spare_upload_slots() = 0;
  // Smoothed rates, bytes/s.
  virtual uint32_t download_speed() = 0;
  virtual uint32_t upload_speed() = 0;
  // The task's 20-byte id.
  virtual VM::peer hash_id() = 0;
  // The peer strategy's answer to "may another download peer start".
  virtual bool need_more_peers() = 0;
  // The task manager's current upload rate per peer, bytes/s.
  virtual uint32_t rate_per_peer() = 0;

  // The task holds the whole chunk.
  virtual bool is_chunk_downloaded(uint32_t chunk) = 0;
  // The chunk's size and time are known.
  virtual bool has_chunk_info(uint32_t chunk) = 0;
  // Fills the chunk's record; false (record untouched) when unknown.
  virtual bool get_chunk_info(ChunkInfo& out, uint32_t chunk) = 0;
  // The pieces of the chunk held so far, or null while the chunk is not
  // being downloaded. Owned by the grid.
  virtual CVpBitField* chunk_piece_bits(uint32_t chunk) = 0;
  // The sub-piece state of the chunk's pieces, or null. Owned by the grid.
  virtual CVmBitArray* chunk_piece_map(uint32_t chunk) = 0;
  // Starts downloading a chunk of `size` bytes (creates both of the above).
  virtual void insert_chunk(uint32_t chunk, uint32_t size) = 0;
  // Suppliers whose sub-piece interval lies in one of the first
  // min(interval / 300, 30) steps of 300 ms.
  virtual int32_t faster_suppliers(uint64_t interval_ms) = 0;
};
