#pragma once
// The live-mode operations of a task's grid, beside its IPeers face: the
// chunk window the grid schedules in and the chunks the task freed. A grid
// that serves live tasks implements both faces; a live task asks its grid
// for this face and skips the calls when the grid has none.

#include <cstdint>

class ILivePeers {
public:
  virtual ~ILivePeers() = default;
  // The window of the channel's first chunk list: (first sequence, count,
  // 2400, 0, first chunk sequence, 0).
  virtual void set_live_window(uint32_t first, uint32_t count, uint32_t span, uint32_t a, uint32_t first_chunk,
                               uint32_t b) = 0;
  virtual void on_chunk_freed(uint32_t seq) = 0;
};
