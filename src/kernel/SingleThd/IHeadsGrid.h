#pragma once
// IHeadsGrid: what the compressed-heads machinery (heads manager, head files,
// stream states) needs of its task's net grid. CVmNetGrid implements it;
// tests give a small fake. Kernel thread-pool thread only.

#include <cstdint>

#include "kernel/common/VmPeer.h"

class IPiece;

class IHeadsGrid {
public:
  virtual ~IHeadsGrid() = default;
  // The task's real piece count; head pieces are numbered after it.
  virtual uint32_t get_piece_count() = 0;
  virtual int32_t get_task_type() = 0;
  virtual bool task_has_piece(uint32_t piece) = 0;
  // Bytes of a piece of the task (the last one may be short).
  virtual uint32_t task_piece_size(uint32_t piece) = 0;
  // The task's piece map.
  virtual IPiece* get_piece() = 0;
  // Writes data the kernel made itself: below 0 refused.
  virtual int32_t write_local_subpiece(const uint8_t* data, uint32_t piece, uint32_t offset, uint32_t length) = 0;
  virtual VM::peer get_pairid() = 0;
  // True while the download is fewer than `distance` pieces ahead of the
  // play position (outside steady download).
  virtual bool playpos_approach_downloadpos(uint32_t distance) = 0;
};
